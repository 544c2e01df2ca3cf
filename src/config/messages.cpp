// zorvik.msg: the numbered texts the caller reads.
#include "config/config.hpp"

namespace zorvik {

// Holds the caller's numbered texts in one shared table: read_message_file fills it through the
// common operator-file reader, and message_text hands the entries out by number.
MessageTexts message_texts;

namespace {

void store_message(int key, const char* value) {
    message_texts.msg[key] = value;
}

}  // namespace

// Byte limit the reader applies before store_message runs: a 200-byte line stays whole under 42
// but is cut to at most 89 under 41.
std::size_t message_capacity(int n) {
    if ((n >= 13 && n <= 29) || n == 165) return 127;
    if ((n >= 30 && n <= 39) || n == 42 || n == 43 || n == 150 || n == 164 || n == 174 ||
        n == 218 || n == 237) {
        return 255;
    }
    if (n == 175) return 119;
    return 89;
}

const char* message_text(int n) {
    return (n >= 1 && n <= kMessageCount) ? message_texts.msg[n].c_str() : "";
}

void read_message_file() {
    OperatorFile file{"zorvik.msg",
                      "MSG_",
                      1,
                      kMessageCount,
                      "                     ★★★ メッセージ・ファイル読込み中 ★★★",
                      store_message};
    file.line_limit = 511;
    file.capacity = message_capacity;
    read_operator_file(file);
}

}  // namespace zorvik

// The line format that zorvik.def, zorvik.msg and zortnc.def share.
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "platform/platform.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

// Turns a file of key lines and value lines into calls of the file's store function.
// read_operator_file feeds raw chunks byte by byte to a LineReader, which joins lines across chunk
// borders, remembers the last key line and passes each later value line on under that key. A line
// takes effect only when its line feed arrives.
constexpr std::size_t kMaxLine = 511;  // the longest line any operator file allows

// Key number of a key text, or 0: decimal digits only, no leading zero, within the range.
// Stricter than decimal_value on purpose: under "DEF_07" or "DEF_7x" no value is stored.
int key_number(const char* key, const OperatorFile& file) {
    if (key[0] < '1' || key[0] > '9') return 0;
    long n = 0;
    for (const char* p = key; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        // Checked at each digit, so a long run of digits stops here before n can overflow.
        if (n > file.last_key) return 0;
    }
    return n >= file.first_key ? static_cast<int>(n) : 0;
}

void show_heading(const char* heading) {
    console_print(ZORVIK_RED);
    console_print("\n");
    console_print(heading);
    console_print("\n");
    console_print(ZORVIK_NORMAL);
    console_print("\n");
}

// One reading pass: the current key survives value lines, a key line sets no value.
class LineReader {
  public:
    explicit LineReader(const OperatorFile& file) : file_(file) {
        // Capped so that line_ keeps one byte for the terminator, whatever limit the file asks
        // for.
        limit_ = file.line_limit < kMaxLine ? file.line_limit : kMaxLine;
        prefix_len_ = std::strlen(file.prefix);
    }

    void take(unsigned char c) {
        if (c == '\r') return;
        if (c == '\n') {
            line_[len_] = '\0';
            // Only a line cut at the limit can end in half a two-byte character.
            if (cut_) len_ = whole_character_length(line_, len_, limit_);
            finish_line();
            len_ = 0;
            cut_ = false;
            return;
        }
        if (len_ < limit_) {
            line_[len_++] = static_cast<char>(c);
        } else {
            cut_ = true;
        }
    }

  private:
    void finish_line() {
        line_[len_] = '\0';
        if (len_ >= prefix_len_ && std::memcmp(line_, file_.prefix, prefix_len_) == 0) {
            const char* key = line_ + prefix_len_;
            const char* blank = std::strchr(key, ' ');
            key_.assign(key, blank ? static_cast<std::size_t>(blank - key) : std::strlen(key));
            // "DEF_12 text" selects key 12; an unusable key gives 0, so the value lines below it
            // are skipped instead of landing under the previous key.
            current_ = key_number(key_, file_);
            return;
        }
        if (current_ == 0) return;
        std::size_t n = len_;
        if (file_.capacity) {
            std::size_t cap = file_.capacity(current_);
            if (n > cap) n = whole_character_length(line_, n, cap);
        }
        line_[n] = '\0';
        // Runs for every value line, empty ones too: with a store that assigns, the last line
        // under a key stands. The next line reuses line_, so store must copy what it keeps.
        file_.store(current_, line_);
    }

    const OperatorFile& file_;
    std::size_t limit_ = 0, prefix_len_ = 0, len_ = 0;
    bool cut_ = false;
    char line_[kMaxLine + 1] = {};
    Text<32> key_;
    int current_ = 0;
};

}  // namespace

// The width counts bytes: three two-byte characters at width 5 give two of them and one blank.
Text<64> column_text(const char* text, std::size_t width) {
    if (width > Text<64>::capacity) width = Text<64>::capacity;
    Text<64> column;
    column.assign(text, whole_character_length(text, std::strlen(text), width));
    while (column.size() < width) column.append(' ');
    return column;
}

// Returns 0 with nothing stored or shown when the file cannot be opened, otherwise 1, even if no
// key matched.
int read_operator_file(const OperatorFile& file) {
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(file.path, "rb");
    if (f == platform::kNoFile) return 0;
    if (file.heading) show_heading(file.heading);
    LineReader reader(file);
    unsigned char chunk[512];
    std::size_t n;
    while ((n = files.read(f, chunk, sizeof chunk)) > 0) {
        for (std::size_t i = 0; i < n; ++i) reader.take(chunk[i]);
    }
    files.close(f);
    return 1;
}

}  // namespace zorvik

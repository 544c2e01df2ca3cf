// Configuration and texts: zorvik.def (station settings and the board table), zorvik.msg
// (the message texts) and zorvik.hlp (the help text).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text.hpp"

namespace zorvik {

struct StationSettings {
    Text<32> def[101];  // DEF_1 .. DEF_100; def[0] unused
};
extern StationSettings station_settings;

// Named settings.
inline const char* setting(int key) {
    return station_settings.def[key].c_str();
}
inline const char* station_name() {
    return setting(1);
}
inline const char* sysop_call() {
    return setting(2);
}
inline const char* sysop_call_ssid() {
    return setting(3);
}
inline const char* privileged_call(int n) {
    return setting(3 + n);
}  // n = 1..3
inline const char* pass_call(int n) {
    return setting(6 + n);
}  // n = 1..2
inline const char* pass_number(int n) {
    return setting(8 + n);
}  // n = 1..2
inline const char* kill_by_all() {
    return setting(29);
}
inline const char* refused_call(int n) {
    return setting(92 + n);
}  // n = 1..3
inline const char* port_name(int n) {
    return setting(95 + n);
}  // n = 1..3
inline const char* port_count() {
    return setting(99);
}
inline const char* user_dir() {
    return setting(49);
}
inline const char* log_dir() {
    return setting(54);
}
inline const char* mail_dir() {
    return setting(55);
}
// Port p (0..2) is in use by port_count.
bool port_enabled(int port);

void read_definition_file();

// The board table: for each letter the keys of its title, directory, text-file stem and
// index name (0 where the letter has none). In the fixed order B D O S E I N T V J Z Y X U
// P C G A L M.
struct BoardEntry {
    char letter;
    int title_key, dir_key, file_key, index_key;
};
constexpr int kBoardCount = 20;
extern const BoardEntry board_table[kBoardCount];
// The entry of a letter (either case), or nullptr for a letter that names no board.
const BoardEntry* board_entry(char letter);
// Sets the current directory and file names from the first letter of board_letter.
void select_board();
// Makes letter the current board: board_letter as given, the title of its board (the fixed
// mail title for M, empty for a letter without one) and, through select_board, the names.
void enter_board(char letter);

// zorvik.msg: MSG_1 .. MSG_240, each with its own capacity (message_capacity, in bytes).
constexpr int kMessageCount = 240;
struct MessageTexts {
    Text<256> msg[kMessageCount + 1];  // msg[0] unused
};
extern MessageTexts message_texts;
std::size_t message_capacity(int n);
const char* message_text(int n);  // "" for a number outside 1..240
void read_message_file();

// The one reader of the operator files' line format (zorvik.def, zorvik.msg, zortnc.def):
// key lines "PREFIXn [comment]", value lines replacing the value of the last key, CR
// dropped anywhere, a last line without LF lost. store(key, value) is called for every
// value line of a key in first_key..last_key. Returns 0 when the file cannot be opened
// (nothing shown), 1 otherwise. A line longer than line_limit (at most 511) and a value
// longer than capacity(key) are cut at the last whole Shift-JIS character within the limit;
// without a capacity function the store receives the whole (line-limited) line.
struct OperatorFile {
    const char* path;         // DOS path, as "zorvik.def"
    const char* prefix;       // "DEF_", "MSG_", "PRM_"
    int first_key, last_key;  // accepted key numbers
    const char* heading;      // console heading shown when the file opens, or nullptr
    void (*store)(int key, const char* value);
    std::size_t line_limit = 255;                // bytes of a line, without CR and LF
    std::size_t (*capacity)(int key) = nullptr;  // longest value of a key, in bytes
};
int read_operator_file(const OperatorFile& file);
// A list column: text cut to at most width bytes without splitting a double-byte
// character, then filled with blanks to width (at most 63).
Text<64> column_text(const char* text, std::size_t width);

// Lays out a new station in dir from the built-in sample (zorvik --init DIR): the four
// operator files and every directory the settings name. Refuses a dir that already holds a
// station. Returns the program's exit status (0 on success).
int init_station(const char* dir);

// The sysop pass-number constants K1..K3 (settings DEF_30..DEF_32); false when unusable.
bool sysop_constants(std::int32_t& k1, std::int32_t& k2, std::int32_t& k3);
std::int32_t sysop_pass_number(int minute, int second, std::int32_t k1, std::int32_t k2,
                               std::int32_t k3);

void reset_config_state();

}  // namespace zorvik

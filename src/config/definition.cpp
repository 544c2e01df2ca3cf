// zorvik.def: the station settings and the board table.
#include "config/config.hpp"
#include "core/core.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

// Keeps the station settings by key number and turns a board letter into the title and names in
// use. read_definition_file fills the settings through store_setting; enter_board then records the
// letter and title, and select_board looks up the names. The table holds key numbers rather than
// texts, so the settings must be read before a board is entered.
StationSettings station_settings;

// Title, directory, text-file stem and index name of each letter, by key number; 0 where
// the letter has no such setting.
const BoardEntry board_table[kBoardCount] = {
    {'B', 11, 36, 56, 76}, {'D', 12, 37, 57, 77}, {'O', 13, 38, 58, 78}, {'S', 14, 39, 59, 79},
    {'E', 15, 40, 60, 80}, {'I', 16, 41, 61, 81}, {'N', 17, 42, 62, 82}, {'T', 18, 43, 63, 83},
    {'V', 19, 44, 64, 84}, {'J', 20, 45, 65, 85}, {'Z', 21, 46, 66, 86}, {'Y', 22, 47, 67, 87},
    {'X', 23, 48, 68, 88}, {'U', 24, 49, 0, 0},   {'P', 25, 50, 69, 89}, {'C', 26, 51, 70, 90},
    {'G', 27, 52, 71, 91}, {'A', 28, 53, 72, 92}, {'L', 0, 54, 0, 0},    {'M', 0, 55, 0, 0},
};

namespace {

constexpr std::size_t kSettingCapacity = Text<32>::capacity;
// The title of the mail letter M, which has no setting of its own.
constexpr const char* kMailTitle = "郵便";

// No range check here: the key range 1..100 given to the reader keeps the index inside def[101].
void store_setting(int key, const char* value) {
    station_settings.def[key] = value;
}
std::size_t setting_capacity(int) {
    return kSettingCapacity;
}

}  // namespace

const BoardEntry* board_entry(char letter) {
    letter = ascii_upper_of(letter);
    for (const BoardEntry& entry : board_table) {
        if (entry.letter == letter) return &entry;
    }
    return nullptr;
}

// Only the first character of the setting counts: "2" enables ports 0 and 1, while an empty text,
// "0" or "4" enables none.
bool port_enabled(int port) {
    char count = port_count()[0];
    int ports = (count >= '1' && count <= '3') ? count - '0' : 0;
    return port >= 0 && port < ports;
}

void read_definition_file() {
    OperatorFile file{
        "zorvik.def", "DEF_", 1, 100, "                         ★★★ 定義ファイル読込み中 ★★★",
        store_setting};
    file.line_limit = 255;
    file.capacity = setting_capacity;
    read_operator_file(file);
}

void select_board() {
    const BoardEntry* entry = board_entry(board.board_letter[0]);
    // An unknown letter leaves the previous board's names in place.
    if (!entry) return;
    if (entry->file_key != 0) {
        board.message_file_name = setting(entry->file_key);
        board.message_dir_name = setting(entry->dir_key);
        board.message_index_name = setting(entry->index_key);
    } else {
        // U, L and M have a directory only; the text-file and index names stay those of the board
        // before.
        board.message_dir_name = setting(entry->dir_key);
    }
}

void enter_board(char letter) {
    // Must come before select_board, which reads the letter from here.
    board.board_letter.format("%c", letter);
    if (ascii_upper_of(letter) == 'M') {
        board.current_board_title = kMailTitle;
    } else {
        const BoardEntry* entry = board_entry(letter);
        board.current_board_title.assign_whole(entry ? setting(entry->title_key) : "");
    }
    select_board();
}

void reset_config_state() {
    station_settings = StationSettings{};
    message_texts = MessageTexts{};
}

}  // namespace zorvik

// The board table: which names each letter selects, and the ports in use.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "core/state.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// Drives the lookups from a board letter to its names and setting keys, and the check for ports in
// use, against settings of known content. The fixture fills settings 1 to 100 with "S" and the
// key, so a wrong name shows which setting was read instead. Settings and board are shared global
// state, so the fixture resets the configuration before and after each test. A test then calls
// select(), looks up an entry or sets the port count, and compares the result with expected
// values.
class BoardTest : public ::testing::Test {
  protected:
    BoardTest() {
        reset_config_state();
        // Every setting holds its own key number, so a name shows where it came from.
        for (int key = 1; key <= 100; ++key) {
            station_settings.def[key] = ("S" + std::to_string(key)).c_str();
        }
    }
    ~BoardTest() override { reset_config_state(); }

    // Marks the three names before the call, so a name that select_board leaves alone reads "file
    // before" and not what the previous letter of the loop put there.
    void select(const char* letter) {
        board.message_file_name = "file before";
        board.message_dir_name = "dir before";
        board.message_index_name = "index before";
        board.board_letter = letter;
        select_board();
    }

    test::TestPlatform platform;
};

struct Selection {
    const char* letter;
    const char* file;
    const char* dir;
    const char* index;
};

// File and index keys lie 20 apart where a letter has both: B reads 56 and 76. The directory key
// trails the file key by 20 up to X (68 and 48), then by 19 from P to A (69 and 50 for P), because
// 49 belongs to U.
const Selection kSelections[] = {
    {"B", "S56", "S36", "S76"},
    {"D", "S57", "S37", "S77"},
    {"O", "S58", "S38", "S78"},
    {"S", "S59", "S39", "S79"},
    {"E", "S60", "S40", "S80"},
    {"I", "S61", "S41", "S81"},
    {"N", "S62", "S42", "S82"},
    {"T", "S63", "S43", "S83"},
    {"V", "S64", "S44", "S84"},
    {"J", "S65", "S45", "S85"},
    {"Z", "S66", "S46", "S86"},
    {"Y", "S67", "S47", "S87"},
    {"X", "S68", "S48", "S88"},
    {"P", "S69", "S50", "S89"},
    {"C", "S70", "S51", "S90"},
    {"G", "S71", "S52", "S91"},
    {"A", "S72", "S53", "S92"},
    {"b", "S56", "S36", "S76"},
    {"zap", "S66", "S46", "S86"},  // only the first character counts
    // The user registry, the access log and the mail have a directory only.
    {"U", "file before", "S49", "index before"},
    {"u", "file before", "S49", "index before"},
    {"L", "file before", "S54", "index before"},
    {"M", "file before", "S55", "index before"},
    {"m", "file before", "S55", "index before"},
    // Command letters and no letter change nothing.
    {"K", "file before", "dir before", "index before"},
    {"F", "file before", "dir before", "index before"},
    {"H", "file before", "dir before", "index before"},
    {"Q", "file before", "dir before", "index before"},
    {"R", "file before", "dir before", "index before"},
    {"W", "file before", "dir before", "index before"},
    {"", "file before", "dir before", "index before"},
};

TEST_F(BoardTest, SelectBoardForEveryLetter) {
    for (const Selection& s : kSelections) {
        SCOPED_TRACE(std::string("letter ") + s.letter);
        select(s.letter);
        EXPECT_STREQ(board.message_file_name.c_str(), s.file);
        EXPECT_STREQ(board.message_dir_name.c_str(), s.dir);
        EXPECT_STREQ(board.message_index_name.c_str(), s.index);
    }
}

// The place in the string gives the expected keys: B is n = 1 with title 11 and directory 36, U is
// n = 14 with 24 and 49.
TEST_F(BoardTest, TitlesOfTheBoardTable) {
    const char* letters = "BDOSEINTVJZYXUPCGA";
    for (int n = 1; letters[n - 1] != '\0'; ++n) {
        const BoardEntry* entry = board_entry(letters[n - 1]);
        ASSERT_NE(entry, nullptr) << letters[n - 1];
        EXPECT_EQ(entry->title_key, 10 + n) << letters[n - 1];
        EXPECT_EQ(entry->dir_key, 35 + n) << letters[n - 1];
    }
    // L and M have an entry without a title, and a lower-case letter finds it too; K has no entry
    // at all.
    EXPECT_EQ(board_entry('l')->title_key, 0);
    EXPECT_EQ(board_entry('M')->title_key, 0);
    EXPECT_EQ(board_entry('K'), nullptr);
}

TEST_F(BoardTest, PortsInUseByTheFirstCharacterOfThePortCount) {
    struct Case {
        const char* count;
        bool used[3];
    };
    const Case cases[] = {
        {"1", {true, false, false}},     {"2", {true, true, false}},   {"3", {true, true, true}},
        {"3 ports", {true, true, true}}, {"4", {false, false, false}}, {"0", {false, false, false}},
        {"", {false, false, false}},
    };
    for (const Case& c : cases) {
        station_settings.def[99] = c.count;
        for (int port = 0; port < 3; ++port) {
            EXPECT_EQ(port_enabled(port), c.used[port]) << '"' << c.count << "\" port " << port;
        }
        // Ports count from 0, so 3 is out of range even when the count is "3".
        EXPECT_FALSE(port_enabled(3));
        EXPECT_FALSE(port_enabled(-1));
    }
}

}  // namespace
}  // namespace zorvik

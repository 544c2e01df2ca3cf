// The operator-file reader as the definition file and the message texts use it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/config.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

using Values = std::map<int, std::string>;

class ReaderTest : public ::testing::Test {
  protected:
    // The settings and texts live in globals, so they are reset on both sides of a test. The
    // platform member already exists when the constructor body runs and still exists when the
    // destructor body runs, so both resets happen with the test platform in place.
    ReaderTest() { reset_config_state(); }
    ~ReaderTest() override { reset_config_state(); }

    // Writes the file into the test platform, reads it and gathers the non-empty entries under
    // their keys. An entry that was emptied and one that was never set look alike in the result.
    // The helper does no reset itself, so a caller comparing several files must reset between
    // them.
    Values read_settings(const std::string& file) {
        platform.files.write_file("zorvik.def", file);
        read_definition_file();
        Values set;
        for (int key = 1; key <= 100; ++key) {
            if (!station_settings.def[key].empty()) set[key] = station_settings.def[key].c_str();
        }
        return set;
    }
    Values read_texts(const std::string& file) {
        platform.files.write_file("zorvik.msg", file);
        read_message_file();
        Values set;
        for (int n = 1; n <= kMessageCount; ++n) {
            // Looks at the first character without a null check, so message_text must return a
            // string, empty if need be, for each number from 1 to kMessageCount.
            if (message_text(n)[0] != '\0') set[n] = message_text(n);
        }
        return set;
    }

    test::TestPlatform platform;
};

// One row for either reader: the file's whole content and the entries it must leave behind. Since
// complete maps are compared, a value stored under an unexpected key fails the case just as a
// missing one does.
struct ReaderCase {
    const char* name;
    std::string file;
    Values expected;  // every key not named here stays empty
};

// Sixteen times the kanji 漢 (two bytes each): 32 bytes.
const std::string kKanji16 = [] {
    // 32 bytes is one more than a definition value holds, so a plain cut at 31 would split the
    // sixteenth character. The whole-character cut leaves 15 characters, 30 bytes. With a
    // single-byte "a" in front, 1 + 30 fills the 31 bytes exactly.
    std::string s;
    for (int i = 0; i < 16; ++i) s += "\x8a\xbf";
    return s;
}();

// Rows that name no key also show that such a line ends the key before it: in "DEF_4, A, DEF_0, B"
// the B is dropped and does not replace the A of key 4. The table uses kKanji16 in its
// initializers, so it must stay below that constant in the file.
const ReaderCase kDefinitionCases[] = {
    {"comment after a blank, then another key",
     "DEF_1 station name\nJA1ZRV BBS\nDEF_99 ports in use\n2\n",
     {{1, "JA1ZRV BBS"}, {99, "2"}}},
    {"value lines before the first key are ignored",
     "notes\nmore notes\nDEF_2\nJA1ZRV\n",
     {{2, "JA1ZRV"}}},
    {"the last value line wins", "DEF_5\nJA1AAA\nJA1BBB\n", {{5, "JA1BBB"}}},
    {"an empty line empties the value", "DEF_5\nJA1AAA\n\n", {}},
    {"a leading zero names no key", "DEF_4\nA\nDEF_05\nB\n", {{4, "A"}}},
    {"an equals sign names no key", "DEF_4\nA\nDEF_5=ABC\nB\n", {{4, "A"}}},
    {"a tab before the comment names no key", "DEF_4\nA\nDEF_5\tcomment\nB\n", {{4, "A"}}},
    {"key 0 names no key", "DEF_4\nA\nDEF_0\nB\n", {{4, "A"}}},
    {"key 101 names no key", "DEF_4\nA\nDEF_101\nB\n", {{4, "A"}}},
    {"key 100 is the last key", "DEF_100\nlast\n", {{100, "last"}}},
    {"a lower-case prefix is a value line", "DEF_5\nJA1AAA\ndef_5\n", {{5, "def_5"}}},
    {"a value line beginning with the prefix is a key line", "DEF_5\nDEF_7abc\nB\n", {}},
    {"blanks around a value are kept", "DEF_1\n  two blanks  \n", {{1, "  two blanks  "}}},
    {"CR LF line ends", "DEF_1\r\nA\r\nDEF_2\r\nB\r\n", {{1, "A"}, {2, "B"}}},
    {"a carriage return anywhere is dropped", "DEF_\r1\nA\rB\r\r\n", {{1, "AB"}}},
    {"a last line without a line feed is lost", "DEF_1\nA\nDEF_2\nB", {{1, "A"}}},
    {"a key line without a line feed sets nothing", "DEF_1\nA\nDEF_2", {{1, "A"}}},
    {"a value beyond 31 bytes is cut",
     "DEF_1\n" + std::string(40, 'v') + "\n",
     {{1, std::string(31, 'v')}}},
    {"a cut keeps whole Shift-JIS characters",
     "DEF_1\n" + kKanji16 + "\n",
     {{1, kKanji16.substr(0, 30)}}},
    {"a cut after a single-byte character",
     "DEF_1\na" + kKanji16 + "\n",
     {{1, "a" + kKanji16.substr(0, 30)}}},
    {"a line beyond 255 bytes is cut, the next line reads normally",
     "DEF_1\n" + std::string(300, 'w') + "\nDEF_2\nB\n",
     {{1, std::string(31, 'w')}, {2, "B"}}},
};

TEST_F(ReaderTest, DefinitionFileEdgeCases) {
    for (const ReaderCase& c : kDefinitionCases) {
        SCOPED_TRACE(c.name);
        // Keeps the cases independent: a value left by the previous row would turn up in the next
        // row's map.
        reset_config_state();
        EXPECT_EQ(read_settings(c.file), c.expected);
    }
}

// Message numbers run from 1 to 240, and the space differs by number: the same 300 bytes leave 89
// under MSG_1, 127 under MSG_13, 255 under MSG_30 and 119 under MSG_175. The row with forty digits
// has a number far too large for an int and must still be refused, leaving MSG_1 as it was.
const ReaderCase kMessageCases[] = {
    {"the last number", "MSG_240\nlast text\n", {{240, "last text"}}},
    {"numbers 0 and 241 name no text", "MSG_1\nA\nMSG_241\nB\nMSG_0\nC\n", {{1, "A"}}},
    {"the second of two value lines wins", "MSG_5\nfirst\nsecond\n", {{5, "second"}}},
    {"an empty line empties the text", "MSG_5\nfirst\n\n", {}},
    {"a tab before the comment names no key", "MSG_4\nA\nMSG_5\tcomment\nB\n", {{4, "A"}}},
    {"CR LF and LF alike", "MSG_1\r\nA\r\nMSG_2 comment\nB\n", {{1, "A"}, {2, "B"}}},
    {"a last line without a line feed is lost", "MSG_1\nA\nMSG_2\nB", {{1, "A"}}},
    {"escape sequences reach the text", "MSG_3\n\x1b[33mgold\x1b[m\n", {{3, "\x1b[33mgold\x1b[m"}}},
    {"each number has its capacity",
     "MSG_1\n" + std::string(300, 'a') + "\nMSG_13\n" + std::string(300, 'b') + "\nMSG_30\n" +
         std::string(300, 'c') + "\nMSG_175\n" + std::string(300, 'd') + "\n",
     {{1, std::string(89, 'a')},
      {13, std::string(127, 'b')},
      {30, std::string(255, 'c')},
      {175, std::string(119, 'd')}}},
    {"a line of 511 bytes is read whole up to the capacity",
     "MSG_164\n" + std::string(511, 'e') + "\n",
     {{164, std::string(255, 'e')}}},
    {"a long key names no text", "MSG_1\nA\nMSG_" + std::string(40, '1') + "\nB\n", {{1, "A"}}},
};

TEST_F(ReaderTest, MessageFileEdgeCases) {
    for (const ReaderCase& c : kMessageCases) {
        SCOPED_TRACE(c.name);
        reset_config_state();
        EXPECT_EQ(read_texts(c.file), c.expected);
    }
}

TEST_F(ReaderTest, CapacitiesOfTheMessageNumbers) {
    for (int n = 1; n <= kMessageCount; ++n) {
        // The default for numbers outside the groups below. The groups do not overlap, so the
        // order of the tests does not matter: 29 gives 127, 30 gives 255, and 40 falls back to 89.
        std::size_t expected = 89;
        if ((n >= 13 && n <= 29) || n == 165) expected = 127;
        if ((n >= 30 && n <= 39) || n == 42 || n == 43 || n == 150 || n == 164 || n == 174 ||
            n == 218 || n == 237) {
            expected = 255;
        }
        if (n == 175) expected = 119;
        EXPECT_EQ(message_capacity(n), expected) << "MSG_" << n;
    }
}

// No file is written first, so both opens fail. The readers must then stay silent, without even
// the heading, and leave no file open.
TEST_F(ReaderTest, MissingFilesShowNothingAndLeaveEverythingEmpty) {
    read_definition_file();
    read_message_file();
    EXPECT_EQ(platform.console.transcript, "");
    EXPECT_TRUE(station_settings.def[1].empty());
    EXPECT_STREQ(message_text(1), "");
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(ReaderTest, HeadingsAreShownWhenTheFilesOpen) {
    read_settings("DEF_1\nA\n");
    read_texts("MSG_1\nA\n");
    // Spelled as Shift-JIS bytes, so the expectation does not depend on how the compiler converts
    // text in this source.
    const std::string def_heading =
        std::string(25, ' ') +
        "\x81\x9a\x81\x9a\x81\x9a \x92\xe8\x8b\x60\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xc7\x8d"
        "\x9e\x82\xdd\x92\x86 \x81\x9a\x81\x9a\x81\x9a";
    const std::string msg_heading =
        std::string(21, ' ') +
        "\x81\x9a\x81\x9a\x81\x9a \x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x81\x45\x83\x74\x83"
        "\x40\x83\x43\x83\x8b\x93\xc7\x8d\x9e\x82\xdd\x92\x86 \x81\x9a\x81\x9a\x81\x9a";
    const std::string& shown = platform.console.transcript;
    std::size_t at = shown.find(def_heading);
    ASSERT_NE(at, std::string::npos);
    // Searching from the first heading's position also checks the order: the message heading must
    // come after the definition heading.
    EXPECT_NE(shown.find(msg_heading, at), std::string::npos);
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(ReaderTest, AKeyRangeAndCapacityOfTheCallersOwn) {
    // Static, so that the lambda below can reach it without a capture. It outlives one run of the
    // test, hence the clear before use.
    static Values stored;
    stored.clear();
    platform.files.write_file(
        "own.def", "PRM_0\nx\nPRM_3\nthird\nPRM_4\n" + std::string(20, 'z') + "\nPRM_5\nfive\n");
    // The accepted keys are 1 to 4, so PRM_0 and PRM_5 name nothing and their value lines are
    // dropped. Values reach the caller through the callback, not through station_settings.
    OperatorFile file{"own.def", "PRM_",  1,
                      4,         nullptr, [](int key, const char* value) { stored[key] = value; }};
    // Key 4 gets room for 15 bytes, so its twenty z's are cut to fifteen, while "third" fits
    // easily in the 127 of key 3.
    file.capacity = [](int key) -> std::size_t { return key == 4 ? 15 : 127; };
    // The result tells whether the file could be read and is no count: two values are stored here,
    // yet it is 1. The absent file below gives 0.
    EXPECT_EQ(read_operator_file(file), 1);
    EXPECT_EQ(stored, (Values{{3, "third"}, {4, std::string(15, 'z')}}));
    EXPECT_EQ(platform.console.transcript, "");
    file.path = "absent.def";
    EXPECT_EQ(read_operator_file(file), 0);
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

struct ColumnCase {
    const char* text;
    std::size_t width;
    const char* column;
};

// A double-byte character that would straddle the column's end gives way to a blank.
TEST(ColumnText, CutsAtWholeCharactersAndFillsWithBlanks) {
    // The width counts bytes, two for a kana. At width 5 two kana take four bytes, the third would
    // need bytes 5 and 6, so a blank fills the fifth.
    const ColumnCase cases[] = {
        {"JA1", 6, "JA1   "},
        {"JA1ABCDEF", 6, "JA1ABC"},
        {"\x82\xA0\x82\xA2\x82\xA4", 4, "\x82\xA0\x82\xA2"},  // あいう in 4
        {"\x82\xA0\x82\xA2\x82\xA4", 5, "\x82\xA0\x82\xA2 "},
        {"a\x82\xA0", 2, "a "},
        {"", 3, "   "},
    };
    for (const ColumnCase& c : cases)
        EXPECT_EQ(std::string(column_text(c.text, c.width)), c.column) << c.text << " " << c.width;
}

}  // namespace
}  // namespace zorvik

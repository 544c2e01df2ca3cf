// zorvik --init: the sample station laid out, and what the station's readers make of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "session/session.hpp"
#include "support/test_platform.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {
namespace {

// Lays a sample station out in the test platform's directory with init_station, loads it through
// the station's own readers, and compares what they hold with the raw bytes of the files. Most
// tests begin with lay_out_and_load(); those about file modes and refusal call init_station
// themselves and look at the files alone. raw_values() parses the files a second way, so an error
// in the station's reader cannot hide itself. Settings and TNC parameters are global, so both are
// reset around each test.
class InitTest : public ::testing::Test {
  protected:
    InitTest() {
        reset_config_state();
        reset_tnc_state();
    }
    ~InitTest() override {
        reset_config_state();
        reset_tnc_state();
    }

    // Lays the station out and loads it as the station's start-up does.
    void lay_out_and_load() {
        ASSERT_EQ(init_station(platform.files.root().c_str()), 0);
        // Cleared between writing and reading, so the settings the tests see come from the files
        // and not from anything init_station left in memory.
        reset_config_state();
        read_definition_file();
        read_message_file();
        read_tnc_file();
    }

    // The value lines of an operator file as written, key by key, read independently of
    // the station's reader: CR LF lines, a key line starting with the prefix.
    std::vector<std::pair<int, std::string>> raw_values(const std::string& name,
                                                        const std::string& prefix) {
        std::string bytes = platform.files.read_file(name);
        std::vector<std::pair<int, std::string>> values;
        // 0 means that no key line has come yet; lines before the first one belong to no key and
        // are skipped.
        int key = 0;
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = bytes.find("\r\n", at);
            // Reports the bad line ending but does not stop the test, so the break below is
            // needed: going on from npos + 2 would wrap round to the start of the file.
            EXPECT_NE(end, std::string::npos) << name << " has a line without CR LF";
            if (end == std::string::npos) break;
            std::string line = bytes.substr(at, end - at);
            at = end + 2;
            if (line.compare(0, prefix.size(), prefix) == 0) {
                // The key holds until the next key line. "DEF_11" followed by "News" gives the
                // pair (11, "News"); a second line under the same key would give a second pair,
                // and an empty line gives an empty value.
                key = std::stoi(line.substr(prefix.size()));
            } else if (key != 0) {
                values.emplace_back(key, line);
            }
        }
        return values;
    }

    test::TestPlatform platform;
};

TEST_F(InitTest, EverySettingOfTheSampleLoads) {
    lay_out_and_load();
    auto values = raw_values("zorvik.def", "DEF_");
    ASSERT_FALSE(values.empty());
    // The first loop proves only that file and memory agree, which empty values would pass too.
    // The lists after it say which keys must be filled and which must be empty; keys in neither
    // list, such as 33 or 73, have no such demand.
    for (const auto& [key, value] : values) {
        EXPECT_STREQ(setting(key), value.c_str()) << "DEF_" << key;
    }
    std::vector<int> set = {1, 2, 29, 30, 31, 32, 96, 97, 98, 99};
    for (int key = 11; key <= 28; ++key) set.push_back(key);  // titles
    for (int key = 36; key <= 55; ++key) set.push_back(key);  // directories
    for (int key = 56; key <= 72; ++key) set.push_back(key);  // text-file stems
    for (int key = 76; key <= 92; ++key) set.push_back(key);  // index names
    for (int key : set) EXPECT_NE(setting(key)[0], '\0') << "DEF_" << key;
    // No call sign gets in without a check, none is refused: the operator's choice.
    for (int key : {3, 4, 5, 6, 7, 8, 9, 10, 93, 94, 95}) {
        EXPECT_STREQ(setting(key), "") << "DEF_" << key;
    }
    EXPECT_STREQ(port_count(), "3");
    EXPECT_EQ(kill_by_all()[0], 'N');
    EXPECT_TRUE(port_enabled(2));
}

TEST_F(InitTest, EveryTextIsSetAndWithinItsCapacity) {
    lay_out_and_load();
    auto values = raw_values("zorvik.msg", "MSG_");
    // Counts value lines, not keys, so a text broken over two lines shows up here as one too many.
    ASSERT_EQ(values.size(), 240u);
    for (const auto& [n, value] : values) {
        EXPECT_LE(value.size(), message_capacity(n)) << "MSG_" << n;
        EXPECT_EQ(message_text(n), value) << "MSG_" << n;
    }
    for (int n = 1; n <= kMessageCount; ++n) EXPECT_NE(message_text(n)[0], '\0') << "MSG_" << n;
    // ようこそ in Shift-JIS.
    EXPECT_EQ(std::string(message_text(8)).substr(0, 8), "\x82\xe6\x82\xa4\x82\xb1\x82\xbb");
}

// Byte column at which title starts in text (Shift-JIS: a column per byte).
std::size_t column_of(const char* text, const char* title) {
    // Finds the first occurrence only. A missing title gives npos, which equals none of the
    // expected columns and so fails the comparison.
    const char* at = std::strstr(text, title);
    return at ? static_cast<std::size_t>(at - text) : std::string::npos;
}

TEST_F(InitTest, ColumnTitlesLineUpWithTheListLines) {
    lay_out_and_load();
    struct Column {
        int msg;
        const char* title;  // Shift-JIS
        std::size_t column;
    };
    // Columns count from 0 and follow from the widths in the list lines. In the user list the
    // address starts at 37, is 37 wide and is followed by a blank, which puts the count at 75.
    // When a list line changes its widths, the titles and these numbers must move with it.
    const Column columns[] = {
        // bulletin and mail list: "  0001  YY/MM/DD CALLSG subject(40)  size(6)  read"
        {72, "番号", 2},
        {72, "日付", 8},
        {72, "発信局", 17},
        {72, "題名", 24},
        {72, "サイズ", 66},
        {72, "既読", 74},
        {76, "番号", 2},
        {76, "既読", 74},
        // user list: " 0001 CALLSG YY/MM/DD name(14) address(37) count"
        {73, "番号", 1},
        {73, "局名", 6},
        {73, "登録日", 13},
        {73, "氏名", 22},
        {73, "住所", 37},
        {73, "回数", 75},
        // access log: serial, date, in, out, duration, call, port, end reason
        {84, "通番", 1},
        {84, "日付", 10},
        {84, "入室", 20},
        {84, "退室", 32},
        {84, "滞在時間", 42},
        {84, "局名", 52},
        {84, "PORT", 60},
        {84, "終了理由", 66},
        // sent-mail log: number, to, date, time, subject(30), read date, read time
        {89, "番号", 1},
        {89, "宛先", 6},
        {89, "送信日", 13},
        {89, "送信時刻", 22},
        {89, "題名", 31},
        {89, "読出日", 62},
        {89, "読出時刻", 71},
    };
    for (const Column& c : columns) {
        EXPECT_EQ(column_of(message_text(c.msg), c.title), c.column)
            << "MSG_" << c.msg << " " << test::utf8(c.title);
    }
}

TEST_F(InitTest, MenuAndFrameLinesFitTheScreen) {
    lay_out_and_load();
    // Length in bytes is width in columns here. The user list title (73) has no byte to spare: its
    // last title starts at 75 and takes 4 bytes, which makes 79.
    for (int n : {13, 14, 18, 19, 20, 68, 70, 72, 73, 76, 78, 80, 84, 85, 89, 90, 91}) {
        EXPECT_LE(std::strlen(message_text(n)), 79u) << "MSG_" << n;
    }
    // These parts are measured joined, as are 23 to 27 below, because each could fit alone while
    // the whole line is too long.
    std::string full_line_3 = std::string(message_text(15)) + message_text(16) + message_text(17);
    EXPECT_LE(full_line_3.size(), 79u);
    std::string short_menu;
    for (int n = 23; n <= 27; ++n) short_menu += message_text(n);
    EXPECT_LE(short_menu.size(), 79u);
}

TEST_F(InitTest, TheTncParametersOfThreePorts) {
    lay_out_and_load();
    for (int port = 0; port < 3; ++port) {
        // Items count from 1. The sample fills 1 to 30 for each port, and the rest up to kTncItems
        // must stay empty.
        for (int item = 1; item <= 30; ++item) {
            EXPECT_FALSE(tnc_params.item[port][item].empty()) << port << ":" << item;
        }
        EXPECT_STREQ(tnc_params.item[port][7].c_str(), "OFF");  // ECHO
        EXPECT_STREQ(tnc_params.item[port][29].c_str(), "8BITCONV ON");
        EXPECT_STREQ(tnc_params.item[port][30].c_str(), "AWLEN 8");
        for (int item = 31; item <= kTncItems; ++item) {
            EXPECT_TRUE(tnc_params.item[port][item].empty()) << port << ":" << item;
        }
    }
    for (const auto& [key, value] : raw_values("zortnc.def", "PRM_")) {
        // Keys run through the ports in blocks of 40. Key 42 gives 41 % 40 + 1 = 2, the second
        // port's item 2, which may have 127 bytes; key 47 gives item 7, which may have 15.
        int item = (key - 1) % 40 + 1;
        EXPECT_LE(value.size(), (item >= 2 && item <= 6) ? 127u : 15u) << "PRM_" << key;
    }
}

TEST_F(InitTest, FreshSysopConstantsThatKeepThePassNumberIn32Bits) {
    lay_out_and_load();
    std::int32_t k1 = 0, k2 = 0, k3 = 0;
    ASSERT_TRUE(sysop_constants(k1, k2, k3));
    EXPECT_GT(k1, 0);
    EXPECT_GT(k2, 0);
    EXPECT_GT(k3, 0);
    // The rule shown to the sysop, worked out for its largest case, m = s = 59. With K1 = 100 and
    // K2 = 50 that is 100 x (109 x 59 + 50 x 59) = 938100, plus K3. The product with K1 is taken
    // in 64 bits, so a result past the 32-bit limit is seen as too large instead of overflowing.
    std::int64_t largest = std::int64_t{k1} * ((59 + k2) * 59 + std::int64_t{k2} * 59) + k3;
    EXPECT_LT(largest, std::int64_t{1} << 31);
    EXPECT_EQ(platform.files.read_file("zorvik.def").find("@K"), std::string::npos);
    // Shown once, with the rule.
    const std::string& shown = platform.console.transcript;
    EXPECT_NE(shown.find("K1 = " + std::to_string(k1)), std::string::npos);
    EXPECT_NE(shown.find("K1 x ((m + K2) x s + K2 x m) + K3"), std::string::npos);

    // Another station draws its own.
    test::TestPlatform other;
    ASSERT_EQ(init_station(other.files.root().c_str()), 0);
    // The first station's constants are already copied into k1 to k3, so they outlast this reset.
    reset_config_state();
    read_definition_file();
    std::int32_t o1 = 0, o2 = 0, o3 = 0;
    ASSERT_TRUE(sysop_constants(o1, o2, o3));
    // Fails only when all three agree; a single constant may come out the same by chance.
    EXPECT_FALSE(o1 == k1 && o2 == k2 && o3 == k3);
}

TEST_F(InitTest, EveryDirectoryWithTheSubdirectoriesItIsUsedWith) {
    lay_out_and_load();
    // The letters with message files. U, L and M are left out because their directories are laid
    // out differently: the checks below want PROFIL for the users, the bare directory for the
    // logs, and three subdirectories for the mail.
    const char* boards = "BDOSEINTVJZYXPCGA";
    for (const char* l = boards; *l; ++l) {
        std::string dir = setting(board_entry(*l)->dir_key);
        EXPECT_TRUE(platform.files.exists((dir + "\\TEXT").c_str())) << dir;
    }
    EXPECT_TRUE(platform.files.exists((std::string(user_dir()) + "\\PROFIL").c_str()));
    EXPECT_TRUE(platform.files.exists(log_dir()));
    for (const char* sub : {"\\INDEX", "\\TEXT", "\\LOG"}) {
        EXPECT_TRUE(platform.files.exists((std::string(mail_dir()) + sub).c_str())) << sub;
    }
    EXPECT_TRUE(platform.files.has_file("BBS/BOARD/B/TEXT"));
}

TEST_F(InitTest, TheHelpCommandStreamsTheLaidOutHelp) {
    lay_out_and_load();
    std::string file = platform.files.read_file("zorvik.hlp");
    // The escape character must be in the file as the real byte 0x1B, not as the two visible
    // characters "^[".
    EXPECT_EQ(file.find("^["), std::string::npos);
    EXPECT_NE(file.find("\x1b[33m"), std::string::npos);
    // The help goes out without its line feeds, so a CR LF in the file reaches the caller as CR
    // alone, and one more CR follows the last line.
    std::string expected;
    for (char c : file) {
        if (c != '\n') expected += c;
    }
    platform::serial_initialise(0, 0x004D);
    // Puts a caller on the first channel, with carrier, a connected session and a start time,
    // before the help is sent.
    platform.channel[0].set_carrier(true);
    session.connected = 1;
    clock_state.session_start_time = now_seconds();
    show_help();
    EXPECT_EQ(platform.channel[0].take_sent(), expected + "\r");
    // Every command of the command language is explained.
    for (const char* command :
         {"R n", "R n,m", "RN", "RX", "F n", "F n,m", "FA",  "FN",  "FX",    "FT", "FC", "W",
          "K n", "SP",    "CK", "MR", "AT",  "L n",   " H ", " Q ", "1 2 3", "U ", "M "}) {
        // One-letter commands are searched with blanks around them, since a bare "H" or "Q" could
        // match inside some other word.
        EXPECT_NE(file.find(command), std::string::npos) << command;
    }
}

// The settings hold the sysop constants: only the station's own user may read them, even
// under the most open umask. The texts are anybody's.
TEST_F(InitTest, TheSettingsAreTheOwnersAloneTheTextsAreNot) {
    const mode_t kept = ::umask(0);
    const int status = init_station(platform.files.root().c_str());
    ::umask(kept);
    ASSERT_EQ(status, 0);
    for (const auto& [name, mode] :
         std::vector<std::pair<std::string, mode_t>>{{"zorvik.def", 0600},
                                                     {"zorvik.msg", 0666},
                                                     {"zorvik.hlp", 0666},
                                                     {"zortnc.def", 0666},
                                                     {"zorvik.exp", 0666}}) {
        struct stat st {};
        ASSERT_EQ(::stat((platform.files.root() + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
}

TEST_F(InitTest, ADirectoryThatHoldsAStationIsLeftAlone) {
    // One file of a station is enough for a refusal, and nothing may be written beside it.
    platform.files.write_file("zorvik.msg", "MSG_1\nmine\n");
    EXPECT_NE(init_station(platform.files.root().c_str()), 0);
    EXPECT_FALSE(platform.files.has_file("zorvik.def"));
    EXPECT_EQ(platform.files.read_file("zorvik.msg"), "MSG_1\nmine\n");
    EXPECT_NE(platform.console.transcript.find("already holds"), std::string::npos);

    test::TestPlatform again;
    ASSERT_EQ(init_station(again.files.root().c_str()), 0);
    // The constants are drawn anew for each station, so a settings file written a second time
    // would be expected to differ from the first.
    std::string first = again.files.read_file("zorvik.def");
    EXPECT_NE(init_station(again.files.root().c_str()), 0);
    EXPECT_EQ(again.files.read_file("zorvik.def"), first);
}

}  // namespace
}  // namespace zorvik

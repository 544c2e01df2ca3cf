// A station copied from its DOS machine runs unchanged: the operator files and every data
// file in upper-case names, text files with CR LF line ends, the settings naming each
// directory on a drive letter (and in lower case, as DOS let them be written), the drive
// mapped onto a host directory. A known caller is welcomed back, reads the bulletin and
// the mail that came over, posts, and leaves; everything lands in the files that were
// there.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/station_harness.hpp"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Where the copied D: drive lies under the station's temporary root.
constexpr const char* kDrive = "DOSDISK";

std::string record(const std::vector<std::pair<std::string, std::size_t>>& fields) {
    std::string out;
    for (const auto& [text, width] : fields)
        out += text.substr(0, width) + std::string(width - std::min(width, text.size()), '\0');
    out.resize(256, '\0');
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class DosStation : public ::testing::Test {
  protected:
    StationHarness h;

    void SetUp() override {
        move_operator_files_to_dos_names();
        h.tp.files.map_drive('D', kDrive);
        lay_out_drive();
    }

    std::string drive_file(const std::string& rel) const {
        return h.file(std::string(kDrive) + "/" + rel);
    }

    // The sample's operator files under their DOS names; each directory setting
    // ("BBS\...") moves to drive D: and is written in lower case.
    void move_operator_files_to_dos_names() {
        const fs::path root = h.tp.files.root();
        for (const char* name :
             {"zorvik.def", "zorvik.msg", "zorvik.hlp", "zortnc.def", "zorvik.exp"}) {
            std::string text = h.file(name);
            ASSERT_TRUE(has(text, "\r\n")) << name;
            if (std::string(name) == "zorvik.def") text = settings_on_drive(text);
            fs::remove(root / name);
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            h.tp.files.write_file(upper, text);
        }
        fs::remove_all(root / "BBS");
    }

    static std::string settings_on_drive(const std::string& text) {
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            end = end == std::string::npos ? text.size() : end + 2;
            std::string line = text.substr(start, end - start);
            if (line.compare(0, 4, "BBS\\") == 0) line = "d:\\" + lower(line);
            out += line;
            start = end;
        }
        return out;
    }

    // The data as the DOS station left it: JA1ABC and JA2DEF registered, a bulletin on B,
    // a mail from JA2DEF to JA1ABC not read yet, 41 visits in the access log.
    void lay_out_drive() {
        for (const char* dir :
             {"BBS/USER/PROFIL", "BBS/LOG", "BBS/MAIL/INDEX", "BBS/MAIL/TEXT", "BBS/MAIL/LOG"})
            h.tp.files.make_dir(std::string(kDrive) + "/" + dir);
        for (char letter : std::string("BDOSEINTVJZYXPCGA"))
            h.tp.files.make_dir(std::string(kDrive) + "/BBS/BOARD/" + letter + "/TEXT");
        put("BBS/USER/USER.IDX", user("1", "JA1ABC", "山田太郎", "東京都千代田区") +
                                     user("2", "JA2DEF", "佐藤花子", "名古屋市中区"));
        put("BBS/USER/PROFIL/JA2DEF.PFL", "名古屋から運用しています。\r\n");
        put("BBS/BOARD/B/B.IDX", record({{"1", 1},
                                         {"1", 6},
                                         {"25/03/25", 8},
                                         {"10:00:00", 8},
                                         {"JA2DEF", 6},
                                         {"移転のお知らせ", 40},
                                         {"38", 6},
                                         {"1", 5},
                                         {"   4", 4}}));
        put("BBS/BOARD/B/TEXT/B1", "ＤＯＳから移してきました。\r\nよろしく。\r\n");
        put("BBS/MAIL/INDEX/JA1ABC.IDX", record({{"1", 1},
                                                 {"1", 3},
                                                 {"25/03/28", 8},
                                                 {"JA2DEF", 6},
                                                 {"例会の件", 40},
                                                 {"15", 6},
                                                 {"   0", 4},
                                                 {"21:15:00", 8},
                                                 {"1", 5}}));
        put("BBS/MAIL/TEXT/JA1ABC1", "次は四月です。\r\n");
        put("BBS/MAIL/LOG/JA2DEF.LOG", record({{"1", 1},
                                               {"25/03/28", 8},
                                               {"21:15:00", 8},
                                               {"JA1ABC", 6},
                                               {"例会の件", 40},
                                               {"15", 6},
                                               {"   0", 4},
                                               {"★まだ未", 8},
                                               {"読出です", 8}}));
        put("BBS/LOG/LOG.DAT", kOldLogLine);
    }

    static std::string user(const char* number, const char* call, const char* name,
                            const char* address) {
        return record({{"1", 1},
                       {number, 6},
                       {"25/01/10", 8},
                       {call, 10},
                       {name, 30},
                       {address, 50},
                       {"25/03/20", 8},
                       {"20:00:00", 8},
                       {"5", 5}});
    }

    void put(const std::string& rel, const std::string& bytes) {
        h.tp.files.write_file(std::string(kDrive) + "/" + rel, bytes);
    }

    static constexpr const char* kOldLogLine =
        " 00000041 25/03/20  19:40:00 → 20:00:00   0:20:00  JA1ABC  144M  NORMAL END  \r\n";
};

TEST_F(DosStation, KnownCallerReadsPostsAndLeavesIntoTheCopiedFiles) {
    ASSERT_EQ(std::string(kOldLogLine).size(), 80u);
    h.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ");
    for (const char* line : {"R 1", "M", "R 1", "B", "W"}) h.type(1, line);
    for (const char* line : {"移転の返事", "届きました。", "."}) h.type(1, line);
    h.wait_for(1, "NO.0002").type(1, "Q").wait_gone(1).wait_standing_by();
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program << "\n" << readable(h.caller(1).received());

    std::string seen = h.caller(1).received();
    EXPECT_TRUE(has(seen, "今回は ６ 回目のアクセスです")) << readable(seen);
    EXPECT_TRUE(has(seen, "前回のアクセスは 25/03/20 20:00:00")) << readable(seen);
    EXPECT_TRUE(has(seen, "あなたの郵便箱に １ 通の郵便があります")) << readable(seen);
    EXPECT_TRUE(has(seen, "ＤＯＳから移してきました。\rよろしく。\r")) << readable(seen);
    EXPECT_TRUE(has(seen, "次は四月です。\r")) << readable(seen);

    // The bulletin read once more, in place; the post is number 2 beside it.
    std::string board = drive_file("BBS/BOARD/B/B.IDX");
    ASSERT_EQ(board.size(), 512u);
    EXPECT_EQ(board.substr(80, 4), "   5");
    EXPECT_EQ(board.substr(256, 7), std::string("12\0\0\0\0\0", 7));
    EXPECT_EQ(drive_file("BBS/BOARD/B/TEXT/B2"), "届きました。\r\n");
    // The sender's log has the moment of the reading.
    std::string sent = drive_file("BBS/MAIL/LOG/JA2DEF.LOG");
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent.substr(73, 8), "25/04/01");
    EXPECT_EQ(sent.substr(81, 3), "09:");
    // The caller's record, updated where it was; the visit logged after the 41st.
    std::string users = drive_file("BBS/USER/USER.IDX");
    ASSERT_EQ(users.size(), 512u);
    EXPECT_EQ(users.substr(121, 2), std::string("6\0", 2));
    EXPECT_EQ(users.substr(105, 8), "25/04/01");
    std::string log = drive_file("BBS/LOG/LOG.DAT");
    ASSERT_EQ(log.size(), 160u);
    EXPECT_EQ(log.substr(0, 80), kOldLogLine);
    EXPECT_EQ(log.substr(80, 10), " 00000042 ");
    EXPECT_EQ(log.substr(158), "\r\n");

    // Nothing was made beside the copied files under another letter case, and nothing
    // failed.
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(h.tp.files.root())) {
        std::string rel = fs::relative(entry.path(), h.tp.files.root()).string();
        std::string upper = rel;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (rel != upper && rel != "trace.txt") made.push_back(rel);
    }
    EXPECT_EQ(made, std::vector<std::string>{});
    EXPECT_FALSE(h.tp.files.has_file("error.txt"));
}

}  // namespace
}  // namespace zorvik::test

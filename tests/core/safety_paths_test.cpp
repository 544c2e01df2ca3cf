// Nothing a caller sends names a file: call signs, addressees, subjects, body lines,
// search texts, macros and command arguments with "..", backslashes, slashes, drive
// letters, absolute paths and over-long names go through whole visits, and every file the
// station opens, renames or removes lies in one of its data directories under a name
// made of letters, digits and "-" with an extension at most.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

namespace fs = std::filesystem;

// The sample station's data directories and the names the station gives its files there.
const std::regex kDataFile(
    R"(BBS\\(BOARD\\[A-Z](\\TEXT)?|USER(\\PROFIL)?|LOG|MAIL\\(INDEX|TEXT|LOG))\\[A-Za-z0-9-]+(\.[A-Za-z0-9]+)?)");
const std::regex kOwnFile(R"(zorvik\.(def|msg|hlp|exp)|zortnc\.def|error\.txt)");

bool allowed_path(const std::string& dos_path) {
    return std::regex_match(dos_path, kDataFile) || std::regex_match(dos_path, kOwnFile);
}

const std::string kLong(300, 'A');
const std::string kLongPath = std::string(40, '.') + "\\" + std::string(200, 'X');

// Call signs a caller's TNC may report: each is turned away, or cut to a harmless six.
const char* const kRefusedCalls[] = {
    "../../X", "..\\..\\X", "C:\\AUTOEX", "/etc/pass", "JA1\\..",    "JA1/..",
    "A:JA1AB", "J..A1",     "JA1AB.IDX",  "JA1-..",    "JA1\x1b[2J",
};

std::vector<Typed> hostile_visit() {
    return {
        // The registration.
        {"..\\..\\..\\X NAME"},
        {"C:\\CONFIG.SYS /etc/passwd"},
        {"../../../../etc/passwd"},
        {"."},
        // Addressees, first given, then asked for.
        {"SP ../../X"},
        {"SP ..\\AB"},
        {"SP C:\\XY"},
        {"SP /ETC/"},
        {"SP JA1\\.."},
        {"SP A:B:C"},
        {"M"},
        {"W"},
        {"..\\..\\"},
        {"C:X:YZ"},
        {"/ETC/P"},
        {"JA1XYZ"},
        {"..\\..\\..\\WINDOWS\\SYSTEM"},
        {"C:\\AUTOEXEC.BAT"},
        {"../../../etc/passwd"},
        {kLongPath},
        {"."},
        {"Y"},
        // A bulletin with a path for a subject and body.
        {"B"},
        {"W"},
        {"/etc/passwd"},
        {"..\\..\\"},
        {kLong},
        {"."},
        // Searches, macro and arguments.
        {"FT ../.."},
        {"FT C:\\"},
        {"R ../1"},
        {"R -1"},
        {"F 1,../2"},
        {"L ../"},
        {"K ../1"},
        {"U"},
        {"FC ..\\.."},
        {"FC /"},
        {"R 1"},
        {"AT"},
        {"..\\X,C:\\Y,/Z"},
        {"M"},
        {"MR ../"},
        {"CK C:\\"},
        {"R ..\\1"},
        kQuit,
    };
}

TEST(PathSafety, NothingACallerSendsNamesAFileOutsideTheDataDirectories) {
    Station s;
    s.play(registration("JA1XYZ", 1));
    for (const char* call : kRefusedCalls) s.play({3, call, {}});
    s.play({2, "JA1LNGABC../../../x", registration("", 2).lines});
    s.pass_seconds(200);
    s.play({2, "JA1ABC", hostile_visit()});
    s.pass_seconds(200);
    s.play({1, "JA1XYZ", {{"M"}, {"R 1"}, {"B"}, {"R 1"}, {"U"}, {"R 2"}, kQuit}});
    ASSERT_TRUE(s.run().exited);

    for (const FileOp& op : s.files.ops) {
        if (op.kind == FileOp::seek) continue;
        EXPECT_TRUE(allowed_path(op.path)) << op.path;
        if (op.kind == FileOp::rename) {
            EXPECT_TRUE(allowed_path(op.detail)) << op.detail;
        }
    }
    for (const std::string& dir : s.files.made_directories) ADD_FAILURE() << "made " << dir;

    const fs::path root = s.h.tp.files.root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), root).string();
        if (rel == "trace.txt") continue;
        std::string dos = std::regex_replace(rel, std::regex("/"), "\\");
        EXPECT_TRUE(allowed_path(dos)) << rel;
    }
    // The hostile visit was served: its mail and bulletin are there, under the caller's
    // own names.
    EXPECT_TRUE(s.h.tp.files.has_file("BBS/MAIL/TEXT/JA1XYZ1"));
    EXPECT_TRUE(s.h.tp.files.has_file("BBS/BOARD/B/TEXT/B1"));
    EXPECT_EQ(s.h.tp.files.read_file("BBS/USER/USER.IDX").size(), 3u * 256);
}

}  // namespace
}  // namespace zorvik::faults

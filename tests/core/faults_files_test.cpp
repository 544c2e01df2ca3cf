// Files that fail: in a run of visits that touches every kind of file the station keeps,
// each open, each seek and each rename in turn fails. A failure the station has a way
// around (creating a missing index or log, a deleted text that keeps its name, an operator
// file or profile it cannot read) lets the run go on; every other one must show its report
// on the console, wait, leave its dump in "error.txt" and chain to the restart program,
// with every index file still whole. A full disk while a post or a mail is written loses it
// as a whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

// Three visits: two callers register, mail each other and post, then the first comes back
// and reads, deletes, lists, searches, edits its entry and sets its macro.
void busy_day(Station& s) {
    s.h.set_definition(29, "Y");
    s.play(registration("JA1XYZ", 1));
    s.play({2,
            "JA1ABC",
            {{"YAMADA HANAKO"},
             {"OSAKA KITA-KU 2-2"},
             {"hello"},
             {"."},
             {"SP JA1XYZ"},
             {"Mail"},
             {"body"},
             {"."},
             {"Y"},
             {"B"},
             {"W"},
             {"Post"},
             {"text"},
             {"."},
             kQuit}});
    s.pass_seconds(200);
    s.play({1,
            "JA1XYZ",
            {{"M"},
             {"R 1"},
             {"K 1"},
             {"y"},
             {"B"},
             {"R 1"},
             {"FA"},
             {"RN"},
             {"W"},
             {"Mine"},
             {"text"},
             {"."},
             {"K 2"},
             {"y"},
             {"FT Post"},
             {"L"},
             {"H"},
             {"U"},
             {"FA"},
             {"R 2"},
             {"FC JA1"},
             {"W"},
             {"SUZUKI ICHIRO"},
             {"NAGOYA NAKA-KU 3-3"},
             {"new"},
             {"."},
             {"M"},
             {"CK"},
             {"MR 1"},
             {"AT"},
             {"RN"},
             {"FX"},
             kQuit}});
}

// A failure report as the console shows it: the report without its bells, and the pause
// before the restart.
struct Report {
    std::string path;  // the failed file, board letters as '*'
    std::string text;  // "***02-58", "SEEK ERROR_LOG !", "9 !"
    int pause;         // seconds
    bool operator<(const Report& o) const {
        return std::tie(path, text, pause) < std::tie(o.path, o.text, o.pause);
    }
    bool operator==(const Report& o) const {
        return path == o.path && text == o.text && pause == o.pause;
    }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{\"" << std::regex_replace(r.path, std::regex(R"(\\)"), R"(\\)") << "\", \""
              << r.text << "\", " << r.pause << "}";
}

// The reports the failures below show, each failing step with its own code: all of
// them, and no other. A new step that opens, positions or renames a file adds its line
// here once its code has been checked.
using Reports = std::set<Report>;
const Reports kOpenReports = {
    {"BBS\\BOARD\\*\\*.IDX", "***05-1055", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***05-214", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***05-255", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***05-418", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***05-743", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***05-956", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***07-84", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***09-63", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***11-91", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***14-82", 10},
    {"BBS\\BOARD\\*\\TEXT\\*1", "***05-123", 10},
    {"BBS\\BOARD\\*\\TEXT\\*1", "***05-333", 10},
    {"BBS\\BOARD\\*\\TEXT\\*1", "***05-832", 10},
    {"BBS\\BOARD\\*\\TEXT\\*2", "***05-123", 10},
    {"BBS\\LOG\\LOG.DAT", "***04-105", 10},
    {"BBS\\LOG\\LOG.DAT", "***04-159", 10},
    {"BBS\\LOG\\LOG.DAT", "***04-349", 10},
    {"BBS\\LOG\\LOG.DAT", "***04-64", 10},
    {"BBS\\MAIL\\INDEX\\JA1ABC.IDX", "***03-63", 10},
    {"BBS\\MAIL\\INDEX\\JA1ABC.IDX", "***09-63", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***03-63", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***09-63", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***12-282", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***12-354", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***12-456", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***12-523", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***12-659", 10},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "***09-63", 10},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "***12-313", 10},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "***12-679", 10},
    {"BBS\\MAIL\\LOG\\JA1XYZ.LOG", "***03-63", 10},
    {"BBS\\MAIL\\LOG\\JA1XYZ.LOG", "***09-63", 10},
    {"BBS\\MAIL\\TEXT\\JA1XYZ1", "***12-158", 10},
    {"BBS\\MAIL\\TEXT\\JA1XYZ1", "***12-599", 30},
    {"BBS\\USER\\PROFIL\\JA1ABC.TMP", "***02-217", 10},
    {"BBS\\USER\\PROFIL\\JA1XYZ.TMP", "***02-217", 10},
    {"BBS\\USER\\PROFIL\\JA1XYZ.TMP", "***02-525", 10},
    {"BBS\\USER\\USER.IDX", "***02-290", 10},
    {"BBS\\USER\\USER.IDX", "***02-341", 10},
    {"BBS\\USER\\USER.IDX", "***02-375", 10},
    {"BBS\\USER\\USER.IDX", "***02-445", 10},
    {"BBS\\USER\\USER.IDX", "***02-561", 10},
    {"BBS\\USER\\USER.IDX", "***02-58", 10},
    {"BBS\\USER\\USER.IDX", "***02-610", 10},
    {"BBS\\USER\\USER.IDX", "***07-212", 10},
    {"BBS\\USER\\USER.IDX", "***07-318", 10},
    {"BBS\\USER\\USER.IDX", "***07-463", 10},
    {"BBS\\USER\\USER.IDX", "***09-63", 10},
    {"zorvik.hlp", "***18-494", 10},
};
// A record is positioned once with the code of its first field.
const Reports kSeekReports = {
    {"BBS\\BOARD\\*\\*.IDX", "***09-68", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***09-86", 10},
    {"BBS\\BOARD\\*\\*.IDX", "***09-98", 10},
    {"BBS\\LOG\\LOG.DAT", "SEEK ERROR1 ! in get_last_log()", 0},
    {"BBS\\LOG\\LOG.DAT", "SEEK ERROR_LOG !", 10},
    {"BBS\\MAIL\\INDEX\\JA1ABC.IDX", "***09-68", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "***09-68", 10},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "9 !", 10},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "***09-68", 10},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "9 !", 10},
    {"BBS\\MAIL\\LOG\\JA1XYZ.LOG", "***09-68", 10},
    {"BBS\\USER\\USER.IDX", "***09-68", 10},
    {"BBS\\USER\\USER.IDX", "***09-98", 10},
    {"BBS\\USER\\USER.IDX", "9 !", 10},
};
// A profile is put in place by renames, each of them fatal with the code of its entry;
// the rename of a deleted text to ".DLT" may fail without a report.
const Reports kRenameReports = {
    {"BBS\\USER\\PROFIL\\JA1ABC.TMP", "***02-217", 10},
    {"BBS\\USER\\PROFIL\\JA1XYZ.PFL", "***02-525", 10},
    {"BBS\\USER\\PROFIL\\JA1XYZ.TMP", "***02-217", 10},
    {"BBS\\USER\\PROFIL\\JA1XYZ.TMP", "***02-525", 10},
};

// The report the console shows from `at` on, or an empty text when it shows none.
std::string shown_report(const std::string& console, std::size_t at, std::string& object) {
    static const std::regex form(
        "^(message_file_name=[^\\n]*\\n)?\a*"
        "(\\*\\*\\*[0-9]{2}-[0-9]+|SEEK ERROR_LOG !|SEEK ERROR1 ! in get_last_log\\(\\)|"
        "[0-9:;<=>?] !|OBJECT [A-Z ]+ in [a-z_]+\\(\\) !)"
        "\\n?(index_file_name=[^\\n]*\\n|message_file_name=[^\\n]*<<<\\n|f_buff>>[^\\n]*<<\\n)?");
    std::smatch m;
    const std::string text = console.substr(at, 400);
    if (!std::regex_search(text, m, form)) return "";
    object = m[1].matched ? m[1].str() : m[3].str();
    return m[2].str();
}

std::string board_pattern(const std::string& path) {
    return std::regex_replace(path, std::regex(R"(BOARD\\[A-Z]\\(TEXT\\)?[A-Z])"), "BOARD\\*\\$1*");
}

// The path an object line names, without its label and end.
std::string object_path(const std::string& object) {
    static const std::regex line(
        "^(?:index_file_name=|message_file_name=|f_buff>>)(.*?)(?:<<<|<<)?\\n$");
    std::smatch m;
    return std::regex_match(object, m, line) ? m[1].str() : "";
}

int dumps_in(const std::string& error_txt) {
    int n = 0;
    for (std::size_t at = error_txt.find("= START ="); at != std::string::npos;
         at = error_txt.find("= START =", at + 1))
        ++n;
    return n;
}

// A failure the station has a way around: the open of an index or log that a creating
// open of the same file follows, an operator file or a profile it cannot read, the rename
// of a deleted text (it keeps its name, the record is deleted all the same).
bool has_way_around(const std::vector<FileOp>& ops, std::size_t i) {
    const FileOp& op = ops[i];
    if (op.kind == FileOp::rename)
        return op.detail.size() > 4 && op.detail.compare(op.detail.size() - 4, 4, ".DLT") == 0;
    if (op.kind != FileOp::open) return false;
    const bool next_creates = i + 1 < ops.size() && ops[i + 1].kind == FileOp::open &&
                              ops[i + 1].path == op.path && ops[i + 1].detail[0] == 'a';
    // The boards' lifetimes (zorvik.exp) are optional: without them nothing expires.
    const bool operator_file = op.path == "zorvik.def" || op.path == "zorvik.msg" ||
                               op.path == "zortnc.def" || op.path == "zorvik.exp";
    const bool profile = op.path.size() > 4 &&
                         op.path.compare(op.path.size() - 4, 4, ".PFL") == 0 && op.detail == "rb";
    return next_creates || operator_file || profile;
}

// Child processes a sweep runs at once.
constexpr int kSweepWorkers = 6;

struct Counts {
    int opens = 0, seeks = 0, renames = 0, syncs = 0, directory_syncs = 0;
};

Counts count_operations() {
    Station s;
    busy_day(s);
    EXPECT_TRUE(s.run().exited);
    Counts c;
    for (const FileOp& op : s.files.ops) {
        c.opens += op.kind == FileOp::open;
        c.seeks += op.kind == FileOp::seek;
        c.renames += op.kind == FileOp::rename;
        c.syncs += op.kind == FileOp::sync;
        c.directory_syncs += op.kind == FileOp::sync_directory;
    }
    return c;
}

enum class Fault { open, seek, rename, sync, sync_directory };

// ---------------------------------------------------------------- refused flushes
// What the caller heard after a flush the disk refused: the first of the station's texts
// for a thing stored or not stored, before the next prompt.
struct Heard {
    std::string path;  // the refused file (a directory sync: the path it was for)
    std::string told;  // "cancelled" (MSG_210), one of kStoredTexts, or "nothing"
    bool operator<(const Heard& o) const { return std::tie(path, told) < std::tie(o.path, o.told); }
};

// The texts that tell a caller something is stored: each the part of its sentence that no
// other has.
struct StoredText {
    int text;
    const char* told;
};
const StoredText kStoredTexts[] = {
    {213, "post stored"},   {231, "mail sent"}, {173, "registered"},
    {180, "entry changed"}, {194, "deleted"},
};

std::string told_after(const std::string& heard) {
    std::size_t first = std::min(heard.find(">>"), heard.find("> "));  // the next prompt
    std::string told = "nothing";
    auto earlier = [&](int text, const char* name) {
        const std::size_t at = heard.find(message_text(text));
        if (at != std::string::npos && at < first) {
            first = at;
            told = name;
        }
    };
    earlier(210, "cancelled");
    for (const StoredText& t : kStoredTexts) earlier(t.text, t.told);
    return told;
}

// Every flush of the day refused in turn: each one the caller's post, mail, registration,
// changed entry or delete depends on turns the success text into the cancelled notice; the
// others (the sent-mail log of a mail delivered, a receipt, the ".DLT" name of a deleted
// text) change nothing the caller is told. All of them go on without a restart, with the refused
// path and the reason on the console.
const std::set<Heard> kRefusedFlushes = {
    {"BBS\\BOARD\\*\\*.IDX", "cancelled"},          {"BBS\\BOARD\\*\\TEXT\\*1", "cancelled"},
    {"BBS\\BOARD\\*\\TEXT\\*2", "cancelled"},       {"BBS\\BOARD\\*\\TEXT\\*2.DLT", "deleted"},
    {"BBS\\MAIL\\INDEX\\JA1XYZ.IDX", "cancelled"},  {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "mail sent"},
    {"BBS\\MAIL\\LOG\\JA1ABC.LOG", "nothing"},      {"BBS\\MAIL\\TEXT\\JA1XYZ1", "cancelled"},
    {"BBS\\MAIL\\TEXT\\JA1XYZ1.DLT", "deleted"},    {"BBS\\USER\\PROFIL\\JA1ABC.PFL", "cancelled"},
    {"BBS\\USER\\PROFIL\\JA1ABC.TMP", "cancelled"}, {"BBS\\USER\\PROFIL\\JA1XYZ.PFL", "cancelled"},
    {"BBS\\USER\\PROFIL\\JA1XYZ.TMP", "cancelled"}, {"BBS\\USER\\USER.IDX", "cancelled"},
};

// The console line of a refused flush: the host path of the file, or of the directory.
std::string refusal_shown(const FileOp& op) {
    std::string path = std::regex_replace(op.path, std::regex(R"(\\)"), "/");
    if (op.kind == FileOp::sync_directory) path = path.substr(0, path.rfind('/'));
    return "\aFILE SYNC ERROR !\n" + path + ": Input/output error\n";
}

void run_with_refused_flush(Fault fault, int n, std::set<Heard>& seen) {
    SCOPED_TRACE(testing::Message() << (fault == Fault::sync ? "sync " : "directory sync ") << n);
    Station s;
    busy_day(s);
    if (fault == Fault::sync) s.h.tp.files.fail_sync_at(n);
    if (fault == Fault::sync_directory) s.h.tp.files.fail_sync_directory_at(n);
    test::RunEnded end = s.run();
    const FileOp::Kind kind = fault == Fault::sync ? FileOp::sync : FileOp::sync_directory;
    int of_kind = 0;
    const std::vector<FileOp>& ops = s.files.ops;
    auto failed = std::find_if(ops.begin(), ops.end(),
                               [&](const FileOp& op) { return op.kind == kind && ++of_kind == n; });
    ASSERT_NE(failed, ops.end());
    ASSERT_TRUE(failed->failed);
    const FileOp& op = *failed;
    SCOPED_TRACE(op.path);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(dumps_in(s.h.tp.files.read_file("error.txt")), 0);
    EXPECT_EQ(torn_files(s.h.tp.files), std::vector<std::string>{});
    EXPECT_EQ(s.h.tp.console.transcript.substr(op.console_at, refusal_shown(op).size()),
              refusal_shown(op));
    ASSERT_GE(op.port, 1);
    const std::string heard = s.h.caller(op.port).received().substr(op.heard_at);
    seen.insert({board_pattern(op.path), told_after(heard)});
}

// Runs the day with the n-th operation of the kind failing; returns the report it showed
// when the failure was fatal.
void run_with_failure(Fault fault, int n, std::set<Report>& seen) {
    SCOPED_TRACE(testing::Message() << (fault == Fault::open   ? "open "
                                        : fault == Fault::seek ? "seek "
                                                               : "rename ")
                                    << n);
    Station s;
    busy_day(s);
    if (fault == Fault::open) s.h.tp.files.fail_open_at(n);
    if (fault == Fault::seek) s.h.tp.files.fail_seek_at(n);
    if (fault == Fault::rename) s.h.tp.files.fail_rename_at(n);
    test::RunEnded end = s.run();
    const std::vector<FileOp>& ops = s.files.ops;
    const FileOp::Kind kind = fault == Fault::open   ? FileOp::open
                              : fault == Fault::seek ? FileOp::seek
                                                     : FileOp::rename;
    int of_kind = 0;
    auto failed = std::find_if(ops.begin(), ops.end(),
                               [&](const FileOp& op) { return op.kind == kind && ++of_kind == n; });
    ASSERT_NE(failed, ops.end());
    ASSERT_TRUE(failed->failed);
    const FileOp& op = *failed;
    SCOPED_TRACE(op.path + " " + op.detail);
    EXPECT_EQ(torn_files(s.h.tp.files), std::vector<std::string>{});
    const std::string error_txt = s.h.tp.files.read_file("error.txt");
    std::string object;
    const std::string report = shown_report(s.h.tp.console.transcript, op.console_at, object);
    if (has_way_around(ops, static_cast<std::size_t>(failed - ops.begin())) && report.empty()) {
        EXPECT_EQ(dumps_in(error_txt), 0);
        // A deleted text that could not be renamed keeps its name, nothing is lost.
        if (op.kind == FileOp::rename) {
            EXPECT_TRUE(s.h.tp.files.exists(op.path.c_str()));
        }
        if (op.path != "zorvik.def" && op.path != "zortnc.def") {
            EXPECT_TRUE(end.exited);
        }
        return;
    }
    ASSERT_FALSE(report.empty()) << "no report on the console: "
                                 << test::readable(
                                        s.h.tp.console.transcript.substr(op.console_at, 200));
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.program, "reset.com");
    EXPECT_EQ(dumps_in(error_txt), 1) << error_txt;
    EXPECT_NE(error_txt.find("=== END ==="), std::string::npos);
    if (!object.empty()) {
        EXPECT_EQ(object_path(object), op.path) << object;
    }
    const std::int64_t waited_ms = s.h.tp.clock.now_ms() - op.at_ms;
    // pause_seconds(n) returns n to n + 1 seconds later.
    int pause = static_cast<int>(waited_ms / 1000);
    if (pause % 10 == 1) --pause;
    seen.insert({board_pattern(op.path), report, pause});
}

class FailingFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { counts_ = count_operations(); }
    static Counts counts_;
};
Counts FailingFiles::counts_;

void expect_reports(const Reports& seen, const Reports& expected) {
    for (const Report& r : seen)
        EXPECT_TRUE(expected.count(r)) << "a report not in the table: " << r;
    for (const Report& r : expected) EXPECT_TRUE(seen.count(r)) << "a report never shown: " << r;
}

// The sweep runs the day once for each n from 1 to count, spread over child processes
// that run at once (the station is one program-wide state, so one run per process at a
// time); each child's failures show in its own output and fail its exit status, and the
// reports of all of them come back over a pipe, one "path TAB text TAB pause" line each.
Reports sweep(Fault fault, int count) {
    const int workers = std::max(1, std::min(count, kSweepWorkers));
    std::vector<std::pair<pid_t, int>> children;
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe for the sweep";
            break;
        }
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            Reports seen;
            std::set<Heard> heard;
            for (int n = w + 1; n <= count; n += workers) {
                if (fault == Fault::sync || fault == Fault::sync_directory)
                    run_with_refused_flush(fault, n, heard);
                else
                    run_with_failure(fault, n, seen);
            }
            std::ostringstream lines;
            for (const Heard& h : heard) seen.insert({h.path, h.told, 0});
            for (const Report& r : seen)
                lines << r.path << '\t' << r.text << '\t' << r.pause << '\n';
            const std::string text = lines.str();
            bool written =
                ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            std::fflush(stdout);
            _exit(written && !::testing::Test::HasFailure() ? 0 : 1);
        }
        ::close(fds[1]);
        children.emplace_back(pid, fds[0]);
    }
    Reports seen;
    for (const auto& [pid, fd] : children) {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        std::istringstream lines(text);
        for (std::string path, report, pause; std::getline(lines, path, '\t') &&
                                              std::getline(lines, report, '\t') &&
                                              std::getline(lines, pause);)
            seen.insert({path, report, std::atoi(pause.c_str())});
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a part of the sweep failed (see its output above)";
    }
    return seen;
}

TEST_F(FailingFiles, EveryOpenThatFailsIsReportedDumpedAndRestartedUnlessThereIsAWayAround) {
    expect_reports(sweep(Fault::open, counts_.opens), kOpenReports);
}

TEST_F(FailingFiles, EverySeekThatFailsIsReportedDumpedAndRestarted) {
    expect_reports(sweep(Fault::seek, counts_.seeks), kSeekReports);
}

TEST_F(FailingFiles, ARenameThatFailsStopsAProfileButNotADeletion) {
    expect_reports(sweep(Fault::rename, counts_.renames), kRenameReports);
}

// The caller is told of a refused flush as of a full disk, and never that it was stored.
TEST_F(FailingFiles, EveryRefusedFlushIsTheFailureOfWhatDependsOnIt) {
    Reports seen = sweep(Fault::sync, counts_.syncs);
    for (const Report& r : sweep(Fault::sync_directory, counts_.directory_syncs)) seen.insert(r);
    Reports expected;
    for (const Heard& h : kRefusedFlushes) expected.insert({h.path, h.told, 0});
    expect_reports(seen, expected);
}

// ---------------------------------------------------------------- a full disk
// The disk fills while a body is written: `room` bytes still fit when the caller starts
// typing it. Either the post or mail is stored whole, or nothing of it is: no text, no
// index record counted, the caller told it was cancelled. Room that ends inside a record
// leaves the bytes that fitted after the last whole record, which no count includes and
// the next record written puts right.
struct FullDisk {
    const char* name;
    bool mail;
    long room;
    bool stored;
};

constexpr long kBody = 18;  // "line one\n" and "line two\n"

const FullDisk kFullDisks[] = {
    {"PostNothingFits", false, 0, false},
    {"PostHalfALine", false, 5, false},
    {"PostBodyButNoRecord", false, kBody, false},
    {"PostBodyAndHalfARecord", false, kBody + 100, false},
    {"PostEverything", false, kBody + 256, true},
    {"MailNothingFits", true, 0, false},
    {"MailHalfALine", true, 5, false},
    {"MailBodyButNoRecord", true, kBody, false},
    {"MailBodyAndHalfARecord", true, kBody + 100, false},
    {"MailDeliveredWithoutTheSendersLog", true, kBody + 256, true},
    {"MailEverything", true, kBody + 512, true},
};

void PrintTo(const FullDisk& c, std::ostream* os) {
    *os << c.name;
}

class FullDiskWhileWriting : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FullDiskWhileWriting, ThePostIsStoredWholeOrNotAtAll) {
    const FullDisk& c = GetParam();
    Station s;
    test::TestFiles& files = s.h.tp.files;
    const std::string index = c.mail ? "BBS/MAIL/INDEX/JA1XYZ.IDX" : "BBS/BOARD/B/B.IDX";
    const std::string text = c.mail ? "BBS/MAIL/TEXT/JA1XYZ1" : "BBS/BOARD/B/TEXT/B1";
    std::size_t index_after_failure = 0;
    auto fill = [&files, &c] { files.fill_disk_after(c.room); };
    auto free = [&files, &index, &index_after_failure] {
        index_after_failure = files.read_file(index).size();
        files.fill_disk_after(-1);
    };
    std::vector<Typed> lines = {{"YAMADA TARO"}, {"TOKYO CHIYODA-KU 1-1"}, {"profile"}, {"."}};
    std::vector<Typed> entry = {{"Subject"}, {"line one", nullptr, fill}, {"line two"}, {"."}};
    if (c.mail) {
        lines.push_back({"SP JA1XYZ"});
        entry.push_back({"Y"});
    } else {
        lines.push_back({"W"});
    }
    lines.insert(lines.end(), entry.begin(), entry.end());
    // Once there is room again the next one lands whole where the lost one would have.
    lines.push_back({c.mail ? "SP JA1XYZ" : "W", nullptr, free});
    lines.insert(lines.end(), {{"Again"}, {"second body"}, {"."}});
    if (c.mail) lines.push_back({"Y"});
    lines.push_back(kQuit);
    s.play({2, "JA1ABC", lines});
    ASSERT_TRUE(s.run().exited);

    EXPECT_EQ(index_after_failure / 256, c.stored ? 1u : 0u);
    const std::string stored = files.read_file(index);
    ASSERT_EQ(stored.size(), c.stored ? 512u : 256u);
    const std::string first_text = files.read_file(text);
    if (c.stored) {
        EXPECT_EQ(first_text, "line one\r\nline two\r\n");
        EXPECT_EQ(field(record(stored, 1), c.mail ? 18 : 29, 40), "Subject");
    } else {
        EXPECT_EQ(first_text, "second body\r\n");
        EXPECT_EQ(field(record(stored, 1), c.mail ? 18 : 29, 40), "Again");
        EXPECT_NE(s.h.tp.console.transcript.find("FILE WRITE ERROR !"), std::string::npos);
    }
    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskWhileWriting, ::testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::faults

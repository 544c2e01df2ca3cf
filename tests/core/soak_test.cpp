// A long run: a thousand visits of mixed commands through the whole station on the virtual
// clock (registrations, posts, reads, lists, mail with receipts and deletions, searches,
// the access log, macros, help, the user area, callers who leave without Q). Afterwards
// every index file holds whole, well-formed records, LOG.DAT holds one line per visit with
// consecutive serial numbers, the station holds no more files open than after the first
// visit on each port, and its heap does not grow over the second half of the run.
//
// ZORVIK_SOAK_SESSIONS sets the number of visits (default 1000).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "core/fault_support.hpp"
#include "emulator/emulator.hpp"
#include "station/station.hpp"
#include "support/quiet_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik::faults {
namespace {

namespace fs = std::filesystem;
namespace sim = emulator;

// The callers think longer than the longest pause inside a visit, so no line is typed into
// a wait; one who leaves without Q goes once the station has waited that long for a line.
constexpr int kThinkTicks = 250;
constexpr int kLeaveAfter = 300;

// The heap is looked at every kHeapStep visits over the second half of the run; none of
// those looks may find more than kHeapBound bytes above the first. The allocator's own
// bookkeeping moves by a few hundred bytes to a couple of KB between two looks (the
// test's own strings come and go beside the station's), while a station that kept as
// little as 16 bytes a visit would grow by 8 KB over 500 visits.
constexpr int kHeapStep = 50;
constexpr std::size_t kHeapBound = 6 * 1024;

int soak_sessions() {
    const char* n = std::getenv("ZORVIK_SOAK_SESSIONS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator serves every allocation, and glibc's counts stand still; its
// own count is the heap in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A small deterministic source of choices.
class Choices {
  public:
    explicit Choices(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    int below(int n) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<std::uint32_t>(n));
    }

  private:
    std::uint32_t state_;
};

constexpr int kCallers = 24;

std::string call_of(int i) {
    return std::string("JA1SA") + static_cast<char>('A' + i);
}

class Soak {
  public:
    explicit Soak(int sessions) : sessions_(sessions) {
        for (int p = 0; p < platform::kChannels; ++p) {
            auto caller = std::make_unique<test::QuietCaller>(kThinkTicks);
            callers_[p] = caller.get();
            tncs_[p] = std::make_unique<sim::SimTnc>(p + 1, std::move(caller), sim::SimOptions{});
            tp.door.channels[p] = tncs_[p].get();
        }
        tp.install();
        init_station(tp.files.root().c_str());
        tp.console = test::CaptureConsole{};
        reset_station_state();
        // The next visit starts whenever the station next looks up: no call of its own.
        tp.idler.hooks_keep_pace = false;
        tp.idler.hooks.push_back([this] { step(); });
    }

    test::RunEnded run() {
        try {
            run_station();
        } catch (const test::RunEnded& end) {
            return end;
        }
    }

    test::TestPlatform tp;
    int open_files_after_first = -1, open_files_at_end = -1;
    int heap_from_visit = 0;        // the visit after which the heap was first looked at
    std::vector<std::size_t> heap;  // what it held at each look, the first and the end included
    int left_without_quit = 0;

  private:
    bool standing_by() const {
        for (int p = 0; p < platform::kChannels; ++p) {
            if (!port_enabled(p)) continue;
            const sim::SimTnc& t = *tncs_[p];
            if (t.linked() || t.parameter("CONOK") != "ON" || t.parameter("CMSGDISC") != "OFF")
                return false;
        }
        return true;
    }

    // The test console's copy of the traffic and of the boxes drawn goes, and so do the
    // messages told to the service manager, so the heap holds only what the station and
    // the platform keep.
    void forget_the_screen() {
        tp.console.transcript.clear();
        tp.console.transcript.shrink_to_fit();
        tp.console.boxes.clear();
        tp.console.boxes.shrink_to_fit();
        tp.notifier.messages.clear();
        tp.notifier.messages.shrink_to_fit();
    }

    void checkpoint(int& open_files) {
        forget_the_screen();
        open_files = tp.files.open_files();
    }

    // From the middle of the run on, every kHeapStep visits and at its end.
    void look_at_the_heap() {
        heap_from_visit = std::max(platform::kChannels, sessions_ / 2);
        if (done_ < heap_from_visit) return;
        if ((done_ - heap_from_visit) % kHeapStep != 0 && done_ != sessions_) return;
        forget_the_screen();
        heap.push_back(heap_in_use());
    }

    void step() {
        if (in_visit_) {
            if (callers_[port_]->linked() || !standing_by()) return;
            in_visit_ = false;
            ++done_;
            forget_the_screen();
            // A simulated TNC keeps the ready broadcast of another port's session in a
            // buffer of its own: after one session on every port each holds what it ever
            // will, and from there on nothing may grow.
            if (done_ == platform::kChannels) checkpoint(open_files_after_first);
            look_at_the_heap();
        }
        if (!standing_by() || esc_pressed_) return;
        if (done_ == sessions_) {
            checkpoint(open_files_at_end);
            esc_pressed_ = true;
            tp.console.keys.push_back(platform::kKeyEsc);
            return;
        }
        start_visit();
    }

    void start_visit() {
        Choices choose(static_cast<std::uint32_t>(done_));
        const int who = done_ % kCallers;
        const std::string call = call_of(who);
        std::deque<std::string> lines;
        if (!registered_[who]) {
            lines = {"SOAK CALLER " + call, "TOKYO SOAK-KU " + call, "soak profile", "."};
            registered_[who] = true;
        } else if (macro_[who]) {
            lines.push_back(choose.below(2) ? "Y" : "N");
        }
        const int commands = 2 + choose.below(4);
        for (int i = 0; i < commands; ++i) add_command(choose, who, lines);
        const bool leave = done_ % 50 == 49;
        left_without_quit += leave;
        if (!leave) lines.push_back("Q");
        port_ = done_ % platform::kChannels;
        in_visit_ = true;
        callers_[port_]->connect(call, std::move(lines), leave ? kLeaveAfter : 0);
    }

    // The first live mail of the caller's mailbox, or 0.
    int first_live_mail(const std::string& call) {
        const std::string index = tp.files.read_file("BBS/MAIL/INDEX/" + call + ".IDX");
        for (std::size_t at = 0, n = 1; at + 256 <= index.size(); at += 256, ++n)
            if (index[at] == '1') return static_cast<int>(n);
        return 0;
    }

    void add_command(Choices& choose, int who, std::deque<std::string>& lines) {
        const std::string n = std::to_string(done_);
        const std::string other = call_of((who + 1 + choose.below(kCallers - 1)) % kCallers);
        switch (choose.below(14)) {
            case 0:
            case 1:
                lines.insert(lines.end(), {"W", "Soak " + n, "body of " + n, "second line", "."});
                break;
            case 2:
                lines.insert(lines.end(), {"R " + std::to_string(1 + choose.below(20)), "R 1,3"});
                break;
            case 3:
                lines.insert(lines.end(), {"F 5", "F 1,4", "FA", ".."});
                break;
            case 4:
                lines.insert(lines.end(), {"RN", "FN", ".."});
                break;
            case 5:
                lines.insert(lines.end(), {"SP " + other, "Mail " + n, "mail body " + n, ".",
                                           choose.below(5) ? "Y" : "N"});
                break;
            case 6:
                lines.insert(lines.end(), {"M", "RN", "FA", "..", "CK", "MR 1", "B"});
                break;
            case 7:
                if (int k = first_live_mail(call_of(who)))
                    lines.insert(lines.end(), {"M", "K " + std::to_string(k), "y", "B"});
                break;
            case 8:
                lines.insert(lines.end(), {"FT Soak", "L 5"});
                break;
            case 9:
                lines.insert(lines.end(), {"U", "F 3", "R 1", "FC JA1SA", "B"});
                break;
            case 10:
                lines.insert(lines.end(), {"AT", "F 2"});
                macro_[who] = true;
                break;
            case 11:
                lines.insert(lines.end(), {"FX", "D", "W", "Digital " + n, "text", ".", "B"});
                break;
            case 12:
                lines.push_back("RX");
                break;
            default:
                lines.push_back("H");
                break;
        }
    }

    int sessions_;
    std::unique_ptr<sim::SimTnc> tncs_[platform::kChannels];
    test::QuietCaller* callers_[platform::kChannels] = {};
    bool registered_[kCallers] = {};
    bool macro_[kCallers] = {};
    int done_ = 0;
    int port_ = 0;
    bool in_visit_ = false;
    bool esc_pressed_ = false;
};

// ---------------------------------------------------------------- well-formed records
struct FieldRule {
    int offset, width;
    const char* pattern;  // the text of the field, up to its first zero byte
};

const char* const kDate = R"(\d\d/\d\d/\d\d)";
const char* const kTime = R"(\d\d:\d\d:\d\d)";
const char* const kCall = R"([A-Z0-9-]{1,6})";
const char* const kNumber = R"(\d{1,6})";
const char* const kCount = R"( {0,3}\d{1,4})";
const char* const kText = R"([^\x00-\x1f]*)";

const std::vector<FieldRule> kUserRecord = {
    {0, 1, "[01]"},         {1, 6, kNumber},   {7, 8, kDate},    {15, 10, kCall},
    {25, 30, kText},        {55, 50, kText},   {105, 8, kDate},  {113, 8, kTime},
    {121, 5, R"(\d{1,5})"}, {126, 1, "[YN]?"}, {127, 50, kText},
};
const std::vector<FieldRule> kBoardRecord = {
    {0, 1, "[01]"},  {1, 6, kNumber},  {7, 8, kDate}, {15, 8, kTime},  {23, 6, kCall},
    {29, 40, kText}, {69, 6, kNumber}, {75, 5, "1"},  {80, 4, kCount},
};
const std::vector<FieldRule> kMailRecord = {
    {0, 1, "[01]"},   {1, 3, R"(\d{1,3})"}, {4, 8, kDate},  {12, 6, kCall}, {18, 40, kText},
    {58, 6, kNumber}, {64, 4, kCount},      {68, 8, kTime}, {76, 5, "1"},
};
const std::vector<FieldRule> kSentRecord = {
    {0, 1, "[01]"},  {1, 8, kDate},    {9, 8, kTime},   {17, 6, kCall},
    {23, 40, kText}, {63, 6, kNumber}, {69, 4, kCount},
};

// A rule's pattern, compiled once: the files hold thousands of records.
const std::regex& compiled(const char* pattern) {
    static std::map<const char*, std::regex> patterns;
    auto found = patterns.find(pattern);
    if (found == patterns.end()) found = patterns.emplace(pattern, std::regex(pattern)).first;
    return found->second;
}

// The problems of one index file: a torn end, or a field that breaks its rule.
void expect_well_formed(const std::string& name, const std::string& bytes,
                        const std::vector<FieldRule>& rules) {
    ASSERT_EQ(bytes.size() % 256, 0u) << name;
    for (std::size_t at = 0; at < bytes.size(); at += 256) {
        const std::string rec = bytes.substr(at, 256);
        for (const FieldRule& rule : rules) {
            const std::string f = field(rec, rule.offset, rule.width);
            EXPECT_TRUE(std::regex_match(f, compiled(rule.pattern)))
                << name << " record " << at / 256 + 1 << " at " << rule.offset << ": \""
                << test::readable(f) << "\"";
        }
    }
}

// A receipt is either the moment of reading or the "not read yet" mark.
void expect_receipts(const std::string& name, const std::string& bytes) {
    const std::string unread_date = test::sjis(u8"★まだ未");
    const std::string unread_time = test::sjis(u8"読出です");
    for (std::size_t at = 0; at + 256 <= bytes.size(); at += 256) {
        const std::string rec = bytes.substr(at, 256);
        const std::string date = field(rec, 73, 8), time = field(rec, 81, 8);
        const bool unread = date == unread_date && time == unread_time;
        const bool read =
            std::regex_match(date, compiled(kDate)) && std::regex_match(time, compiled(kTime));
        EXPECT_TRUE(unread || read) << name << " record " << at / 256 + 1;
    }
}

TEST(Soak, AThousandVisitsLeaveWholeFilesAConsecutiveLogAndNoGrowth) {
    const int sessions = soak_sessions();
    ASSERT_GE(sessions, platform::kChannels);
    Soak soak(sessions);
    test::RunEnded end = soak.run();
    ASSERT_TRUE(end.exited) << end.program << " " << end.status;
    test::TestFiles& files = soak.tp.files;

    std::vector<std::string> log = access_log_lines(files);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(sessions));
    const std::string log_bytes = files.read_file("BBS/LOG/LOG.DAT");
    ASSERT_EQ(log_bytes.size(), static_cast<std::size_t>(sessions) * 80);
    int disconnected = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log_serial(log[i]), static_cast<long>(i + 1));
        EXPECT_EQ(log_bytes.substr(i * 80 + 78, 2), "\r\n");
        disconnected += log_end_reason(log[i]) == "DISCONNECTED";
    }
    EXPECT_EQ(disconnected, soak.left_without_quit);

    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
    const fs::path root = files.root();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), root).string();
        const std::string bytes = files.read_file(rel);
        if (rel == "BBS/USER/USER.IDX") {
            expect_well_formed(rel, bytes, kUserRecord);
        } else if (rel.rfind("BBS/MAIL/INDEX/", 0) == 0) {
            expect_well_formed(rel, bytes, kMailRecord);
        } else if (rel.rfind("BBS/MAIL/LOG/", 0) == 0) {
            expect_well_formed(rel, bytes, kSentRecord);
            expect_receipts(rel, bytes);
        } else if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".IDX") == 0) {
            expect_well_formed(rel, bytes, kBoardRecord);
        }
    }
    EXPECT_EQ(files.read_file("BBS/USER/USER.IDX").size(),
              static_cast<std::size_t>(std::min(sessions, kCallers)) * 256);
    EXPECT_FALSE(files.has_file("error.txt"));
    // The visits did what they were meant to: posts on two boards, mail read with its
    // receipt and deleted, macros run.
    const std::size_t posts = files.read_file("BBS/BOARD/B/B.IDX").size() / 256;
    EXPECT_GT(posts, static_cast<std::size_t>(sessions) / 10);
    EXPECT_GT(files.read_file("BBS/BOARD/D/D.IDX").size(), 0u);
    int receipts = 0, deleted_mail = 0;
    for (const auto& entry : fs::directory_iterator(root / "BBS/MAIL/LOG")) {
        const std::string log_file = files.read_file(fs::relative(entry.path(), root).string());
        for (std::size_t at = 0; at + 256 <= log_file.size(); at += 256)
            receipts += std::regex_match(field(log_file.substr(at, 256), 73, 8), compiled(kDate));
    }
    for (const auto& entry : fs::directory_iterator(root / "BBS/MAIL/INDEX")) {
        const std::string box = files.read_file(fs::relative(entry.path(), root).string());
        for (std::size_t at = 0; at + 256 <= box.size(); at += 256) deleted_mail += box[at] == '0';
    }
    EXPECT_GT(receipts, 0);
    EXPECT_GT(deleted_mail, 0);

    EXPECT_EQ(soak.open_files_after_first, 0);
    EXPECT_EQ(soak.open_files_at_end, soak.open_files_after_first);
    // No growth: every look at the heap over the second half stays within the bound of
    // the first one.
    ASSERT_GE(soak.heap.size(), 2u);
    const std::size_t first = soak.heap.front();
    for (std::size_t i = 0; i < soak.heap.size(); ++i)
        EXPECT_LE(soak.heap[i], first + kHeapBound)
            << "look " << i << " after visit " << soak.heap_from_visit + int(i) * kHeapStep
            << " of " << sessions << ": " << soak.heap[i] << " bytes against " << first;
}

}  // namespace
}  // namespace zorvik::faults

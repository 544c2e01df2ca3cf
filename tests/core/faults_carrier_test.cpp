// A caller whose link drops: at every line the station reads from a caller in the course
// of a visit (the pass numbers, the last-access question, the registration, the macro
// offer, each command, subjects, bodies, answers, page prompts, the addressee, the
// restricted-read screen) the caller is gone instead of typing. The session must end with
// "DISCONNECTED", leave the user record and LOG.DAT consistent and no half-stored post,
// and the station must close and reopen the TNCs and stand by again.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include "config/config.hpp"
#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

constexpr int kNever = INT_MAX;

struct DropScenario {
    const char* name;
    std::function<void(Station&)> before;  // earlier visits and files, played whole
    Visit visit;                           // the visit whose link drops
    int logged_from;                       // from this line on the visit ends in a LOG.DAT line
    int accepted_from;    // from this line on the caller had a session (the ports close)
    int registered_from;  // from this line on the caller has a user record
    // The line the restricted-read logoff waits for: the station has ended the visit
    // already, and a drop there ends it as the logoff does (NORMAL END, access stamped).
    int logoff_line = -1;
};

void PrintTo(const DropScenario& sc, std::ostream* os) {
    *os << sc.name;
}

void known_caller(Station& s) {
    Visit first = registration("JA1ABC", 2);
    first.lines.insert(first.lines.end() - 1, {{"AT"}, {"FN"}});
    s.h.set_definition(29, "Y");
    s.play(first);
    s.pass_seconds(200);
}

void known_caller_and_bulletins(Station& s) {
    seed_posts(s.h.tp.files, "BBS/BOARD/B", 'B', 25, "JA1XYZ");
    seed_posts(s.h.tp.files, "BBS/BOARD/P", 'P', 1, "JA1XYZ");
    s.play(registration("JA1ABC", 2));
    s.pass_seconds(200);
}

const DropScenario kScenarios[] = {
    {"NewCallerRegisters", [](Station&) {}, registration("JA1ABC", 2), 4, 0, 4},
    {"KnownCallerWorks",
     known_caller,
     {2,
      "JA1ABC",
      {{"Y"},
       {"W"},
       {"Test subject"},
       {"body line one"},
       {"."},
       {"SP JA1XYZ"},
       {"Mail"},
       {"mail body"},
       {"."},
       {"Y"},
       {"B"},
       {"K 1"},
       {"y"},
       {"U"},
       {"W"},
       {"SATO JIRO"},
       {"NAGOYA NAKA-KU 3-3"},
       {"new profile"},
       {"."},
       {"B"},
       {"AT"},
       {"RN"},
       kQuit}},
     0,
     0,
     0},
    {"KnownCallerPagesWritesMailAndReadsARestrictedBoard",
     known_caller_and_bulletins,
     {2,
      "JA1ABC",
      {{"FA"},
       {""},
       {"M"},
       {"W"},
       {"JA1XYZ"},
       {"Subject"},
       {"b"},
       {"."},
       {"N"},
       {"P"},
       {"R 1"},
       {""}}},
     0,
     0,
     0,
     11},
    {"Sysop",
     [](Station&) {},
     {1, "JA1ZRV", {{"", sysop_pass_number_now}, {""}, {"B"}, kQuit}},
     kNever,
     1,
     kNever},
    {"PassCall",
     [](Station& s) {
         s.h.set_definition(7, "JA1PAS");
         s.h.set_definition(9, "4321");
     },
     {3, "JA1PAS", {{"4321"}, {"YAMADA TARO"}, {"OSAKA KITA-KU 2-2"}, {"pass"}, {"."}, kQuit}},
     5,
     0,
     5},
};

int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

int count_of(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(line, 0) == 0;
    return n;
}

int last_index(const std::vector<std::string>& lines, const std::string& line) {
    int last = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(line, 0) == 0) last = static_cast<int>(i);
    return last;
}

// What the station held just before the visit whose link drops.
struct Before {
    std::size_t log_lines = 0;
    std::string user_index;
    int disconnected = 0;
    int closed[platform::kChannels] = {};
};

std::string user_of(const std::string& index, const std::string& call) {
    for (int n = 1;; ++n) {
        std::string rec = record(index, n);
        if (rec.empty()) return "";
        if (field(rec, 15, 10) == call) return rec;
    }
}

// The caller's record after the visit: the same registration, one visit more when the
// visit was logged, the last access of before (a dropped link does not stamp it), and the
// name and address either as they were or both as newly entered.
void expect_user_record(const std::string& before, const std::string& after, bool logged,
                        bool stamped) {
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(field(after, 0, 1), "1");
    EXPECT_EQ(field(after, 7, 8), field(before, 7, 8));
    const int visits_before = std::stoi("0" + field(before, 121, 5));
    EXPECT_EQ(std::stoi("0" + field(after, 121, 5)), visits_before + (logged ? 1 : 0));
    if (!stamped) {
        EXPECT_EQ(field(after, 105, 8), field(before, 105, 8));
        EXPECT_EQ(field(after, 113, 8), field(before, 113, 8));
    }
    const bool renamed = field(after, 25, 30) != field(before, 25, 30);
    EXPECT_EQ(renamed, field(after, 55, 50) != field(before, 55, 50));
}

// Every text on a board belongs to one of its records; a text without its record would be
// half of a post.
void expect_texts_have_records(const test::TestFiles& files, const std::string& dir,
                               const std::string& index, const std::string& stem) {
    const std::size_t records = files.read_file(index).size() / 256;
    for (const std::string& name : files_under(files, dir)) {
        ASSERT_EQ(name.rfind(stem, 0), 0u) << name;
        std::string number = name.substr(stem.size());
        number = number.substr(0, number.find('.'));
        EXPECT_LE(std::stoul(number), records) << dir << "/" << name;
    }
}

void expect_consistent_after_drop(const DropScenario& sc, int k, Station& s, const Before& b,
                                  const test::RunEnded& end) {
    EXPECT_TRUE(end.exited) << "the station stands by again; the run ended with " << end.program
                            << " " << end.status;
    const test::TestFiles& files = s.h.tp.files;
    EXPECT_GE(count_of(s.h.tp.console.transcript, "[DISCONNECTED]"), b.disconnected + 1);

    const bool logged = k >= sc.logged_from;
    const bool logged_off = k == sc.logoff_line;
    std::vector<std::string> log = access_log_lines(files);
    ASSERT_EQ(log.size(), b.log_lines + (logged ? 1 : 0));
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log_serial(log[i]), long(i + 1));
    if (logged) {
        EXPECT_EQ(log.back().substr(52, 6), (sc.visit.call + "      ").substr(0, 6));
        EXPECT_EQ(log_end_reason(log.back()), logged_off ? "NORMAL END  " : "DISCONNECTED");
    }

    const std::string index = files.read_file("BBS/USER/USER.IDX");
    const std::string before = user_of(b.user_index, sc.visit.call);
    const std::string after = user_of(index, sc.visit.call);
    if (!before.empty())
        expect_user_record(before, after, logged, logged_off);
    else
        EXPECT_EQ(!after.empty(), k >= sc.registered_from);

    const bool accepted = k >= sc.accepted_from;
    for (int p = 1; p <= platform::kChannels; ++p) {
        std::vector<std::string> commands = tnc_commands(s.h, p);
        EXPECT_EQ(count_of(commands, "CONOK OFF"), b.closed[p - 1] + (accepted ? 1 : 0)) << p;
        EXPECT_GT(last_index(commands, "CONOK ON"), last_index(commands, "CONOK OFF")) << p;
    }

    EXPECT_EQ(torn_files(files), std::vector<std::string>{});
    for (const std::string& name : files_under(files, "BBS/USER/PROFIL"))
        EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
    expect_texts_have_records(files, "BBS/BOARD/B/TEXT", "BBS/BOARD/B/B.IDX", "B");
    expect_texts_have_records(files, "BBS/MAIL/TEXT", "BBS/MAIL/INDEX/JA1XYZ.IDX", "JA1XYZ");
}

class DroppedCarrier : public ::testing::TestWithParam<DropScenario> {};

TEST_P(DroppedCarrier, AtEveryLineTheSessionEndsConsistently) {
    const DropScenario& sc = GetParam();
    {
        Station s;
        sc.before(s);
        s.play(sc.visit);
        ASSERT_TRUE(s.run().exited) << "the visit runs to its end when the link holds";
    }
    for (std::size_t k = 0; k < sc.visit.lines.size(); ++k) {
        SCOPED_TRACE(testing::Message() << sc.name << ": the link drops at line " << k << " ("
                                        << sc.visit.lines[k].text << ")");
        Station s;
        sc.before(s);
        Before b;
        s.h.then([&] {
            b.log_lines = access_log_lines(s.h.tp.files).size();
            b.user_index = s.h.tp.files.read_file("BBS/USER/USER.IDX");
            b.disconnected = count_of(s.h.tp.console.transcript, "[DISCONNECTED]");
            for (int p = 0; p < platform::kChannels; ++p)
                b.closed[p] = count_of(tnc_commands(s.h, p + 1), "CONOK OFF");
            return true;
        });
        s.play(sc.visit, static_cast<int>(k));
        test::RunEnded end = s.run();
        expect_consistent_after_drop(sc, static_cast<int>(k), s, b, end);
    }
}

INSTANTIATE_TEST_SUITE_P(Visits, DroppedCarrier, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::faults

namespace zorvik::faults {
namespace {

// A caller whose link drops once the banner has begun, before any line is read: no visit
// happened. No opening notices, no command cycle, no LOG.DAT line and no change to the
// user record; the closing screen still goes out and the ports close and open as after
// every session.
TEST(CarrierBeforeTheCommandLoop, ACallerGoneDuringTheBannerHasNoVisit) {
    Station s;
    s.play(registration("JA1ABC", 2));
    s.pass_seconds(200);
    std::string user_before;
    std::size_t log_before = 0;
    int closed_before = 0;
    s.h.then([&] {
        user_before = s.h.tp.files.read_file("BBS/USER/USER.IDX");
        log_before = access_log_lines(s.h.tp.files).size();
        closed_before = count_of(tnc_commands(s.h, 2), "CONOK OFF");
        return true;
    });
    // The first colour the station sends in converse mode is the banner's.
    s.h.then([&s] {
        s.probes[1]->drop_carrier_when_sent("\x1b[");
        return true;
    });
    s.h.connect(2, "JA1ABC");
    s.h.wait_gone(2);
    s.h.wait_standing_by();
    ASSERT_TRUE(s.run().exited);

    EXPECT_EQ(access_log_lines(s.h.tp.files).size(), log_before);
    EXPECT_EQ(s.h.tp.files.read_file("BBS/USER/USER.IDX"), user_before);
    EXPECT_EQ(count_of(tnc_commands(s.h, 2), "CONOK OFF"), closed_before + 1);
    const std::string& console = s.h.tp.console.transcript;
    const std::size_t last_visit = console.rfind("CONNECTED TO JA1ABC");
    ASSERT_NE(last_visit, std::string::npos);
    const std::string visit = console.substr(last_visit);
    EXPECT_EQ(visit.find(message_text(33)), std::string::npos);   // no opening notices
    EXPECT_NE(visit.find(message_text(153)), std::string::npos);  // the closing summary
}

}  // namespace
}  // namespace zorvik::faults

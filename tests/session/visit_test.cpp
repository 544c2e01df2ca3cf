// Whole visits through the main loop on the simulated TNC and the sample station: the
// greeting, boards and menu levels, the notices, the two time limits and the goodbye.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "support/station_harness.hpp"

namespace zorvik::session_test {
namespace {

using test::StationHarness;

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// The search goes on one character after each hit, so overlapping hits count separately: "aa"
// occurs twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The sysop's own relay station: no registration, the bare prompt.
class VisitTest : public ::testing::Test {
  protected:
    // The calling station equals setting 3, which makes it the sysop's SSID and brings the
    // last-access question that greeted() answers.
    VisitTest() { h.set_definition(3, "JA1ZZZ-1"); }
    // Only queues steps; nothing happens until run(). The empty line answers the last-access
    // question, and further steps can be chained on.
    StationHarness& greeted() {
        return h.wait_standing_by()
            .connect(1, "JA1ZZZ-1")
            .wait_for(1, "(YY/MM/DD HH:MM:SS)")
            .type(1, "");
    }
    // The condition reads the simulated clock anew at each check, in absolute milliseconds, not
    // counted from the previous step.
    StationHarness::Step until_second(std::int64_t s) {
        return [this, s] { return h.tp.clock.now_ms() >= s * 1000; };
    }
    std::string seen() { return h.caller(1).received(); }
    StationHarness h;
};

TEST_F(VisitTest, ACallerIsGreetedMovesAroundAndLeavesWithQ) {
    greeted()
        .wait_for(1, ">>")
        .type(1, "D")
        .type(1, "2")
        .type(1, "M")
        .type(1, "1")
        .type(1, "U")
        .type(1, "9")
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by();
    // The script ends with the station standing by again, so run() covers the goodbye and the
    // clean-up after the caller has gone.
    test::RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    const std::string out = seen();
    EXPECT_TRUE(has(out, "ＪＡ１ＺＺＺ")) << test::readable(out);
    EXPECT_TRUE(has(out, std::string(setting(12)) + ">>"));              // bare prompt on D
    EXPECT_TRUE(has(out, std::string(setting(12)) + message_text(28)));  // short menu
    EXPECT_TRUE(has(out, message_text(30)));                             // mail notice
    EXPECT_TRUE(has(out, message_text(21) + std::string("郵便") + message_text(22)));  // full
    EXPECT_TRUE(has(out, message_text(31)));         // user notice
    EXPECT_EQ(count_of(out, message_text(126)), 1);  // 9
    EXPECT_TRUE(has(out, message_text(153)));        // goodbye
    EXPECT_TRUE(has(out, message_text(162)));
}

TEST_F(VisitTest, ASilentCallerIsEndedByTheHoldTime) {
    // After the first prompt the caller types nothing more, which leaves the hold time as the one
    // thing that can end the visit.
    greeted().wait_for(1, ">>").wait_gone(1).wait_standing_by();
    // Taken before run(), while the script is still only queued, so the difference also includes
    // the connection and greeting. The upper bound leaves 100 seconds for these.
    const std::int64_t start = h.tp.clock.now_ms();
    test::RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    const std::string out = seen();
    EXPECT_EQ(count_of(out, message_text(126)), 1) << test::readable(out);
    EXPECT_TRUE(has(out, message_text(153)));
    EXPECT_GT(h.tp.clock.now_ms() - start, 300'000);
    EXPECT_LT(h.tp.clock.now_ms() - start, 400'000);
}

TEST_F(VisitTest, AVisitLongerThanTheAccessTimeEndsAtTheNextPrompt) {
    greeted().wait_for(1, ">>");
    // Eight commands arrive 250 seconds apart, less than the 300 seconds of silence allowed. The
    // hold time therefore never runs out, and the access time must end the visit.
    for (std::int64_t s = 250; s <= 2000; s += 250) h.then(until_second(s)).type(1, "D");
    h.wait_gone(1).wait_standing_by();
    test::RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    const std::string out = seen();
    EXPECT_EQ(count_of(out, message_text(235)), 1) << test::readable(out);
    // Text 126 is what the silent caller got in the test above; its absence shows which limit
    // acted.
    EXPECT_EQ(count_of(out, message_text(126)), 0);
    EXPECT_TRUE(has(out, message_text(153)));
    EXPECT_GT(h.tp.clock.now_ms(), 1800'000);
}

}  // namespace
}  // namespace zorvik::session_test

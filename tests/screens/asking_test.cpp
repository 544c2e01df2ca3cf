// Asking the caller: what each way of reading an answer sends, shows on the console and
// makes of a caller who left or whose visit ran out of time, byte for byte.
#include <string>

#include "core/core.hpp"
#include "screens/screens.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

enum class Meanwhile { answers, leaves, runs_out_of_time };

struct AskingCase {
    const char* name;
    Asking how;
    Meanwhile meanwhile;
    std::string sent;     // to the caller
    std::string console;  // the console's transcript (not looked at once the time is up)
    Answered answered;
};

std::string asking_name(const ::testing::TestParamInfo<AskingCase>& info) {
    return info.param.name;
}

class AskingTest : public SessionTest, public ::testing::WithParamInterface<AskingCase> {
  protected:
    void meanwhile(Meanwhile what) {
        switch (what) {
            case Meanwhile::answers:
                caller_types("abc");
                break;
            case Meanwhile::leaves:
                platform.channel[0].feed("ab");
                platform.channel[0].set_carrier(false);
                break;
            case Meanwhile::runs_out_of_time:
                clock_state.session_start_time = now_seconds() - 1801;
                caller_types("abc");
                break;
        }
    }
};

TEST_P(AskingTest, EachWayOfAskingEndsEchoesAndTimesTheAnswerItsOwnWay) {
    const AskingCase& c = GetParam();
    traffic.line_buffer = "an older line\n";
    meanwhile(c.meanwhile);
    platform.console.transcript.clear();
    EXPECT_EQ(read_answer(c.how), c.answered);
    EXPECT_EQ(sent(), c.sent);
    if (c.answered != Answered::time_up) {
        EXPECT_EQ(platform.console.transcript, c.console);
    }
    EXPECT_STREQ(traffic.line_buffer, c.meanwhile == Meanwhile::leaves ? "ab" : "abc\n");
}

const std::string kTimeUp = line("\033[5m\033[31m<235>\033[m") + blank;

INSTANTIATE_TEST_SUITE_P(
    Ways, AskingTest,
    ::testing::Values(
        AskingCase{"HiddenAndUntimed", {}, Meanwhile::answers, "", "", Answered::given},
        AskingCase{"TypedWithItsCr",
                   {.echo = Echo::typed, .end = AnswerEnd::cr},
                   Meanwhile::answers,
                   "\r",
                   "abc\n",
                   Answered::given},
        AskingCase{"SpacedWithItsCr",
                   {.echo = Echo::spaced, .end = AnswerEnd::cr},
                   Meanwhile::answers,
                   "\r",
                   "abc\n\n",
                   Answered::given},
        AskingCase{"ABlankLineAfterIt",
                   {.end = AnswerEnd::blank_line},
                   Meanwhile::answers,
                   "\r",
                   "\n",
                   Answered::given},
        // What arrived before the link dropped is still shown, and the untimed answer stands.
        AskingCase{"UntimedAfterTheCallerLeft",
                   {.echo = Echo::typed, .end = AnswerEnd::cr},
                   Meanwhile::leaves,
                   "\r",
                   "ab",
                   Answered::given},
        AskingCase{"ALineAfterTheCallerLeft",
                   {.echo = Echo::line, .timing = Timing::link},
                   Meanwhile::leaves,
                   "",
                   "ab\n",
                   Answered::gone},
        AskingCase{"NothingOnceTheCallerLeft",
                   {.echo = Echo::line, .while_there = true, .end = AnswerEnd::cr},
                   Meanwhile::leaves,
                   "",
                   "",
                   Answered::gone},
        AskingCase{"TheLinkAloneIsNoVisitTime",
                   {.echo = Echo::typed, .timing = Timing::link},
                   Meanwhile::runs_out_of_time,
                   "",
                   "abc\n",
                   Answered::given},
        AskingCase{"TheVisitsTimeEndsTheVisit",
                   {.end = AnswerEnd::cr, .timing = Timing::visit},
                   Meanwhile::runs_out_of_time,
                   "\r" + kTimeUp,
                   "",
                   Answered::time_up},
        AskingCase{"AVisitWhoseCallerLeft",
                   {.end = AnswerEnd::cr, .timing = Timing::visit},
                   Meanwhile::leaves,
                   "\r",
                   "",
                   Answered::gone}),
    asking_name);

TEST_F(AskingTest, TheVisitsTimeUpEndsTheVisit) {
    meanwhile(Meanwhile::runs_out_of_time);
    EXPECT_EQ(read_answer({.timing = Timing::visit}), Answered::time_up);
    EXPECT_EQ(sent(), kTimeUp);
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

TEST_F(AskingTest, TheArrivalsQuestionsShowTheirPromptAsALine) {
    caller_types("1234");
    platform.console.transcript.clear();
    ask_line("※ パス", Echo::hidden);
    EXPECT_EQ(sent(), prompt("\033[33m※ パス\033[m") + "\r");
    EXPECT_EQ(platform.console.transcript, "※ パス\n");
    EXPECT_STREQ(traffic.line_buffer, "1234\n");
    // Shift-JIS: the reference mark, then パス.
    EXPECT_EQ(std::string("※ パス"), "\x81\xA6 \x83\x70\x83\x58");
}

TEST_F(AskingTest, YesOrNoIsAskedAgainUntilItIsOne) {
    caller_types("x");
    caller_types("n");
    caller_types("Yes");
    const std::string question = prompt("\033[33m<216>\033[m");
    EXPECT_FALSE(ask_yes(216));
    EXPECT_EQ(sent(), question + "\r" + kInvalid + question + "\r");
    EXPECT_TRUE(ask_yes(216));
    EXPECT_EQ(sent(), question + "\r");
}

TEST_F(AskingTest, TheSubjectIsTheAnswerCutToFortyBytes) {
    caller_types(std::string(45, 's'));
    Text<41> subject;
    EXPECT_TRUE(ask_subject(subject));
    EXPECT_EQ(sent(), line("\033[33m<208>\033[m") + blank);
    EXPECT_STREQ(subject, std::string(40, 's').c_str());
}

}  // namespace
}  // namespace zorvik::session_test

// The banner, the prompts, the refusal and logoff screens and the closing summary, byte
// for byte as the caller receives them.
#include "screens/screens.hpp"

#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

// Runs the screen functions against the test platform and compares the bytes sent, the time taken
// and the session state left behind. A test sets the clock, the caller or the menu level, calls
// one screen and then reads sent(), which also empties the output, so a bare sent() drops what
// came before. Some screens steer the visit as well: the prompt and the restricted read logoff can
// put "Q" in session.command_line, which the command loop takes as the end.
class ScreensTest : public SessionTest {};

// The caller JA1ABC in the full-width form in which the banner and the summary show it.
const std::string kFullwidthCall = "ＪＡ１ＡＢＣ";

TEST_F(ScreensTest, TheBannerGreetsTheCallerAndStampsTheVisit) {
    // A fixed time makes the stamps predictable: 4 May 2026 must appear as 26/05/04, with a
    // two-digit year.
    platform.clock.set(2026, 5, 4, 10, 20, 30);
    send_opening_banner();
    // Ctrl-C brings the TNC to its command mode and K puts it back into converse mode. This must
    // come first, or the banner text would be taken as TNC commands.
    const std::string expected =
        "\x03" + prompt("K") + "\r\r\r" +
        prompt("\033[32m【<1>\033[31mＴＲＩＰＬＥ ＰＯＲＴ\033[32m") +
        prompt(" ＲＢＢＳ\033[5m\033[33m") +
        line(" ＜ＺＯＲ－ＶＩＫ＞\033[m\033[33m Ver10.0\033[32m 】") +
        line("【" + std::string(75, ' ') + "】") +
        line(
            "【PORT1:\033[33m<2>(\033[36m<3>\033[33m)\033[32m PORT2:\033[33m<4>(\033[36m<5>"
            "\033[33m)\033[32m PORT3:\033[33m<6>(\033[36m<7>\033[33m)\033[32m】\033[m") +
        blank + blank + line("\033[31m<8>\033[33m" + kFullwidthCall + "<9>\033[32m<10>\033[m") +
        blank + line("\033[36m<11>26/05/04 10:20:30<12>\033[m") + blank;
    EXPECT_EQ(sent(), expected);
    EXPECT_STREQ(visit_times.login_date, "26/05/04");
    EXPECT_STREQ(visit_times.login_time, "10:20:30");
    // The access time is counted from this value, so the banner has to set it.
    EXPECT_EQ(clock_state.session_start_time, now_seconds());
}

// The bytes are written as escapes, so this check depends neither on line() and prompt() nor on
// the encoding of the source file.
TEST_F(ScreensTest, TheBannerTextsAreShiftJis) {
    send_opening_banner();
    const std::string out = sent();
    // 【 】, ＴＲＩＰＬＥ and the full-width call sign.
    EXPECT_NE(out.find("\x81\x79<1>"), std::string::npos);
    EXPECT_NE(out.find("\x81\x7A"), std::string::npos);
    EXPECT_NE(out.find("\x82\x73\x82\x71\x82\x68\x82\x6F\x82\x6B\x82\x64 \x82\x6F"),
              std::string::npos);
    EXPECT_NE(out.find("\x81\x83\x82\x79\x82\x6E\x82\x71\x81\x7C\x82\x75\x82\x68\x82\x6A\x81\x84"),
              std::string::npos);
    EXPECT_NE(out.find("\x82\x69\x82\x60\x82\x50\x82\x60\x82\x61\x82\x62<9>"), std::string::npos);
}

struct PromptCase {
    const char* level;
    std::string expected;
};

class PromptTest : public ScreensTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, EachMenuLevelHasItsPrompt) {
    session.menu_level = GetParam().level;
    send_command_prompt();
    EXPECT_EQ(sent(), GetParam().expected);
    EXPECT_EQ(session.access_time_over, 0);
}

// Level A sends the long menu, B a single menu line and C just the prompt, all with the current
// board title "tB" in it. An empty or unknown level sends nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Levels, PromptTest,
    ::testing::Values(
        PromptCase{"A", line("\033[32m<13>") + line("<14>") +
                            line("<15>\033[35m<16>\033[32m<17>\033[m") + line("\033[33m<18>") +
                            line("<19>") + line("\033[36m<20>\033[m") +
                            prompt("\033[32m<21>tB<22>\033[m")},
        PromptCase{"B", line("\033[32m<23>\033[35m<24>\033[32m<25>\033[33m<26>\033[36m<27>\033[m") +
                            prompt("\033[32mtB<28>\033[m")},
        PromptCase{"C", prompt("\033[36m<29>\033[32mtB>>\033[m")}, PromptCase{"", ""},
        PromptCase{"X", ""}));

TEST_F(ScreensTest, TheAccessTimeEndsTheVisitAtThePromptAfter1800Seconds) {
    send_opening_banner();
    // Drops the banner, so that the next comparison sees the prompt alone.
    sent();
    // The limit itself still counts as in time: 1800 seconds pass, and the one second added below
    // makes 1801 and ends the visit.
    platform.clock.advance(1800);
    send_command_prompt();
    EXPECT_EQ(sent(), prompt("\033[36m<29>\033[32mtB>>\033[m"));
    EXPECT_EQ(session.access_time_over, 0);

    platform.clock.advance(1);
    send_command_prompt();
    // The prompt goes out before the time is found to be over, so the notice follows it.
    EXPECT_EQ(sent(), prompt("\033[36m<29>\033[32mtB>>\033[m") +
                          line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_EQ(session.access_time_over, 1);
    // The "Q" stands in for a typed line and makes the command loop stop.
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

struct RefusalCase {
    void (*screen)();
    std::string expected;
    int pause;
};

class RefusalTest : public ScreensTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, TheScreenReturnsTheTncToConverseModeAndPauses) {
    // The pause is measured as the difference of two now_seconds() readings around the call.
    const std::int64_t start = now_seconds();
    GetParam().screen();
    EXPECT_EQ(sent(), GetParam().expected);
    const std::int64_t paused = now_seconds() - start;
    EXPECT_GE(paused, GetParam().pause);
    // One second of slack is allowed for whole-second readings: for a pause of 6, both 6 and 7
    // pass.
    EXPECT_LE(paused, GetParam().pause + 1);
}

// Two carriage returns follow the K here, where the banner sends three.
const std::string kConverse = "\x03" + prompt("K") + "\r\r";

// The last case begins with a single carriage return in place of kConverse, so neither Ctrl-C nor
// K is expected from it.
INSTANTIATE_TEST_SUITE_P(
    Screens, RefusalTest,
    ::testing::Values(
        RefusalCase{send_invalid_call_screen,
                    kConverse + line("\033[5m\033[31m<131>\033[m") + blank, 6},
        RefusalCase{send_refused_call_screen, kConverse + line("\033[33m<236>\033[m") + blank, 8},
        RefusalCase{send_access_denied_screen,
                    kConverse + line("\033[5m\033[31m<132>\033[m") + blank, 6},
        RefusalCase{send_too_soon_screen, "\r" + line("\033[5m\033[33m<133>\033[m") + blank, 10}));

TEST_F(ScreensTest, TheRestrictedReadLogoffWaitsForAnyAnswerAndEndsTheVisit) {
    caller_types("whatever");
    send_restricted_read_logoff();
    EXPECT_EQ(sent(), line("\033[33m<148>\033[31m<149>\033[m") + blank +
                          line("\033[33m<150>\033[31m<151>\033[33m<152>\033[m") + blank);
    // The answer must be taken off the channel, or it would be read later as a command.
    EXPECT_TRUE(platform.channel[0].incoming.empty());
    EXPECT_STREQ(session.command_line, "Q");
    // The flag makes the next command cycle use the "Q" already in command_line instead of
    // prompting and reading.
    EXPECT_EQ(session.skip_next_read, 1);
}

TEST_F(ScreensTest, TheClosingSummaryShowsTheDepartureTheConnectTimeAndTheCallSign) {
    caller.logout_date = "26/05/04";
    caller.logout_time = "10:32:35";
    // The parts of the connect time are two characters wide with a leading space. The spaces are
    // shown as they are, so 12 minutes and 5 seconds appear as "12" and " 5".
    visit_times.connect_hours = " 0";
    visit_times.connect_minutes = "12";
    visit_times.connect_seconds = " 5";
    const std::int64_t start = now_seconds();
    send_farewell_summary();
    EXPECT_EQ(sent(),
              line("\033[36m<153>26/05/04 10:32:35<154>\033[m") + blank +
                  line("\033[36m<155> 0<156>12<157> 5<158><159>\033[m") + blank +
                  line("\033[31m<160>\033[33m" + kFullwidthCall + "<161>\033[32m<162>\033[m") +
                  blank);
    // The summary also waits, for at least 8 seconds.
    EXPECT_GE(now_seconds() - start, 8);
}

// The line end has to go before the call sign is widened: "JA1AB\n" gives five full-width
// characters with <9> directly behind them.
TEST_F(ScreensTest, ACallSignWithItsLineEndIsShownWithoutIt) {
    caller.caller_call = "JA1AB\n";
    send_opening_banner();
    EXPECT_NE(sent().find("\033[33mＪＡ１ＡＢ<9>"), std::string::npos);
}

TEST_F(ScreensTest, EmptyTextsLeaveTheirPlacesEmpty) {
    // Clears the configured texts, so markers 23 to 28 vanish from the output while the colour
    // codes around them remain.
    reset_config_state();
    session.menu_level = "B";
    board.current_board_title = "";
    send_command_prompt();
    EXPECT_EQ(sent(),
              line("\033[32m\033[35m\033[32m\033[33m\033[36m\033[m") + prompt("\033[32m\033[m"));
}

TEST_F(ScreensTest, LinesAreMirroredOnTheConsole) {
    platform.console.transcript.clear();
    send_line("ABC");
    send_blank_line();
    send_prompt("DEF");
    // The console gets a plain newline where the channel gets the line end of line(), and a prompt
    // ends without one on both.
    EXPECT_EQ(platform.console.transcript, "ABC\n\nDEF");
    EXPECT_EQ(sent(), line("ABC") + blank + prompt("DEF"));
}

}  // namespace
}  // namespace zorvik::session_test

// Whole command cycles on the test TNC: the prompt, the caller's line, the command, and
// the ways a visit ends (Q, the hold time, the access time, the lost carrier).
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

// Drives run_command_cycle() through full rounds: check the carrier, send the prompt, take a line,
// decide the command and carry it out. Input comes from caller_types() or from idle hooks that act
// while the cycle waits, and the results are read from sent() and from the shared session and
// board state. A visit is over once command_line starts with Q or q, whether the caller typed it
// or a time limit or lost carrier put it there. CarryOutTest skips the deciding step and calls
// carry_out() directly.
const std::string kPromptC = prompt("\033[36m<29>\033[32mtB>>\033[m");

class CommandCycleTest : public SessionTest {
  protected:
    CommandCycleTest() {
        // Both timers must start at the present test time; otherwise the access or hold limit
        // could already be over in the first cycle.
        clock_state.session_start_time = now_seconds();
        reset_hold_timer();
    }
    bool quit() const { return session.command_line[0] == 'Q' || session.command_line[0] == 'q'; }
    // The main loop's command loop.
    void run_session() {
        // The bound of 50 cycles keeps a visit that never ends from hanging the test; the
        // assertion below then reports it.
        for (int i = 0; i < 50 && !quit(); ++i) run_command_cycle();
        ASSERT_TRUE(quit());
    }
};

TEST_F(CommandCycleTest, ACallerMovesBetweenBoardsAndMenuLevelsAndLeavesWithQ) {
    caller_types("d");
    run_command_cycle();
    // The carriage return after the prompt is sent once the line is in, before the command's own
    // output.
    EXPECT_EQ(sent(), kPromptC + "\r");
    EXPECT_STREQ(board.board_letter, "D");

    caller_types("U");
    run_command_cycle();
    EXPECT_EQ(sent(),
              prompt("\033[36m<29>\033[32mtD>>\033[m") + "\r" + line("\033[33m<31>\033[m") + blank);
    EXPECT_STREQ(board.board_letter, "U");

    caller_types("2");
    run_command_cycle();
    EXPECT_STREQ(session.menu_level, "B");
    // Empties the output of the level change, so that the next comparison starts with the menu of
    // level B.
    sent();

    caller_types("M");
    run_command_cycle();
    EXPECT_EQ(sent(), line("\033[32m<23>\033[35m<24>\033[32m<25>\033[33m<26>\033[36m<27>\033[m") +
                          prompt("\033[32mtU<28>\033[m") + "\r" + line("\033[33m<30>\033[m") +
                          blank);

    caller_types("q");
    run_command_cycle();
    EXPECT_TRUE(quit());
    // The end reasons are twelve characters wide, hence the two trailing spaces.
    EXPECT_STREQ(session.end_reason, "NORMAL END  ");
    // The line is kept as typed, with its case and line end, which is why quit() accepts both Q
    // and q.
    EXPECT_STREQ(session.command_line, "q\n");
}

TEST_F(CommandCycleTest, TheLineIsEchoedOnTheConsole) {
    caller_types("D");
    platform.console.transcript.clear();
    run_command_cycle();
    EXPECT_NE(platform.console.transcript.find(">>D\n\n"), std::string::npos);
}

TEST_F(CommandCycleTest, QuitBehindABoardPrefixIsAnUnknownCommandThatStillEndsTheVisit) {
    set_board("D", "tD");
    caller_types("B Q");
    run_command_cycle();
    EXPECT_EQ(sent(), prompt("\033[36m<29>\033[32mtD>>\033[m") + "\r" + kInvalid);
    // quit() looks at the first character, so the B prefix must have been taken off command_line,
    // leaving the Q in front. The same prefix has moved the caller from D to B.
    EXPECT_TRUE(quit());
    EXPECT_STREQ(board.board_letter, "B");
    EXPECT_STREQ(session.end_reason, "NORMAL END  ");
}

TEST_F(CommandCycleTest, ASilentCallerIsEndedByTheHoldTimeAfterOneUnknownCommandNotice) {
    const std::int64_t start = now_seconds();
    run_session();
    EXPECT_EQ(sent(), kPromptC + "\r" + kInvalid);
    EXPECT_STREQ(session.end_reason, "HLD TIME OVR");
    EXPECT_EQ(session.hold_time_over, 1);
    // The hold limit is 300 seconds of silence; an end after more than 300 and up to 302 seconds
    // passes.
    EXPECT_GT(now_seconds() - start, 300);
    EXPECT_LE(now_seconds() - start, 302);
}

TEST_F(CommandCycleTest, ACallerWhoAnswersJustInTimeGoesOn) {
    // The hook runs while the cycle waits for input. It types D when the clock reaches 299'000 ms,
    // and done, kept inside the mutable lambda, stops it from typing again.
    platform.idler.hooks.push_back([this, done = false]() mutable {
        if (!done && platform.clock.now_ms() >= 299'000) {
            caller_types("D");
            done = true;
        }
    });
    run_command_cycle();
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_FALSE(quit());
    EXPECT_EQ(session.hold_time_over, 0);
}

TEST_F(CommandCycleTest, TheAccessTimeEndsTheVisitAtTheNextPromptWithoutReading) {
    caller_types("D");
    run_command_cycle();
    sent();
    platform.clock.advance(1801);
    // Without this the jump of 1801 seconds would also exceed the 300-second hold limit, and the
    // test could not tell the two apart.
    reset_hold_timer();  // the caller has just typed
    caller_types("S");
    run_command_cycle();
    EXPECT_EQ(sent(), prompt("\033[36m<29>\033[32mtD>>\033[m") +
                          line("\033[5m\033[31m<235>\033[m") + blank + "\r");
    EXPECT_TRUE(quit());
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
    // The waiting S would have selected board S, so D shows that it was not carried out.
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_FALSE(platform.channel[0].incoming.empty());  // the line was never read
}

TEST_F(CommandCycleTest, ALineWhoseCarrierWentWhileItWasTypedIsNotCarriedOut) {
    // The line and the loss of the carrier arrive in the same idle step, so a complete D is
    // waiting when the carrier is found gone. It must not change the board from B.
    platform.idler.hooks.push_back([this, done = false]() mutable {
        if (done) return;
        caller_types("D");
        platform.channel[0].set_carrier(false);
        done = true;
    });
    run_command_cycle();
    EXPECT_TRUE(quit());
    EXPECT_STREQ(session.end_reason, "DISCONNECTED");
    EXPECT_STREQ(board.board_letter, "B");
}

TEST_F(CommandCycleTest, ACarrierGoneBeforeTheCycleEndsTheVisitWithoutAPrompt) {
    platform.channel[0].set_carrier(false);
    run_command_cycle();
    // The carrier is checked before the prompt, so nothing is sent into a dead link.
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(quit());
    EXPECT_STREQ(session.end_reason, "DISCONNECTED");
}

TEST_F(CommandCycleTest, WriteByTheSysopSsidStationIsRefusedAndCmdIsKeptOutOfTheNextLine) {
    caller.caller_is_sysop_ssid = "Y";
    // The refusal screen sends Ctrl-C, and the test TNC now answers it. Left in the channel, that
    // answer would be put in front of the caller's next line.
    answer_ctrl_c_with_cmd();
    caller_types("W");
    run_command_cycle();
    EXPECT_EQ(sent(), kPromptC + "\r" + "\x03" + prompt("K") + "\r\r" +
                          line("\033[5m\033[31m<132>\033[m") + blank);
    // The refusal clears connected but does not set Q, so the loop goes on and the next cycle sets
    // the flag again when it finds the carrier.
    EXPECT_EQ(session.connected, 0);
    EXPECT_FALSE(quit());
    EXPECT_TRUE(platform.channel[0].incoming.empty());

    // The link stayed: the next cycle finds the carrier and reads the caller's next line.
    caller_types("D");
    run_command_cycle();
    EXPECT_STREQ(session.command_line, "D\n");
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_EQ(session.connected, 1);
}

TEST_F(CommandCycleTest, AfterTheRestrictedReadLogoffTheNextCycleEndsTheVisitWithoutAPrompt) {
    caller_types("any");
    // Leaves "Q" in command_line and skip_next_read at 1. The next cycle uses that Q without a
    // prompt and clears the flag, so the skip works just once.
    send_restricted_read_logoff();
    sent();
    run_command_cycle();
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(quit());
    EXPECT_EQ(session.skip_next_read, 0);
    EXPECT_STREQ(session.end_reason, "NORMAL END  ");
}

TEST_F(CommandCycleTest, AMacroItemIsCarriedOutWithoutReading) {
    session.macro_running = 1;
    // The macro item takes the place of the typed line. The S in the channel stays there for a
    // later read.
    traffic.line_buffer = "D\r";
    caller_types("S");
    run_command_cycle();
    EXPECT_EQ(sent(), kPromptC + "\r");
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_FALSE(platform.channel[0].incoming.empty());
}

TEST_F(CommandCycleTest, AMacroOvertakenByTheAccessTimeGoesOnAndTheNextPromptEndsTheVisit) {
    platform.clock.advance(1801);
    reset_hold_timer();
    session.macro_running = 1;
    traffic.line_buffer = "D\r";
    run_command_cycle();
    // The macro item is used in place of the Q from the time limit, so D is still selected and the
    // visit goes on.
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_FALSE(quit());

    session.macro_running = 0;
    // A harmless value, so that the Q found afterwards can only come from this cycle.
    session.command_line = "B";
    run_command_cycle();
    EXPECT_TRUE(quit());
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

TEST_F(CommandCycleTest, ALineLongerThanTheOldCommandBufferIsNeitherCutNorRunIntoOtherData) {
    const std::string text(250, 'z');
    caller_types("D" + text);
    run_command_cycle();
    // All 252 characters must survive: the D, 250 times z and the line end.
    EXPECT_EQ(std::string(session.command_line), "D" + text + "\n");
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_STREQ(session.end_reason, "NORMAL END  ");
}

TEST_F(CommandCycleTest, MailToIsForgottenAtTheStartOfEveryCycle) {
    // The flag is set when SP names an addressee. Left standing, it would outlive the command it
    // belongs to.
    session.mail_to_given = 1;
    caller_types("D");
    run_command_cycle();
    EXPECT_EQ(session.mail_to_given, 0);
}

// The interpreter's own part of the commands whose handlers live elsewhere.
class CarryOutTest : public SessionTest {};

TEST_F(CarryOutTest, ARereadSentMailEndsOnTheMailBoardWithItsNotice) {
    station_settings.def[55] = "MAIL";
    for (const char* dir : {"MAIL", "MAIL/LOG", "MAIL/INDEX", "MAIL/TEXT"})
        platform.files.make_dir(dir);
    session.command_number = 3;
    reread_sent_mail();
    const std::string notice = line("\033[33m<30>\033[m") + blank;
    const std::string out = sent();
    ASSERT_GE(out.size(), notice.size());
    EXPECT_EQ(out.substr(out.size() - notice.size()), notice);
    EXPECT_STREQ(board.board_letter, "M");
    EXPECT_STREQ(board.current_board_title, "\x97\x58\x95\xd6");
}

TEST_F(CarryOutTest, AListOfAllBulletinsIsAnnouncedFirst) {
    list_all_bulletins();
    const std::string notice = line("\033[33m<36>\033[31m<37>\033[m") + blank;
    EXPECT_EQ(sent().substr(0, notice.size()), notice);
}

TEST_F(CarryOutTest, TheOwnAnswersOfTheInterpreter) {
    set_board("B", "title");
    caller.caller_is_sysop = "N";
    station_settings.def[29] = "N";
    auto carry_out_line = [](const char* typed) {
        session.command_line = typed;
        carry_out(decide_command());
    };
    carry_out_line("SP JA1\n");
    EXPECT_EQ(sent(), line("\033[5m\033[33m<238>\033[m") + blank);
    carry_out_line("K 4\n");
    EXPECT_EQ(sent(), line("\033[5m\033[33m<237>\033[m") + blank);
    carry_out_line("AT RN\n");  // nothing
    carry_out_line("D\n");      // a board selected
    carry_out_line("2\n");      // a menu level
    EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace zorvik::session_test

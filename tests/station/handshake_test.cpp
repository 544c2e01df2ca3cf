// The caller's handshake, pass numbers, last-access question and session reset, against a
// scripted simulated TNC-2 on port 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "support/scripted_caller.hpp"
#include "support/test_platform.hpp"
#include "tnc/tnc.hpp"

namespace zorvik::test {
namespace {

namespace sim = emulator;

class Handshake : public ::testing::Test {
  protected:
    void SetUp() override {
        // The door gets a plain pointer; the fixture's unique_ptr keeps the ownership. This must
        // come before the port is initialised and the first bytes are sent.
        tp.door.channels[0] = tnc.get();
        tp.install();
        platform::serial_initialise(0, 0x004D);
        station_settings.def[99] = "1";
        station_settings.def[96] = "PORT-A";
        // Minute 10 and second 20 go into the sysop's pass number, and the date and time are the
        // defaults for the last-access stamp.
        tp.clock.set(2025, 4, 1, 9, 10, 20);
        // As zortnc.def sets it: a TNC echoing the station's commands would answer them.
        send_char(0, 0x03);
        send_text(0, "ECHO OFF");
        send_char(0, '\r');
        // Takes the TNC's reply out of the way, so that the handshake does not meet it later.
        wait_for_text("cmd:");
    }

    test::ScriptedCaller& line() { return *test::scripted(*tnc); }

    // Connects the call, answers each question ("→" ends every prompt) once it is shown,
    // and runs the handshake as the main loop does once the carrier shows.
    int run(const std::string& call, const std::vector<std::string>& answers = {}) {
        // The answers are armed before the wait for the carrier, so the hook is in place when the
        // first prompt appears. connect_check must then report the link before handshake() can
        // judge the call.
        line().connect(call);
        answer(answers);
        while (!platform::serial_carrier(0)) platform::idle();
        traffic.current_port = 0;
        EXPECT_EQ(connect_check(), 1);
        return handshake();
    }

    std::string readable_bytes() { return sim::spell_out(line().received()); }

    // Replaces the answers of an earlier call. The hook runs whenever the station idles, counts
    // the arrows shown so far and queues the next answer once there are more prompts than answers
    // given.
    void answer(const std::vector<std::string>& answers) {
        tp.idler.hooks.clear();
        // Prompts already on the line are not counted; otherwise a second round would answer
        // before its question was asked.
        std::size_t from = line().received().size();
        // The counter is shared because the hook outlives this function and may be copied, and its
        // copies must advance together.
        auto given = std::make_shared<std::size_t>(0);
        tp.idler.hooks.push_back([this, answers, from, given] {
            if (*given >= answers.size()) return;
            std::size_t prompts = 0;
            const std::string& seen = line().received();
            for (std::size_t at = seen.find("→", from); at != std::string::npos;
                 at = seen.find("→", at + 1))
                ++prompts;
            // With one answer given, a single arrow is not enough: the second answer waits for the
            // second arrow.
            if (prompts > *given) line().queue_line(answers[(*given)++]);
        });
    }

    TestPlatform tp;
    std::unique_ptr<sim::SimTnc> tnc = test::make_scripted_tnc(1);
};

struct VerdictCase {
    const char* name;
    const char* call;
    // 1 lets the call in, 0 turns it down for its shape and 3 because it is refused by name. Tests
    // below also get 2 for a wrong sysop number and -1 for a lost link.
    int verdict;
    const char* standing;  // sysop, ssid, privileged, pass flags as "YNNN"
};

class HandshakeVerdict : public Handshake, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(HandshakeVerdict, ClassifiesTheCallerBySettingsAndShape) {
    // The SSID is part of the comparison: JA1ZZZ-11 differs from this only in its last digit and
    // is an ordinary caller.
    station_settings.def[3] = "JA1ZZZ-10";
    station_settings.def[4] = "JH1PRV";
    station_settings.def[93] = "JH1PRV";  // privileged wins over refused
    station_settings.def[94] = "JR1BAD";
    const VerdictCase& c = GetParam();
    EXPECT_EQ(run(c.call), c.verdict);
    // The four flags are joined into one string, so a flag set by mistake fails the case as much
    // as one that is missing.
    std::string standing = std::string(caller.caller_is_sysop) +
                           caller.caller_is_sysop_ssid.c_str() +
                           caller.caller_is_privileged.c_str() + caller.caller_is_pass_call.c_str();
    EXPECT_EQ(standing, c.standing);
}

// The shortest call accepted has four characters: JA1A passes and JA1 does not. What follows VIA
// is no part of the call, while a slash within it makes the shape invalid.
INSTANTIATE_TEST_SUITE_P(
    Calls, HandshakeVerdict,
    ::testing::Values(
        VerdictCase{"SysopSsid", "JA1ZZZ-10", 1, "NYNN"},
        VerdictCase{"OtherSsidIsOrdinary", "JA1ZZZ-11", 1, "NNNN"},
        VerdictCase{"PrivilegedBeforeRefused", "JH1PRV", 1, "NNYN"},
        VerdictCase{"Refused", "JR1BAD", 3, "NNNN"}, VerdictCase{"SevenShape", "7K1ABC", 1, "NNNN"},
        VerdictCase{"EightShape", "8J1A", 1, "NNNN"}, VerdictCase{"LowerJ", "ja1abc", 1, "NNNN"},
        VerdictCase{"ForeignShape", "W1AW", 0, "NNNN"}, VerdictCase{"TooShort", "JA1", 0, "NNNN"},
        VerdictCase{"FourCharacters", "JA1A", 1, "NNNN"},
        VerdictCase{"PathCharacters", "JA1/AB", 0, "NNNN"},
        VerdictCase{"ThroughADigipeater", "JA1AB VIA JR1XYZ", 1, "NNNN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handshake, CallSignIsCutToSixWithoutTheLineEnd) {
    EXPECT_EQ(run("JA1ABCDEF"), 1);
    EXPECT_EQ(std::string(caller.caller_call), "JA1ABC");
    // The first link has to be down before the second run connects, since both use the same TNC.
    line().leave();
    EXPECT_EQ(run("JA1AB"), 1);
    // A call shorter than six shows that the line end is removed by itself and not merely cut off
    // by the length.
    EXPECT_EQ(std::string(caller.caller_call), "JA1AB");
}

TEST_F(Handshake, SysopPassesTheTimeBasedNumberOnlyWhenRight) {
    station_settings.def[2] = "JA1SYS";
    station_settings.def[30] = "7";
    station_settings.def[31] = "11";
    station_settings.def[32] = "1234";
    // Minute 10 and second 20 with constants 7, 11 and 1234 give 7 * (21 * 20 + 11 * 10) + 1234 =
    // 7 * 530 + 1234 = 4944.
    std::int32_t p = sysop_pass_number(10, 20, 7, 11, 1234);
    EXPECT_EQ(p, 7 * ((10 + 11) * 20 + 11 * 10) + 1234);
    EXPECT_EQ(run("JA1SYS", {std::to_string(p)}), 1);
    EXPECT_EQ(std::string(caller.caller_is_sysop), "Y");
    EXPECT_NE(line().received().find("\033[33m※ チェック　ＯＫ！\033[m"), std::string::npos);
    line().leave();
    // The number holds for one minute and second only, so the clock is put back to those p was
    // worked out for, however far the first run moved it.
    tp.clock.set(2025, 4, 1, 9, 10, 20);
    // One more than the right number, 4945, is refused with verdict 2, and the sysop flag stays N.
    EXPECT_EQ(run("JA1SYS", {std::to_string(p + 1)}), 2);
    EXPECT_EQ(std::string(caller.caller_is_sysop), "N");
}

TEST_F(Handshake, SysopChallengeWithoutConstantsAcceptsNothing) {
    station_settings.def[2] = "JA1SYS";
    // With all constants 0 the formula gives 0 at any time. The answer 0 would thus be right by
    // arithmetic and must still be refused.
    std::int32_t p = sysop_pass_number(10, 20, 0, 0, 0);
    EXPECT_EQ(run("JA1SYS", {std::to_string(p)}), 2);
}

TEST(SysopPassNumber, WrapsAroundInThirtyTwoBits) {
    // 100000 * ((59 + 100000) * 59 + 100000 * 59) + 7 overflows 32 bits.
    std::int64_t exact = 100000LL * ((59 + 100000LL) * 59 + 100000LL * 59) + 7;
    // The exact value is 1180348100007. Its low 32 bits are 3527060903, which read as a signed
    // number is -767906393. The cast through the unsigned type keeps just those bits.
    EXPECT_EQ(sysop_pass_number(59, 59, 100000, 100000, 7),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(exact)));
}

TEST_F(Handshake, PassCallNeedsItsNumber) {
    // Pass calls and their numbers are paired by setting: 7 with 9, and 8 with 10.
    station_settings.def[7] = "JA1PAS";
    station_settings.def[9] = "4321";
    EXPECT_EQ(run("JA1PAS", {"4321"}), 1);
    EXPECT_EQ(std::string(caller.caller_is_pass_call), "Y");
    line().leave();
    EXPECT_EQ(run("JA1PAS", {"1111"}), 1);  // the session starts on a dropped link
    // The verdict is 1 even for a wrong number, so the flag and the link must be checked to tell
    // the two outcomes apart.
    EXPECT_EQ(std::string(caller.caller_is_pass_call), "N");
    EXPECT_FALSE(line().linked());
}

TEST_F(Handshake, PassCallWithoutNumberOrLongerThanSixIsNeverPassed) {
    station_settings.def[7] = "JA1PAS";  // pass number 1 left empty
    // The caller's call is cut to six characters and so cannot equal a setting of seven, even when
    // the number 99 is right.
    station_settings.def[8] = "JA1QRSX";
    station_settings.def[10] = "99";
    // An empty answer equals the empty setting, yet that must not count as the right number.
    EXPECT_EQ(run("JA1PAS", {""}), 1);
    EXPECT_EQ(std::string(caller.caller_is_pass_call), "N");
    line().leave();
    EXPECT_EQ(run("JA1QRS", {"99"}), 1);
    EXPECT_EQ(std::string(caller.caller_is_pass_call), "N");
}

TEST_F(Handshake, EmptySettingsGiveNoStanding) {
    // A setting left empty matches no caller; otherwise everyone would gain a standing at a
    // station that has not filled it in.
    EXPECT_EQ(run("JA1ABC"), 1);
    EXPECT_EQ(std::string(caller.caller_is_sysop_ssid), "N");
    EXPECT_EQ(std::string(caller.caller_is_privileged), "N");
}

TEST_F(Handshake, LinkGoneBeforeTheQuestionIsNoVerdict) {
    line().connect("JA1ABC");
    while (!platform::serial_carrier(0)) platform::idle();
    traffic.current_port = 0;
    ASSERT_EQ(connect_check(), 1);
    // The link drops after connect_check has accepted it and before the handshake puts a question,
    // which is the gap this test is about.
    line().leave();
    std::int64_t before = tp.clock.now_ms();
    EXPECT_EQ(handshake(), -1);
    // The handshake must notice the lost carrier instead of waiting 30 seconds for a TNC that no
    // longer replies.
    EXPECT_LT(tp.clock.now_ms() - before, 30'000);
    // A lost link is an ordinary event, so no other program may be started because of it.
    EXPECT_TRUE(tp.chainer.chains.empty());
}

struct LastAccessCase {
    const char* answer;
    const char* date;
    const char* time;
};

class LastAccess : public Handshake, public ::testing::WithParamInterface<LastAccessCase> {};

TEST_P(LastAccess, TakesTheStampByTheAnswersLength) {
    station_settings.def[3] = "JA1ZZZ-1";
    // Calling with the sysop's SSID brings the handshake to its end without a question, so the one
    // answer is left for ask_last_access.
    ASSERT_EQ(run("JA1ZZZ-1"), 1);
    send_text(0, "K");  // converse mode, as the opening banner leaves the TNC
    send_char(0, '\r');
    // Armed anew here so that only prompts shown from this point on are counted.
    answer({GetParam().answer});
    ask_last_access();
    EXPECT_EQ(std::string(caller.last_access_date), GetParam().date);
    EXPECT_EQ(std::string(caller.last_access_time), GetParam().time);
}

// No characters give today at midnight, 8 give the typed date at midnight, and 17 give both typed
// parts. The 9 of "yesterday" fit none of these and give the current date and time.
INSTANTIATE_TEST_SUITE_P(Answers, LastAccess,
                         ::testing::Values(LastAccessCase{"", "25/04/01", "00:00:00"},
                                           LastAccessCase{"24/12/31", "24/12/31", "00:00:00"},
                                           LastAccessCase{"24/12/31 23:59:58", "24/12/31",
                                                          "23:59:58"},
                                           LastAccessCase{"yesterday", "25/04/01", "09:10:20"}));

struct InitCase {
    const char* sysop;
    const char* ssid;
    const char* privileged;
    const char* menu;
};

class SessionInit : public ::testing::TestWithParam<InitCase> {};

// Works on a bare platform without a TNC: the class flags are set by hand instead of coming from a
// handshake.
TEST_P(SessionInit, ResetsTheSessionForTheCallersClass) {
    TestPlatform tp;
    // The title field holds 19 characters, so the text is cut after "longe".
    station_settings.def[11] = "A board title longer than nineteen";
    station_settings.def[36] = "BBS\\B";
    station_settings.def[56] = "BTXT";
    station_settings.def[76] = "BIDX";
    caller.caller_is_sysop = GetParam().sysop;
    caller.caller_is_sysop_ssid = GetParam().ssid;
    caller.caller_is_privileged = GetParam().privileged;
    // From here on the fields get the leftovers of an earlier visit, each unlike its expected
    // value, so a field that session_init forgets fails the test.
    session.command_line = "Q";
    session.link_lost = 1;
    caller.user_record_no = 12;
    traffic.echo_filter = 0;
    caller.logout_time = "09:01:47";
    visit_times.connect_minutes = "12";
    session_init();
    EXPECT_TRUE(caller.logout_time.empty());
    EXPECT_TRUE(visit_times.connect_minutes.empty());
    EXPECT_EQ(std::string(session.menu_level), GetParam().menu);
    EXPECT_EQ(std::string(session.command_line), "B");
    EXPECT_EQ(std::string(board.board_letter), "B");
    EXPECT_EQ(std::string(board.current_board_title), "A board title longe");
    EXPECT_EQ(std::string(board.message_dir_name), "BBS\\B");
    EXPECT_EQ(std::string(board.message_file_name), "BTXT");
    EXPECT_EQ(std::string(board.message_index_name), "BIDX");
    EXPECT_EQ(std::string(session.end_reason), "NORMAL END  ");
    EXPECT_EQ(session.link_lost, 0);
    EXPECT_EQ(caller.user_record_no, 0);
    EXPECT_EQ(traffic.echo_filter, 1);
}

// Either form of the sysop starts on menu C, a privileged caller on B and everyone else on A.
INSTANTIATE_TEST_SUITE_P(Classes, SessionInit,
                         ::testing::Values(InitCase{"Y", "N", "N", "C"},
                                           InitCase{"N", "Y", "N", "C"},
                                           InitCase{"N", "N", "Y", "B"},
                                           InitCase{"N", "N", "N", "A"}));

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

// The handshake's own texts, as they go out in Shift-JIS.
TEST_F(Handshake, QuestionsAndAcceptanceGoOutInShiftJis) {
    station_settings.def[7] = "JA1PAS";
    station_settings.def[9] = "4321";
    EXPECT_EQ(run("JA1PAS", {"4321"}), 1);
    // The literals are split because a hex escape takes in every hex digit after it: \x81 followed
    // directly by E would be read as one escape, \x81E.
    const std::string prompt =
        "\033[33m\x81\xA6 \x83p\x83X\x81"
        "E\x83i\x83\x93\x83o\x81|\x82\xCD\x81H\x81@\x81\xA8\033[m";
    const std::string accepted =
        "\033[33m\x81\xA6 \x83`\x83"
        "F\x83"
        "b\x83N\x81@\x82n\x82j\x81I\033[m";
    EXPECT_NE(line().received().find(prompt), std::string::npos) << readable_bytes();
    EXPECT_NE(line().received().find(accepted), std::string::npos) << readable_bytes();
    send_text(0, "K");
    send_char(0, '\r');
    answer({""});
    // Set by hand because JA1PAS came in as a pass call, while the stamp tests reach this question
    // as the sysop's SSID.
    caller.caller_is_sysop_ssid = "Y";
    ask_last_access();
    const std::string last_access =
        "\033[33m\x81\xA6 \x91O\x89\xF1\x83"
        "A\x83N\x83Z\x83X\x82\xCD\x81H\x81@(YY/MM/DD "
        "HH:MM:SS) \x81\xA8 \033[m";
    EXPECT_NE(line().received().find(last_access), std::string::npos) << readable_bytes();
}

}  // namespace
}  // namespace zorvik::test

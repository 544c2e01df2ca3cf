// The simulated TNC-2's terminal side: command mode, prompts, parameters, RESET and
// RESTART, converse mode and the flow characters, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/scripted_caller.hpp"
#include "support/sim_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

namespace sim = emulator;

// Drives a simulated TNC through a terminal object and compares each answer as one whole string,
// line ends and prompt included. The fixture builds a new TNC for each test and takes the power-on
// text off the line first, so a later read holds just what the test's own typing brought about.
// Most tests turn echo off at the start, because with echo on the typed command comes back in
// front of its answer. Where a link or a beacon matters, test::scripted gives access to the
// scripted far end behind the same TNC.
const std::string kBanner = "ZORVIK SIMULATED TNC-2 1.0\r\n";

class SimTncTest : public ::testing::Test {
  protected:
    // Reading here empties the line before the test body runs; otherwise the banner would stand in
    // front of the first command's answer.
    void SetUp() override { power_on = read(); }

    void type(const std::string& bytes) { station.type(bytes); }
    std::string read() { return station.read(); }
    std::string command(const std::string& line) { return station.command(line); }
    // The command is itself still echoed, since echo goes off only when the line is carried out. A
    // failed ASSERT here leaves this helper but not the test that called it.
    void echo_off() { ASSERT_EQ(command("ECHO OFF"), "ECHO OFF\r\nECHO was ON\r\ncmd:"); }

    // The order of these members matters: the terminal holds a reference to the TNC, and the TNC
    // takes its time from the platform's clock. Members are destroyed in reverse, so each outlives
    // what uses it.
    test::TestPlatform platform;
    std::unique_ptr<sim::SimTnc> tnc = test::make_scripted_tnc(1);
    test::SimTerminal station{*tnc};
    std::string power_on;
};

TEST_F(SimTncTest, PowersOnWithTheBannerInCommandMode) {
    EXPECT_EQ(power_on, kBanner + "cmd:");
    EXPECT_TRUE(tnc->command_mode());
    EXPECT_FALSE(tnc->carrier());
}

// Echo off removes the typed characters but not the CR LF before the answer, so an empty line
// looks the same either way. A line of blanks counts as empty and gets no ?EH.
TEST_F(SimTncTest, EchoesCommandsAndPromptsAfterEachLine) {
    EXPECT_EQ(command("MY JA1ZRV"), "MY JA1ZRV\r\nMYCALL was NOCALL\r\ncmd:");
    EXPECT_EQ(command(""), "\r\ncmd:");
    echo_off();
    EXPECT_EQ(command(""), "\r\ncmd:");
    EXPECT_EQ(command("   "), "\r\ncmd:");
}

// Every parameter command the station's set-up sends, as it sends them, answers with
// the full name and "was"; the name alone then shows the new value.
TEST_F(SimTncTest, ParameterCommandsAnswerWasAndShowTheirValue) {
    struct Case {
        const char* command;
        const char* answer;
        const char* shown;
    };
    // The rows share one TNC and run in order, so a row can see what an earlier one set. ECHO was
    // already OFF through echo_off, and the last row finds the JA1ZRV that the first row stored,
    // in capitals and without its -0.
    const Case cases[] = {
        {"MY ja1zrv-0", "MYCALL was NOCALL", "MYCALL JA1ZRV"},
        {"CT hello", "CTEXT was", "CTEXT hello"},
        {"BT beacon text", "BTEXT was", "BTEXT beacon text"},
        {"DT dt text", "DTEXT was", "DTEXT dt text"},
        {"CR OFF", "CR was ON", "CR OFF"},
        {"ECHO OFF", "ECHO was OFF", "ECHO OFF"},
        {"DIGI OFF", "DIGIPEAT was ON", "DIGIPEAT OFF"},
        {"HID ON", "HID was OFF", "HID ON"},
        {"CMSG ON", "CMSG was OFF", "CMSG ON"},
        {"STREAMSW $7c", "STREAMSW was $7C", "STREAMSW $7C"},
        {"TXUIFRAM ON", "TXUIFRAM was OFF", "TXUIFRAM ON"},
        {"BEACON EVERY 180", "BEACON was EVERY 0", "BEACON EVERY 180"},
        {"CHECK 0", "CHECK was 30", "CHECK 0"},
        {"MAXFRAME 7", "MAXFRAME was 4", "MAXFRAME 7"},
        {"PACLEN 255", "PACLEN was 128", "PACLEN 255"},
        {"TXDELAY 40", "TXDELAY was 30", "TXDELAY 40"},
        {"DWAIT 0", "DWAIT was 16", "DWAIT 0"},
        {"UNPROTO bbs via jr1xyz,ja1abc", "UNPROTO was CQ", "UNPROTO BBS VIA JR1XYZ,JA1ABC"},
        {"RESPTIME 0", "RESPTIME was 5", "RESPTIME 0"},
        {"PACTIME AFTER 2", "PACTIME was AFTER 10", "PACTIME AFTER 2"},
        {"CPACTIME ON", "CPACTIME was OFF", "CPACTIME ON"},
        {"FRACK 5", "FRACK was 3", "FRACK 5"},
        {"SENDPAC $0D", "SENDPAC was $0D", "SENDPAC $0D"},
        {"BBSMSG ON", "BBSMSG was OFF", "BBSMSG ON"},
        {"XFLOW OFF", "XFLOW was ON", "XFLOW OFF"},
        {"RETRY 15", "RETRY was 10", "RETRY 15"},
        {"CONOK OFF", "CONOK was ON", "CONOK OFF"},
        {"CMSGDISC ON", "CMSGDISC was OFF", "CMSGDISC ON"},
        {"8BITCONV ON", "8BITCONV was OFF", "8BITCONV ON"},
        {"AWLEN 8", "AWLEN was 7", "AWLEN 8"},
        {"mycall JA1ZRV-10", "MYCALL was JA1ZRV", "MYCALL JA1ZRV-10"},
    };
    echo_off();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(command(c.command), std::string("\r\n") + c.answer + "\r\ncmd:");
        // Takes the characters before the first blank: "MY ja1zrv-0" has it at 2, giving "MY".
        // Each row needs a blank, as npos used as a length would throw.
        std::string name(c.command, std::string(c.command).find(' '));
        EXPECT_EQ(command(name), std::string("\r\n") + c.shown + "\r\ncmd:");
    }
}

// A value the TNC does not take, or none at all, gets no "was": the station's wait for
// it then runs into its answer limit, as with a real TNC.
TEST_F(SimTncTest, UnknownCommandsAndRefusedValuesGetNoWas) {
    echo_off();
    EXPECT_EQ(command("MONITOR ON"), "\r\n?EH\r\ncmd:");
    // RES begins RESET, RESTART and RESPTIME alike, and it is refused rather than taken as one of
    // them.
    EXPECT_EQ(command("RES"), "\r\n?EH\r\ncmd:");
    EXPECT_EQ(command("ECHO MAYBE"), "\r\n?bad parameter\r\ncmd:");
    EXPECT_EQ(command("PACLEN many"), "\r\n?bad parameter\r\ncmd:");
    EXPECT_EQ(command("BEACON 18"), "\r\n?bad parameter\r\ncmd:");
    EXPECT_EQ(command("MY JA1ZRVXX"), "\r\n?bad parameter\r\ncmd:");
    EXPECT_EQ(command("CT " + std::string(256, 'x')), "\r\n?too long\r\ncmd:");
    // A name followed by a blank and no value is a question, not a setting. NOCALL also shows that
    // the refused eight-character call sign above changed nothing.
    EXPECT_EQ(command("MY "), "\r\nMYCALL NOCALL\r\ncmd:");
    EXPECT_EQ(command("CT "), "\r\nCTEXT\r\ncmd:");
    EXPECT_EQ(tnc->parameter("ECHO"), "OFF");
}

// The station's connect text: Shift-JIS between colour sequences, every byte kept.
TEST_F(SimTncTest, TextParametersKeepEveryByte) {
    const std::string text =
        "\033[31m★\033[33m★\033[32m★\033[5m\033[36mようこそ\033[m\033[32m★\033[33m★\033[31m★\033[m";
    // The first colour sequence is five bytes long, so bytes 5 and 6 are the first star. This
    // stops the test if the compiler did not store the literal as Shift-JIS, where the star is 81
    // 9A.
    ASSERT_EQ(text.substr(5, 2), "\x81\x9A");
    echo_off();
    EXPECT_EQ(command("CT " + text), "\r\nCTEXT was\r\ncmd:");
    EXPECT_EQ(tnc->parameter("CTEXT"), text);
    EXPECT_EQ(command("CT"), "\r\nCTEXT " + text + "\r\ncmd:");
}

// RESTART keeps ECHO OFF as well, so the RESET typed after it is not echoed. That RESET turns echo
// on again, which the second one shows by coming back in front of the banner.
TEST_F(SimTncTest, ResetRestoresTheDefaultsAndRestartKeepsThem) {
    for (const char* line : {"ECHO OFF", "CONOK OFF", "CMSG ON", "CMSGDISC ON", "TXUIFRAM ON",
                             "BEACON EVERY 6", "MY JA1ZRV"})
        command(line);
    EXPECT_EQ(command("RESTART"), "\r\n" + kBanner + "cmd:");
    EXPECT_EQ(tnc->parameter("MYCALL"), "JA1ZRV");
    EXPECT_EQ(tnc->parameter("CONOK"), "OFF");

    EXPECT_EQ(command("RESET"), "\r\n" + kBanner + "cmd:");
    const char* defaults[][2] = {{"CONOK", "ON"},      {"CMSG", "OFF"},  {"CMSGDISC", "OFF"},
                                 {"TXUIFRAM", "OFF"},  {"ECHO", "ON"},   {"BEACON", "EVERY 0"},
                                 {"MYCALL", "NOCALL"}, {"UNPROTO", "CQ"}};
    for (auto& d : defaults) EXPECT_EQ(tnc->parameter(d[0]), d[1]) << d[0];
    EXPECT_EQ(command("RESET"), "RESET\r\n" + kBanner + "cmd:");  // echo is on again
}

TEST_F(SimTncTest, NulAndCtrlCDoNothingInCommandMode) {
    echo_off();
    const char bytes[] = "\0\0\x03M\0Y JA1ZRV\x03";
    // The explicit length keeps the NULs inside the text and drops only the literal's closing one.
    // With the NULs and Ctrl-C ignored, "MY JA1ZRV" remains; the last Ctrl-C does not clear the
    // line, so the CR still carries it out.
    type(std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(read(), "");
    type("\r");
    EXPECT_EQ(read(), "\r\nMYCALL was NOCALL\r\ncmd:");
}

TEST_F(SimTncTest, BackspaceTakesBackATypedByte) {
    echo_off();
    EXPECT_EQ(command("MY JA1ZRX\bV"), "\r\nMYCALL was NOCALL\r\ncmd:");
    EXPECT_EQ(tnc->parameter("MYCALL"), "JA1ZRV");
}

TEST_F(SimTncTest, KAndConvEnterConverseModeAndCtrlCLeavesIt) {
    echo_off();
    // Entering converse mode prints nothing, not even a prompt; the next prompt comes with Ctrl-C.
    EXPECT_EQ(command("K"), "");
    EXPECT_FALSE(tnc->command_mode());
    type("anything\r");
    EXPECT_EQ(read(), "");  // no link, no UI frames: the text goes nowhere
    type("\x03");
    EXPECT_EQ(read(), "\r\ncmd:");
    EXPECT_TRUE(tnc->command_mode());
    EXPECT_EQ(command("CONV"), "");
    EXPECT_FALSE(tnc->command_mode());
    type("\x03");
    EXPECT_EQ(read(), "\r\ncmd:");
}

TEST_F(SimTncTest, CtrlSStopsTheOutputAndCtrlQStartsItAgain) {
    echo_off();
    type("\x13");
    // Ctrl-S holds back the output, not the work: the command is carried out now and its answer
    // waits for Ctrl-Q.
    command("MY JA1ZRV");
    EXPECT_FALSE(tnc->receive_available());
    type("\x11");
    EXPECT_EQ(read(), "\r\nMYCALL was NOCALL\r\ncmd:");
}

TEST_F(SimTncTest, CAloneShowsTheLinkState) {
    echo_off();
    EXPECT_EQ(command("C"), "\r\nLink state is: DISCONNECTED\r\ncmd:");
    test::scripted(*tnc)->connect("JA1XYZ");
    // Ctrl-C leads back to command mode and does nothing if the TNC is already there. The read
    // then drops what the connect printed, so the next answer stands alone.
    type("\x03");
    read();
    EXPECT_EQ(command("C"), "\r\nLink state is: CONNECTED to JA1XYZ\r\ncmd:");
    EXPECT_EQ(command("C JA1ABC"), "\r\n?already connected\r\ncmd:");
}

TEST_F(SimTncTest, DWithoutALinkAnswersDisconnected) {
    EXPECT_EQ(command("D"), "D\r\n*** DISCONNECTED\r\ncmd:");
    echo_off();
    EXPECT_EQ(command("D"), "\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_EQ(command("C JA1ABC"), "\r\n*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
}

// The idle call sleeps until the TNC next has work: its beacon, and the rest of what the
// station has begun to read. What the station leaves unread wakes nothing.
TEST_F(SimTncTest, TellsTheIdleCallWhenItNextHasWork) {
    echo_off();
    EXPECT_EQ(tnc->next_due_ms(), -1);
    command("BT hello");
    command("UNPROTO CQ");
    command("BEACON EVERY 1");  // each 10 seconds
    read();
    const std::int64_t armed = platform.clock.now_ms();
    // BEACON counts in units of ten seconds, so EVERY 1 is due 10,000 ms after it was set. The
    // clock stands still between advances, which makes the sum exact.
    EXPECT_EQ(tnc->next_due_ms(), armed + 10'000);
    platform.clock.advance(10);
    tnc->pump();
    ASSERT_EQ(test::scripted(*tnc)->heard().size(), 1u);
    EXPECT_EQ(test::scripted(*tnc)->heard()[0].payload, "hello\r");
    EXPECT_EQ(tnc->next_due_ms(), armed + 20'000);
    command("BEACON EVERY 0");
    read();
    EXPECT_EQ(tnc->next_due_ms(), -1);

    // Twelve bytes: nine of the command, a NUL, the CR and the literal's closing NUL. The NULs
    // have no effect in command mode.
    type(std::string("MY JA1ZRV\0\r", 12));
    ASSERT_TRUE(tnc->receive_available());
    tnc->read();  // the station reads on: the rest is due now
    EXPECT_EQ(tnc->next_due_ms(), platform.clock.now_ms());
    tnc->pump();  // an idle call in which the station read nothing
    // Once a pump passes without a read, the waiting output no longer counts as due, so an idle
    // caller is not kept awake by it.
    EXPECT_EQ(tnc->next_due_ms(), -1);
    // The single read above took the CR, so the rest begins at the LF.
    EXPECT_EQ(read(), "\nMYCALL was NOCALL\r\ncmd:");
}

TEST(SimSpellOut, NamesControlBytesAndShowsShiftJisAsUtf8) {
    EXPECT_EQ(sim::spell_out("\a\033[33m接続\033[m\r\n"),
              reinterpret_cast<const char*>(u8"<BEL><ESC>[33m接続<ESC>[m<CR><LF>"));
    // The length is needed because of the NUL. 81 is the first byte of a Shift-JIS pair with
    // nothing after it, so it is shown as a number.
    EXPECT_EQ(sim::spell_out(std::string("A\0\x7F\x80\x81", 5)), "A<NUL><DEL><x80><x81>");
    // B1 and B2 are half-width katakana of one byte each and must not be joined into a pair.
    EXPECT_EQ(sim::spell_out("\xB1\xB2"), reinterpret_cast<const char*>(u8"ｱｲ"));
}

}  // namespace
}  // namespace zorvik

// The simulated TNC-2's links with a scripted caller: connects, refusals, the connect
// text, disconnects from either side, the caller's lines, UI frames, the beacon, the
// trace, byte for byte on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/scripted_caller.hpp"
#include "support/sim_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

namespace sim = emulator;

// Each test gets a fresh TNC with a scripted caller on the air side and a terminal on the
// station's side. Both sides are compared as whole strings, so a test must empty what came before:
// station.read() and take_received() hand over the text and clear it, while received() leaves it
// in place.
class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        station.read();  // the banner
        // With echo off, the terminal reads only what the TNC itself says. The call sign is set
        // because it stands in every connect text the caller gets.
        for (const char* line : {"ECHO OFF", "MY JA1ZRV"}) station.command(line);
        station.read();
    }
    // Leaves command mode for converse mode the way the station does.
    std::string enter_command_mode() {
        // Ctrl-C (03h) brings the prompt back, and the read returns it together with anything
        // still unread, so a test that compares the result must have read the earlier output
        // first.
        station.type("\x03");
        return station.read();
    }

    // Members are built in this order and destroyed in reverse. The caller and the terminal are
    // both taken from *tnc, so the TNC must stand before them, and the platform with its clock
    // outlives all three.
    test::TestPlatform platform;
    std::unique_ptr<sim::SimTnc> tnc = test::make_scripted_tnc(1);
    test::ScriptedCaller& caller = *test::scripted(*tnc);
    test::SimTerminal station{*tnc};
};

TEST_F(SimLinkTest, ACallerConnectsAndTheLinkCarriesLinesBothWays) {
    caller.connect("JA1XYZ");
    EXPECT_TRUE(tnc->carrier());
    // The connect itself switches the TNC to converse mode; no K is needed.
    EXPECT_FALSE(tnc->command_mode());
    EXPECT_EQ(station.read(), "\r\n*** CONNECTED to JA1XYZ\r\n");
    EXPECT_EQ(caller.take_received(), "*** CONNECTED to JA1ZRV\r");

    // The second part has no CR, like a prompt, and must still reach the caller without a pump or
    // a line end.
    station.type("Hello\r\033[33m?\033[m");
    EXPECT_EQ(caller.take_received(), "Hello\r\033[33m?\033[m");
    caller.send_line("ls");
    // Each CR from the caller becomes CR LF for the station, also when one send holds two lines.
    caller.send("a\rb\r");
    EXPECT_EQ(station.read(), "ls\r\na\r\nb\r\n");
}

TEST_F(SimLinkTest, CmsgOnSendsTheConnectTextFirst) {
    // The second bytes of the three pairs (7Bh, 5Bh, 68h) lie in the ASCII range, so handling the
    // text as plain letters, such as a change of case, would damage it.
    station.command("CT Welcome to \x83\x7B\x81\x5B\x83\x68");
    station.command("CMSG ON");
    station.read();
    caller.connect("JA1XYZ-3");
    EXPECT_EQ(station.read(), "\r\n*** CONNECTED to JA1XYZ-3\r\n");
    EXPECT_EQ(caller.received(), "*** CONNECTED to JA1ZRV\rWelcome to \x83\x7B\x81\x5B\x83\x68\r");
}

TEST_F(SimLinkTest, ConokOffRefusesTheCaller) {
    station.command("CONOK OFF");
    station.read();
    caller.connect("JA1XYZ");
    EXPECT_FALSE(caller.linked());
    EXPECT_FALSE(tnc->carrier());
    // A refused call leaves the station at its prompt. It gets a request report in place of the
    // connect report, and the caller gets no connect text.
    EXPECT_TRUE(tnc->command_mode());
    EXPECT_EQ(station.read(), "\r\n*** connect request: JA1XYZ\r\n");
    EXPECT_EQ(caller.received(), "*** JA1ZRV busy\r*** DISCONNECTED\r");
}

TEST_F(SimLinkTest, CmsgdiscGivesTheConnectTextAndDisconnects) {
    station.command("CT Busy now");
    station.command("CMSGDISC ON");
    station.read();
    caller.connect("JA1XYZ");
    // CMSG is still OFF, so the text set by CT is left out although the link is ended at once.
    EXPECT_EQ(caller.take_received(), "*** CONNECTED to JA1ZRV\r*** DISCONNECTED\r");
    // The exact answer also shows that the first call left the TNC in command mode, with no report
    // waiting in front of the reply.
    EXPECT_EQ(station.command("CMSG ON"), "\r\nCMSG was OFF\r\ncmd:");
    caller.connect("JA1XYZ");
    EXPECT_EQ(caller.take_received(), "*** CONNECTED to JA1ZRV\rBusy now\r*** DISCONNECTED\r");
    EXPECT_FALSE(caller.linked());
    EXPECT_FALSE(tnc->carrier());
    EXPECT_EQ(station.read(), "");  // the station hears nothing of these callers
}

TEST_F(SimLinkTest, DEndsTheLinkOnBothSides) {
    caller.connect("JA1XYZ");
    station.read();
    station.type("Bye");  // the caller's line is not ended: the notice starts a new one
    EXPECT_EQ(enter_command_mode(), "cmd:");
    EXPECT_EQ(station.command("D"), "\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(tnc->carrier());
    EXPECT_FALSE(caller.linked());
    // The CR after Bye comes from the TNC: it closes the open line so that the notice starts at
    // the left edge.
    EXPECT_EQ(caller.received(), "*** CONNECTED to JA1ZRV\rBye\r*** DISCONNECTED\r");
    // D without a link gets the same answer, so a station that disconnects after the caller has
    // gone is not left waiting.
    EXPECT_EQ(station.command("D"), "\r\n*** DISCONNECTED\r\ncmd:");
}

TEST_F(SimLinkTest, ACallerWhoLeavesDropsTheCarrierBeforeTheReport) {
    caller.connect("JA1XYZ");
    caller.send_line("Q");
    EXPECT_EQ(station.read(), "\r\n*** CONNECTED to JA1XYZ\r\nQ\r\n");
    caller.leave();
    // The carrier is checked before the report is read: a station watching only the carrier must
    // see the loss without taking any text first.
    EXPECT_FALSE(tnc->carrier());
    EXPECT_EQ(station.read(), "*** DISCONNECTED\r\n");
    // The station's closing text goes nowhere, and its disconnect is answered.
    station.type("73\r");
    // received() holds everything since the test began, so the missing 73 shows it was dropped.
    // The next check shows it did not go out as a UI frame either.
    EXPECT_EQ(caller.received(), "*** CONNECTED to JA1ZRV\r*** DISCONNECTED\r");
    EXPECT_TRUE(caller.heard().empty());
    EXPECT_EQ(enter_command_mode(), "cmd:");
    EXPECT_EQ(station.command("D"), "\r\n*** DISCONNECTED\r\ncmd:");
}

TEST_F(SimLinkTest, CtrlCAndTheFlowCharactersNeverReachTheCaller) {
    caller.connect("JA1XYZ");
    station.read();
    // The literal is cut after each hex escape because b and c are hex digits and would be taken
    // into it. The length 7 is given because the text holds a NUL, where a plain C string would
    // end.
    station.type(
        std::string("a\x11"
                    "b\x13"
                    "c\0d",
                    7));
    // The string above ends with its XOFF (13h) unanswered, so an XON (11h) follows before the
    // TNC's output is read again.
    station.type("\x11");
    // The NUL is data and passes; only 11h and 13h are taken out, and the text after the 13h still
    // goes on to the caller.
    EXPECT_EQ(caller.take_received(), "*** CONNECTED to JA1ZRV\rabc" + std::string(1, '\0') + "d");
    EXPECT_EQ(enter_command_mode(), "cmd:");
    EXPECT_EQ(caller.take_received(), "");
    EXPECT_TRUE(tnc->command_mode());
    EXPECT_TRUE(tnc->carrier());  // command mode keeps the link
    // K gives no answer and no prompt. It returns to the same link, as the next line shows.
    EXPECT_EQ(station.command("K"), "");
    station.type("again\r");
    EXPECT_EQ(caller.take_received(), "again\r");
}

TEST_F(SimLinkTest, EchoOnEchoesConverseTextToo) {
    station.command("ECHO ON");
    caller.connect("JA1XYZ");
    station.read();
    station.type("hi\r");
    // The echo turns CR into CR LF for the terminal, while the caller still gets the bare CR.
    EXPECT_EQ(station.read(), "hi\r\n");
    EXPECT_EQ(caller.take_received(), "*** CONNECTED to JA1ZRV\rhi\r");
}

// The ready broadcast of the station: TXUIFRAM ON, K, the message and CR.
TEST_F(SimLinkTest, TxuiframSendsEachConverseLineAsAUiFrame) {
    station.command("UNPROTO BBS");
    station.command("K");
    // With no link and TXUIFRAM still OFF, converse text has nowhere to go and is dropped, not
    // kept for later.
    station.type("lost\r");
    EXPECT_TRUE(caller.heard().empty());
    enter_command_mode();
    station.command("TXUIFRAM ON");
    station.command("K");
    const std::string ready = "\a\033[33m掲示板が空きました\033[m\a";
    // The NUL stands where the station's own send leaves one, between text and CR, and the frame
    // must keep it.
    station.type(ready + std::string(1, '\0') + "\r");
    ASSERT_EQ(caller.heard().size(), 1u);
    EXPECT_EQ(caller.heard()[0].from, "JA1ZRV");
    EXPECT_EQ(caller.heard()[0].to, "BBS");
    EXPECT_EQ(caller.heard()[0].payload, ready + std::string(1, '\0') + "\r");
    enter_command_mode();
    station.command("CR OFF");
    station.command("K");
    // With CR OFF the CR still ends the frame but is no longer part of its payload.
    station.type("two\r");
    ASSERT_EQ(caller.heard().size(), 2u);
    EXPECT_EQ(caller.heard()[1].payload, "two");
    EXPECT_EQ(caller.received(), "");  // nobody was linked
}

TEST_F(SimLinkTest, BeaconEveryNSendsTheBeaconTextEveryNTimesTenSeconds) {
    station.command("BT ZORVIK BBS");
    station.command("BEACON EVERY 3");
    // EVERY 3 means 30 seconds, so 29 is the last second without a beacon. The clock moves only
    // when the test advances it, and the TNC acts on it in pump().
    platform.clock.advance(29);
    tnc->pump();
    EXPECT_TRUE(caller.heard().empty());
    platform.clock.advance(1);
    tnc->pump();
    ASSERT_EQ(caller.heard().size(), 1u);
    EXPECT_EQ(caller.heard()[0].payload, "ZORVIK BBS\r");
    // No UNPROTO was given in this test, so the beacon goes to CQ.
    EXPECT_EQ(caller.heard()[0].to, "CQ");
    platform.clock.advance(30);
    tnc->pump();
    EXPECT_EQ(caller.heard().size(), 2u);
    station.command("BEACON EVERY 0");
    // Ten of the old periods pass, and the count stays at 2 because EVERY 0 turns the beacon off.
    platform.clock.advance(300);
    tnc->pump();
    EXPECT_EQ(caller.heard().size(), 2u);
}

TEST_F(SimLinkTest, ResetDropsTheLink) {
    caller.connect("JA1XYZ");
    station.read();
    enter_command_mode();
    EXPECT_EQ(station.command("RESET"), "\r\nZORVIK SIMULATED TNC-2 1.0\r\ncmd:");
    EXPECT_FALSE(tnc->carrier());
    // RESET ends the link as D does: the caller is told before the line goes dead.
    EXPECT_EQ(caller.received(), "*** CONNECTED to JA1ZRV\r*** DISCONNECTED\r");
}

TEST_F(SimLinkTest, QueuedLinesWaitUntilTheStationHasReadAndTheCallerHasThought) {
    caller.think_ticks = 3;
    caller.queue_line("B");
    caller.queue_line("Q");
    for (int i = 0; i < 5; ++i) tnc->pump();
    EXPECT_EQ(caller.lines_queued(), 2u);  // not linked yet
    caller.connect("JA1XYZ");
    for (int i = 0; i < 5; ++i) tnc->pump();
    EXPECT_EQ(caller.lines_queued(), 2u);  // the station has not read the connect report
    station.read();
    // One pump is enough here: the pumps made while the report lay unread need not be repeated.
    tnc->pump();
    EXPECT_EQ(caller.lines_queued(), 1u);
    EXPECT_EQ(station.read(), "B\r\n");
    // New text from the station starts the thinking time again: with think_ticks at 3, two pumps
    // hold the line back and the third sends it.
    station.type("menu\r");  // the station answers: the caller reads before typing again
    tnc->pump();
    tnc->pump();
    EXPECT_EQ(caller.lines_queued(), 1u);
    tnc->pump();
    EXPECT_EQ(station.read(), "Q\r\n");
}

TEST_F(SimLinkTest, TheTraceHasOneReadableLinePerEvent) {
    std::filesystem::path path = platform.files.root() + "/trace.txt";
    sim::SimOptions options;
    options.trace_path = path.string();
    // A second TNC, numbered 2, writes the trace; the fixture's own TNC stays idle. The number
    // appears as port2 in each line.
    auto traced = test::make_scripted_tnc(2, options);
    test::SimTerminal side(*traced);
    side.command("MY JA1ZRV");
    side.command("CT \033[36mようこそ\033[m");
    side.command("CONOK OFF");
    test::scripted(*traced)->connect("JA1AAA");
    side.command("CONOK ON");
    side.command("CMSGDISC ON");
    test::scripted(*traced)->connect("JA1BBB");
    side.command("CMSGDISC OFF");
    test::scripted(*traced)->connect("JA1CCC");
    test::scripted(*traced)->leave();
    // The TNC stays in converse mode after the caller has left, so without this Ctrl-C the next
    // command would be taken as text. The key itself leaves no line in the trace.
    side.type("\x03");
    side.command("TXUIFRAM ON");
    side.command("K");
    side.type("\aREADY\r");
    // The TNC is destroyed before the file is read, so that the whole trace has been written. The
    // terminal must not be used after this.
    traced.reset();

    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    // The trace is UTF-8 while plain literals in this source are Shift-JIS, hence u8. The times
    // are all equal because nothing advances the clock.
    const char8_t* expected =
        u8"2025-04-01 09:00:00 port2 command MY JA1ZRV\n"
        u8"2025-04-01 09:00:00 port2 command CT <ESC>[36mようこそ<ESC>[m\n"
        u8"2025-04-01 09:00:00 port2 command CONOK OFF\n"
        u8"2025-04-01 09:00:00 port2 refuse JA1AAA (CONOK OFF)\n"
        u8"2025-04-01 09:00:00 port2 command CONOK ON\n"
        u8"2025-04-01 09:00:00 port2 command CMSGDISC ON\n"
        u8"2025-04-01 09:00:00 port2 refuse JA1BBB (CMSGDISC ON)\n"
        u8"2025-04-01 09:00:00 port2 command CMSGDISC OFF\n"
        u8"2025-04-01 09:00:00 port2 connect JA1CCC\n"
        u8"2025-04-01 09:00:00 port2 disconnect JA1CCC (caller)\n"
        u8"2025-04-01 09:00:00 port2 command TXUIFRAM ON\n"
        u8"2025-04-01 09:00:00 port2 command K\n"
        u8"2025-04-01 09:00:00 port2 ui JA1ZRV>CQ <BEL>READY<CR>\n";
    EXPECT_EQ(got.str(), reinterpret_cast<const char*>(expected));
}

// Any source plugs in behind the same TNC: here one that records what the TNC asks of
// it, reads a parameter, and can go dead as a modem that is gone.
class RecordingSource : public sim::LinkSource {
  public:
    void accept_link(const std::string& mycall) override { log += "accept " + mycall + ";"; }
    void refuse_link(const std::string& mycall) override { log += "refuse " + mycall + ";"; }
    // Data goes into the log without a mark of its own, so the next entry follows it directly, as
    // in "hi\rend;".
    void send_data(std::string_view bytes) override { log += std::string(bytes); }
    void end_link() override { log += "end;"; }
    void send_ui(const std::string& from, const std::string& to,
                 std::string_view payload) override {
        log += "ui " + from + ">" + to + " " + std::string(payload) + ";";
    }
    void mycall_changed(const std::string& mycall) override { log += "my " + mycall + ";"; }
    // While this is false the TNC is silent to the station and carries out none of its commands.
    bool answering() const override { return alive; }
    void call(const std::string& from) { tnc_->incoming_link(from); }
    std::string paclen() const { return tnc_->parameter("PACLEN"); }
    std::string log;
    bool alive = true;
};

TEST(SimLinkSource, AnotherSourceSeesTheSameTncBehaviour) {
    test::TestPlatform platform;
    auto owned = std::make_unique<RecordingSource>();
    // The reference is taken before the move. The object stays where it is on the heap, but from
    // then on the TNC owns it and the reference is good only as long as the TNC lives.
    RecordingSource& source = *owned;
    sim::SimTnc tnc(3, std::move(owned), {});
    test::SimTerminal station(tnc);
    station.read();
    station.command("ECHO OFF");
    station.command("MY JA1ZRV");
    station.command("PACLEN 64");
    EXPECT_EQ(source.paclen(), "64");
    source.call("JA1XYZ");
    station.type("hi\r");
    station.type("\x03");
    station.command("D");
    // Only what concerns the link reaches the source: ECHO, PACLEN and the Ctrl-C leave no entry,
    // and D becomes the end.
    EXPECT_EQ(source.log, "my JA1ZRV;accept JA1ZRV;hi\rend;");

    station.read();
    source.alive = false;
    EXPECT_EQ(station.command("MY JA1ABC"), "");
    EXPECT_EQ(tnc.parameter("MYCALL"), "JA1ZRV");
    source.alive = true;
    // Once the source answers again an empty line brings a plain prompt, with no late reply to the
    // command given while it was dead.
    EXPECT_EQ(station.command(""), "\r\ncmd:");
}

}  // namespace
}  // namespace zorvik

// Sending, waiting for a TNC answer, reading the caller's lines and the idle echo.
#include <string>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "tnc/tnc.hpp"
#include "tnc/tnc_test_support.hpp"

namespace zorvik::tnc_test {
namespace {

using namespace std::string_literals;

// These tests play both ends of a serial line: bytes are fed to a channel at once or at set
// virtual times, a send, wait or read call runs, and the line buffer, session flags, console and
// clock are compared. Reads and waits work on traffic.current_port, so a test on another port sets
// it first. Timeouts cost no real time, since the clock moves only with idle calls or when a test
// advances it. A wait that gives up chains to reset.com, which reaches the test as RunEnded.
class LineIoTest : public TncTest {
  protected:
    LineIoTest() { set_port_count("3"); }
    test::QueueChannel& port(int n) { return platform.channel[n]; }
    // Copies the unread bytes without taking them, to show where a read stopped.
    std::string waiting(int n) {
        return std::string(port(n).incoming.begin(), port(n).incoming.end());
    }
    // A caller's session on the port: carrier up and connected.
    void caller_on(int n) {
        traffic.current_port = static_cast<std::int16_t>(n);
        port(n).set_carrier(true);
        session.connected = 1;
    }
    std::string line() const { return traffic.line_buffer.c_str(); }
};

// ---------------------------------------------------------------- sending

TEST_F(LineIoTest, SendTextPutsTheTerminatingZeroByteOnTheWire) {
    send_text(1, "0123456789");
    // The s suffix keeps the zero byte in the expected string. Ten digits and the zero make 11
    // bytes, and send_char adds just its own, giving 12.
    EXPECT_EQ(port(1).sent(), "0123456789\0"s);
    send_char(1, '\r');
    EXPECT_EQ(port(1).sent().size(), 12u);
    EXPECT_EQ(port(0).sent(), "");
}

// 0x03, 0x11 and 0x13 go out as spaces, while ESC, CR, 0x1A and the Shift-JIS lead byte pass
// unchanged.
TEST_F(LineIoTest, StoredBytesNeverCarryTheTncsControlCharacters) {
    for (int b : {0x03, 0x11, 0x13, 0x1B, 0x0D, 0x1A, 0x82, 0x41})
        send_stored_byte(0, static_cast<std::uint8_t>(b));
    // The literal is split because A is a hex digit and would otherwise become part of the \x82
    // escape.
    EXPECT_EQ(port(0).sent(),
              "   \x1b\r\x1a\x82"
              "A"s);
}

// ---------------------------------------------------------------- wait_for_text

TEST_F(LineIoTest, WaitMatchesAnAnswerSplitOverReadsAfterOtherText) {
    // The earlier "cmd " is a near miss: the match fails at its fourth character and has to start
    // afresh.
    trickle(platform, 0,
            "\r\nMYCALL wa cmd cm"
            "d:rest");
    wait_for_text("cmd:");
    // The wait ends at the match; what follows stays for the next read.
    EXPECT_EQ(platform.chainer.chains.size(), 0u);
    // Gives the trickle time to deliver the bytes after the match.
    for (int i = 0; i < 10; ++i) platform.idler.idle();
    EXPECT_EQ(waiting(0), "rest");
}

TEST_F(LineIoTest, WaitSeesBytesAlreadyQueuedButNotWhatEarlierReadsTook) {
    port(0).feed("cmd:");
    wait_for_text("cmd:");  // queued before the call: counts
    EXPECT_TRUE(port(0).incoming.empty());

    port(0).feed("cmd:");
    drain_port();  // taken by an earlier read: gone
    const std::int64_t start = platform.clock.now_ms();
    EXPECT_THROW(wait_for_text("cmd:"), test::RunEnded);
    ASSERT_EQ(platform.chainer.chains, std::vector<std::string>{"reset.com"});
    const std::int64_t waited = platform.clock.now_ms() - start;
    // The wait gives up after a little more than 30 seconds; the upper bound leaves room for
    // timers that count whole seconds.
    EXPECT_GT(waited, 30'000);
    EXPECT_LE(waited, 32'000);
}

TEST_F(LineIoTest, WaitIsCaseSensitiveAndReadsOnlyTheCurrentPort) {
    traffic.current_port = 2;
    port(0).feed("was");
    port(2).feed("WAS Was wa");
    // Completes the lower-case "was" on port 2. A wait that ignored case, or read port 0, would
    // end before 5 seconds.
    at_ms(platform, 5'000, [&] { port(2).feed("s"); });
    wait_for_text("was");
    EXPECT_GE(platform.clock.now_ms(), 5'000);
    EXPECT_EQ(waiting(0), "was");
}

TEST_F(LineIoTest, ATncThatTalksWithoutEverAnsweringRestartsTheStation) {
    // Feeds a byte on every idle call, so a limit that started again with each byte received would
    // never run out.
    platform.idler.hooks.push_back([&] { port(0).feed("x"); });
    EXPECT_THROW(wait_for_text("cmd:"), test::RunEnded);
    EXPECT_EQ(platform.chainer.chains, std::vector<std::string>{"reset.com"});
    EXPECT_LE(platform.clock.now_ms(), 32'000);
}

// The result is the position of the matching argument. "DISCONNECTED" contains "CONNECTED" but not
// the " to " after it, so it cannot match the first text. The "\r\ncmd:" left by the first wait is
// passed over by the second.
TEST_F(LineIoTest, WaitForEitherTellsWhichTextCameFirst) {
    port(0).feed("\r\nLink state is: DISCONNECTED\r\ncmd:");
    EXPECT_EQ(wait_for_either("CONNECTED to ", "DISCONNECTED"), 2);
    port(0).feed("\r\nLink state is: CONNECTED to JA1ABC\r\n");
    EXPECT_EQ(wait_for_either("CONNECTED to ", "DISCONNECTED"), 1);
    EXPECT_EQ(waiting(0), "JA1ABC\r\n");
}

// The operating system's stop is served by the wait that is waiting, whatever it waits
// for; while it is carried out each TNC has a short time for each answer, and one that
// let an answer pass is not waited for again, also while it is busy, but still gets
// what is sent to it.
TEST_F(LineIoTest, AStopRequestIsServedByTheWaitAndItsAnswersAreBounded) {
    static int served = 0;
    served = 0;
    set_stop_handler([] {
        ++served;
        bound_tnc_answers();
    });
    at_ms(platform, 7000, [&] { platform.stop.raise(platform::kKeyF3); });
    traffic.current_port = 1;
    EXPECT_EQ(wait_for_either("cmd:", nullptr), 0);
    EXPECT_EQ(platform.clock.now_ms(), 7000);
    EXPECT_GE(served, 1);
    EXPECT_TRUE(tnc_answers.given_up[1]);

    const std::int64_t start = platform.clock.now_ms();
    wait_for_text("was");
    EXPECT_EQ(platform.clock.now_ms(), start);  // given up: not waited for again
    traffic.current_port = 0;
    at_ms(platform, start + 1500, [&] { port(0).feed("cmd:"); });
    EXPECT_EQ(wait_for_either("cmd:", nullptr), 1);
    EXPECT_FALSE(tnc_answers.given_up[0]);
    EXPECT_EQ(wait_for_either("was", nullptr), 0);  // more than two seconds
    EXPECT_GE(platform.clock.now_ms() - start, 1500 + 2000);
    EXPECT_LE(platform.clock.now_ms() - start, 1500 + 3000);
    EXPECT_TRUE(tnc_answers.given_up[0]);
    EXPECT_TRUE(platform.chainer.chains.empty());
}

TEST_F(LineIoTest, WhileTheStationStopsABusyTncIsWaitedForAShortTimeOnly) {
    struct BusyChannel : test::QueueChannel {
        bool transmit_busy() override { return true; }
    } busy;
    platform.door.channels[2] = &busy;
    platform.install();
    platform::serial_initialise(2, 0x004D);
    bound_tnc_answers();
    send_text(2, "CMSGDISC ON");
    EXPECT_GE(platform.clock.now_ms(), 2000);
    EXPECT_LE(platform.clock.now_ms(), 3000);
    EXPECT_EQ(busy.sent(), "CMSGDISC ON\0"s);
    EXPECT_TRUE(platform.chainer.chains.empty());
}

// ---------------------------------------------------------------- read_line

TEST_F(LineIoTest, ReadLineTakesALineEndedByCrLf) {
    caller_on(1);
    // Set beforehand to show that read_line() clears it; the clock is moved on so that a stale
    // start time would show.
    session.link_lost = 1;
    platform.clock.advance(100);
    port(1).feed("abc\r\nnext");
    read_line();
    EXPECT_EQ(line(), "abc\n");
    EXPECT_EQ(session.link_lost, 0);
    EXPECT_EQ(session.connected, 1);
    EXPECT_EQ(clock_state.line_read_start_time, now_seconds());
    EXPECT_EQ(waiting(1), "next");
}

// The byte after a CR is taken as its line feed unseen, so the x is lost and the next line is
// "yz".
TEST_F(LineIoTest, ReadLineDropsTheByteAfterACrEvenWhenItIsNoLineFeed) {
    caller_on(0);
    trickle(platform, 0, "abc\rxyz\r\n");
    read_line();
    EXPECT_EQ(line(), "abc\n");
    read_line();
    EXPECT_EQ(line(), "yz\n");
}

// The first 255 bytes come back without a newline, and the next read returns the remaining 45 with
// one.
TEST_F(LineIoTest, ReadLineCutsALongLineAt255Bytes) {
    caller_on(0);
    port(0).feed(std::string(300, 'a') + "\r\n");
    read_line();
    EXPECT_EQ(line(), std::string(255, 'a'));
    read_line();
    EXPECT_EQ(line(), std::string(45, 'a') + "\n");
}

TEST_F(LineIoTest, ReadLineKeepsTheTncsControlCharactersOutOfTheLine) {
    caller_on(0);
    // The five control bytes, zero included, each become a space, while ESC stays so that callers
    // can send colours.
    port(0).feed("\x00\x03\x11\x13\x1a\x1b[31mX\r\n"s);
    read_line();
    EXPECT_EQ(line(), "     \x1b[31mX\n");
}

// What was received before the drop stays in the buffer, and hold_time_over at 0 tells a lost
// carrier from a timeout.
TEST_F(LineIoTest, ReadLineStopsWhenTheCarrierDrops) {
    caller_on(0);
    port(0).feed("ab");
    at_ms(platform, 7'000, [&] { port(0).set_carrier(false); });
    read_line();
    EXPECT_EQ(line(), "ab");
    EXPECT_EQ(session.link_lost, 1);
    EXPECT_EQ(session.connected, 0);
    EXPECT_EQ(session.hold_time_over, 0);
    EXPECT_LT(platform.clock.now_ms(), 7'100);
}

// The newline is already stored when the wait for the byte after the CR begins, so the line is
// complete even though the link is lost.
TEST_F(LineIoTest, ReadLineWaitingForTheByteAfterCrStopsWhenTheCarrierDrops) {
    caller_on(0);
    port(0).feed("abc\r");
    at_ms(platform, 3'000, [&] { port(0).set_carrier(false); });
    read_line();
    EXPECT_EQ(line(), "abc\n");
    EXPECT_EQ(session.link_lost, 1);
    EXPECT_EQ(session.connected, 0);
}

TEST_F(LineIoTest, ReadLineEndsWithTheHoldTime) {
    caller_on(0);
    port(0).feed("abc\r");  // even the wait after a CR ends with the hold time
    read_line();
    EXPECT_EQ(session.hold_time_over, 1);
    EXPECT_EQ(session.connected, 0);
    EXPECT_EQ(session.link_lost, 1);
    // The hold time is 300 seconds. Running out of it sets link_lost as well, though the carrier
    // is still up.
    EXPECT_GT(platform.clock.now_ms(), 300'000);
    EXPECT_LE(platform.clock.now_ms(), 302'000);
}

TEST_F(LineIoTest, ALineThatArrivesAsTheLinkEndsIsNotTheCallersAnswer) {
    caller_on(0);
    // The carrier is down before the read starts, so the TNC's own message must not come back as
    // text from the caller.
    port(0).set_carrier(false);
    port(0).feed("\r\n*** DISCONNECTED\r\n");
    read_line();
    EXPECT_EQ(line(), "\n");
    EXPECT_EQ(session.link_lost, 1);
    EXPECT_EQ(session.connected, 0);
}

TEST_F(LineIoTest, ReadLineServesTheSysopsKeysWhileItWaits) {
    caller_on(0);
    // The key comes a second before the line, so it has to be served during the wait, and it must
    // not end up in the caller's text.
    at_ms(platform, 1'000, [&] { platform.console.keys.push_back('x'); });
    at_ms(platform, 2'000, [&] { port(0).feed("ok\r\n"); });
    read_line();
    EXPECT_TRUE(platform.console.keys.empty());
    EXPECT_EQ(line(), "ok\n");
}

TEST_F(LineIoTest, TheSysopsCutOffKeyEndsTheRead) {
    caller_on(0);
    ScriptedTnc tnc(platform, 0);
    // F1 ends the session from the console with the carrier still up, and the scripted TNC must
    // have been given D.
    at_ms(platform, 1'000, [&] { platform.console.keys.push_back(platform::kKeyF1); });
    read_line();
    EXPECT_EQ(session.connected, 0);
    EXPECT_EQ(session.link_lost, 1);
    EXPECT_NE(tnc.find("D"), nullptr);
}

// ---------------------------------------------------------------- drain and the idle echo

TEST_F(LineIoTest, DrainPortShowsEveryWaitingByte) {
    traffic.current_port = 1;
    port(1).feed("cmd:\r\nA");
    drain_port();
    EXPECT_TRUE(port(1).incoming.empty());
    EXPECT_EQ(platform.console.transcript, "cmd:\r\nA");
}

// One call handles one line and leaves "NEXT" queued. The text colour is set for the line and put
// back to 7 afterwards.
TEST_F(LineIoTest, TheFilteredEchoDropsColoursAndColoursTheLineByPort) {
    traffic.current_port = 1;
    port(1).feed("\x1b[31mABC\x1b[m\r\nNEXT");
    poll_port_line();
    EXPECT_EQ(line(), "ABC\n");
    EXPECT_EQ(platform.console.transcript, "ABC\n");
    EXPECT_EQ(platform.console.cell(1, 1).colour, 3);  // port 2 is cyan
    EXPECT_EQ(platform.console.colour(), 7);
    EXPECT_EQ(waiting(1), "NEXT");
}

TEST_F(LineIoTest, TheEchoColourFollowsThePort) {
    for (int p : {0, 2}) {
        traffic.current_port = static_cast<std::int16_t>(p);
        port(p).feed("Z\r\n");
        poll_port_line();
    }
    EXPECT_EQ(platform.console.cell(1, 1).colour, 7);
    EXPECT_EQ(platform.console.cell(2, 1).colour, 2);  // port 3 is green
}

TEST_F(LineIoTest, TheUnfilteredEchoPassesTheColoursToTheConsole) {
    // With the filter off the sequences stay in the line buffer too, and the console acts on them.
    traffic.echo_filter = 0;
    port(0).feed("\x1b[31mABC\x1b[m\r\n");
    poll_port_line();
    EXPECT_EQ(line(), "\x1b[31mABC\x1b[m\n");
    EXPECT_EQ(platform.console.text_at(1, 1, 3), "ABC");
    EXPECT_NE(platform.console.cell(1, 1).colour, 7);
}

TEST_F(LineIoTest, TheEchoTakesAPartialLineWithoutWaiting) {
    port(0).feed("cm");
    poll_port_line();
    EXPECT_EQ(line(), "cm");
    EXPECT_EQ(platform.clock.now_ms(), 0);
    // The empty result also shows that the earlier "cm" is not left in the buffer.
    poll_port_line();  // nothing waits: nothing shown, no wait
    EXPECT_EQ(line(), "");
    EXPECT_EQ(platform.clock.now_ms(), 0);
}

TEST_F(LineIoTest, TheEchoWaitsAtMostTwoSecondsForTheByteAfterCr) {
    port(0).feed("X\r");
    at_ms(platform, 3'500, [&] { port(0).feed("Y"); });
    poll_port_line();
    EXPECT_EQ(line(), "X\n");
    EXPECT_GE(platform.clock.now_ms(), 2'000);
    EXPECT_LT(platform.clock.now_ms(), 3'500);
    // 200 idle calls of at least 10 ms pass 2 seconds, enough to reach the Y at 3.5 seconds; it
    // stays queued because the echo has stopped waiting for it.
    for (int i = 0; i < 200; ++i) platform.idler.idle();
    EXPECT_EQ(waiting(0), "Y");
}

// The key is queued before the call, so the wait for the byte after the CR ends without the clock
// moving.
TEST_F(LineIoTest, AConsoleKeyEndsTheEchosWaitAndIsServed) {
    port(0).feed("X\r");
    platform.console.keys.push_back('x');
    poll_port_line();
    EXPECT_EQ(line(), "X\n");
    EXPECT_EQ(platform.clock.now_ms(), 0);
    EXPECT_TRUE(platform.console.keys.empty());
}

// A TNC that streams a colour sequence without its end cannot hold a stop request: the
// echo ends there and serves it.
TEST_F(LineIoTest, AStopRequestEndsTheEchosDroppingAndIsServed) {
    static int served = 0;
    served = 0;
    set_stop_handler([] { ++served; });
    port(0).feed("A\x1b[31");
    platform.idler.hooks.push_back([&] { port(0).feed(";1"); });
    at_ms(platform, 5'000, [&] { platform.stop.raise(platform::kKeyF3); });
    poll_port_line();
    EXPECT_EQ(line(), "A");
    EXPECT_EQ(platform.clock.now_ms(), 5'000);
    EXPECT_GE(served, 1);
}

// The sequence lacks its final m. Once the wait ends it is forgotten, so the later B is text and
// not the end of the sequence.
TEST_F(LineIoTest, AnUnfinishedColourSequenceIsDroppedForTwoSecondsOnly) {
    port(0).feed("A\x1b[31");
    at_ms(platform, 4'000, [&] { port(0).feed("BC\r\n"); });
    poll_port_line();
    EXPECT_EQ(line(), "A");
    EXPECT_LT(platform.clock.now_ms(), 4'000);
    for (int i = 0; i < 200; ++i) platform.idler.idle();
    poll_port_line();
    EXPECT_EQ(line(), "BC\n");
}

// The 260 letters split into 255 and 5, and the 0x1A after them is shown as a space.
TEST_F(LineIoTest, TheEchoShowsAtMost255BytesAtATime) {
    port(0).feed(std::string(260, 'e') + "\x1a\r\n");
    poll_port_line();
    EXPECT_EQ(line(), std::string(255, 'e'));
    poll_port_line();
    EXPECT_EQ(line(), "eeeee \n");
}

}  // namespace
}  // namespace zorvik::tnc_test

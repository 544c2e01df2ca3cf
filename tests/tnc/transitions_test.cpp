// The busy and ready transitions of the other ports, and the TNC restart.
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/core.hpp"
#include "tnc/tnc.hpp"
#include "tnc/tnc_test_support.hpp"

namespace zorvik::tnc_test {
namespace {

using namespace std::string_literals;

// The s suffix builds the string from the whole literal. Without it the text would end at the NUL
// behind D, and the CMSGDISC command would never be compared.
const std::string kBusyStream = "\x03\rD\0\rCMSGDISC ON\0\r"s;

std::string ready_stream(const std::string& message) {
    // Commands end in NUL and CR, while the message stands between BELs and colour codes. The last
    // piece needs its s suffix most of all: it begins with a NUL, so as a plain literal it would
    // add nothing.
    return "\x03\rCMSGDISC OFF\0\rTXUIFRAM ON\0\rK\0\r"s + "\a\x1b[33m" + message + "\x1b[m\a" +
           "\0\r\x03\rTXUIFRAM OFF\0\r"s;
}

class TransitionsTest : public TncTest {
  protected:
    TransitionsTest() {
        // All three TNCs write into one journal, which makes the order of commands across ports
        // visible. Their own lines show only the order within one port.
        for (int p = 0; p < 3; ++p) tnc[p].journal = &journal;
        message_texts.msg[134] = "BBS QRV";
    }
    void session_on(int port) {
        // Ports are counted from 0 here but from 1 in the journal and the console texts, so
        // session_on(1) is a caller on port 2.
        traffic.current_port = static_cast<std::int16_t>(port);
        session.connected = 1;
    }
    std::string sent(int p) { return platform.channel[p].sent(); }
    // The milliseconds between the ready message and the command that follows it.
    std::int64_t pause_after_message(int p) {
        // Remembers the latest converse line that is not the K command; the first command-mode
        // line after it ends the pause.
        const ScriptedTnc::Line* message = nullptr;
        for (const ScriptedTnc::Line& l : tnc[p].lines) {
            if (message && !l.converse) return l.ms - message->ms;
            if (l.converse && l.text != "K") message = &l;
        }
        // Without a message and a following command the result is -1, which fails the lower bounds
        // in the tests.
        return -1;
    }

    std::vector<std::string> journal;
    ScriptedTnc tnc[3] = {{platform, 0}, {platform, 1}, {platform, 2}};
};

TEST_F(TransitionsTest, BusyTurnsTheOtherPortsAwayInOrderAndShowsNothing) {
    set_port_count("3");
    session_on(1);
    ports_busy();
    EXPECT_EQ(sent(0), kBusyStream);
    EXPECT_EQ(sent(1), "");
    // Index 1 holds the session and gets no byte, so the journal goes straight from port 1 to port
    // 3.
    EXPECT_EQ(sent(2), kBusyStream);
    EXPECT_EQ(journal, (std::vector<std::string>{"1:", "1:D", "1:CMSGDISC ON", "3:", "3:D",
                                                 "3:CMSGDISC ON"}));
    EXPECT_EQ(platform.console.transcript, "");
    EXPECT_EQ(traffic.current_port, 1);
}

TEST_F(TransitionsTest, ReadyAnnouncesTheBoardOnTheOtherPorts) {
    set_port_count("3");
    session_on(1);
    ports_ready();
    EXPECT_EQ(sent(0), ready_stream("BBS QRV"));
    EXPECT_EQ(sent(1), "");
    EXPECT_EQ(sent(2), ready_stream("BBS QRV"));
    EXPECT_EQ(journal.front(), "1:");
    EXPECT_EQ(journal.back(), "3:TXUIFRAM OFF");
    // The message goes out in converse mode, so the TNC sends it as a UI frame.
    EXPECT_EQ(tnc[0].converse_lines(), (std::vector<std::string>{"\a\x1b[33mBBS QRV\x1b[m\a\0"s}));
    EXPECT_EQ(platform.console.transcript,
              "\n[PORT1 READY MESSAGE SENT]\n[PORT3 READY MESSAGE SENT]\n");
    // The session's port is still in port_memo after the round, and current_port is back at the
    // same value.
    EXPECT_EQ(port_transitions.port_memo, 1);
    EXPECT_EQ(traffic.current_port, 1);
    for (int p : {0, 2}) {
        // Ports 1 and 3 both wait more than two and at most three seconds before TXUIFRAM OFF. The
        // next test has the shorter wait.
        EXPECT_GT(pause_after_message(p), 2'000) << p;
        EXPECT_LE(pause_after_message(p), 3'000) << p;
    }
}

TEST_F(TransitionsTest, ReadyPausesOneSecondOnPort2AfterASessionOnPort3) {
    set_port_count("3");
    session_on(2);
    ports_ready();
    EXPECT_EQ(sent(2), "");
    EXPECT_GT(pause_after_message(0), 2'000);
    // With the session on port 3, port 2 waits only between one and two seconds, while port 1
    // keeps its two.
    EXPECT_GT(pause_after_message(1), 1'000);
    EXPECT_LE(pause_after_message(1), 2'000);
    EXPECT_EQ(platform.console.transcript,
              "\n[PORT1 READY MESSAGE SENT]\n[PORT2 READY MESSAGE SENT]\n");
    EXPECT_EQ(traffic.current_port, 2);
}

TEST_F(TransitionsTest, AnEmptyReadyTextStillBroadcastsItsFrame) {
    set_port_count("2");
    message_texts.msg[134] = "";
    session_on(1);
    ports_ready();
    // Even without text the BELs and colour codes remain, so the frame between K and TXUIFRAM OFF
    // is not empty.
    EXPECT_EQ(sent(0), ready_stream(""));
    EXPECT_EQ(platform.console.transcript, "\n[PORT1 READY MESSAGE SENT]\n");
}

TEST_F(TransitionsTest, OnePortHasNoOtherPorts) {
    set_port_count("1");
    session_on(0);
    ports_busy();
    ports_ready();
    EXPECT_EQ(sent(0), "");
    EXPECT_EQ(platform.console.transcript, "");
}

TEST_F(TransitionsTest, ASessionOnAPortTheStationDoesNotUseIsFatal) {
    set_port_count("2");
    // Two ports have the indexes 0 and 1, so index 2 is the first one out of range.
    session_on(2);
    EXPECT_THROW(ports_ready(), test::RunEnded);
    EXPECT_EQ(platform.chainer.chains, std::vector<std::string>{"reset.com"});
    // A find result of 0 means that the port number opens the console output, with nothing printed
    // before it.
    EXPECT_EQ(platform.console.transcript.find("port_memo=2"), 0u);
    EXPECT_EQ(platform.console.bells, 21);
    EXPECT_GE(platform.clock.now_ms(), 10'000);
    EXPECT_EQ(sent(0) + sent(1), "");
}

TEST_F(TransitionsTest, RestartRestartsEveryPortAndLeavesPort3Unawaited) {
    set_port_count("3");
    traffic.current_port = 1;
    // Port 3 stays silent, yet the run ends normally within a second of clock time. The same
    // silence on port 2 costs over 30 seconds in the last test.
    tnc[2].unanswered.insert("RESTART");
    restart_tncs();
    for (int p = 0; p < 3; ++p) EXPECT_EQ(sent(p), "\x03\rRESTART\0\r"s) << p;
    EXPECT_EQ(platform.console.transcript, "\n[TNC1 RESTART]\n[TNC2 RESTART]\n[TNC3 RESTART]\n");
    EXPECT_EQ(traffic.current_port, 1);
    EXPECT_LT(platform.clock.now_ms(), 1'000);
    EXPECT_TRUE(platform.chainer.chains.empty());
}

TEST_F(TransitionsTest, RestartOfOnePortCountRestartsPort1Only) {
    set_port_count("1");
    restart_tncs();
    EXPECT_EQ(sent(0), "\x03\rRESTART\0\r"s);
    // The fixture has three TNCs in every test, so it is the port count that keeps ports 2 and 3
    // quiet.
    EXPECT_EQ(sent(1) + sent(2), "");
    EXPECT_EQ(platform.console.transcript, "\n[TNC1 RESTART]\n");
}

TEST_F(TransitionsTest, ATncThatDoesNotComeBackFromRestartRestartsTheStation) {
    set_port_count("2");
    tnc[1].unanswered.insert("RESTART");
    EXPECT_THROW(restart_tncs(), test::RunEnded);
    EXPECT_EQ(platform.chainer.chains, std::vector<std::string>{"reset.com"});
    // The station gives up on the silent TNC only after more than 30 seconds, then chains to
    // reset.com.
    EXPECT_GT(platform.clock.now_ms(), 30'000);
}

}  // namespace
}  // namespace zorvik::tnc_test

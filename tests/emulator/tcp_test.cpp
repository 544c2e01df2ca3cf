// The simulated TNC with callers over TCP: the call-sign question, text mode and raw
// mode with Shift-JIS both ways, refusals, the end of a link from either side, and the
// port specification of the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>

#include "emulator/detail.hpp"
#include "support/sim_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

namespace sim = emulator;

std::string u8s(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

class SimTcpTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        sim::PortSpec spec;
        spec.port = 0;  // an ephemeral port
        spec.raw = GetParam();
        std::string error;
        tnc = sim::make_sim_tnc(spec, 1, {}, error);
        ASSERT_TRUE(tnc) << error;
        port = tnc->tcp()->bound_port();
        ASSERT_GT(port, 0);
        station = std::make_unique<test::SimTerminal>(*tnc);
        station->read();
        station->command("ECHO OFF");
        station->command("MY JA1ZRV");
        station->read();
    }
    // A caller through the question to a link.
    std::unique_ptr<test::TcpCaller> linked_caller(const std::string& answer) {
        auto c = std::make_unique<test::TcpCaller>(*tnc, port);
        EXPECT_EQ(c->read_until("callsign: "), opening() + "callsign: ");
        c->send(answer);
        EXPECT_TRUE(c->pump_until([&] { return tnc->carrier(); }));
        return c;
    }
    // A caller who answers the question and hears the TNC busy, then the connection ends.
    void expect_turned_away(const std::string& answer) {
        test::TcpCaller c(*tnc, port);
        c.read_until("callsign: ");
        c.send(answer);
        std::string got;
        EXPECT_TRUE(c.read_to_close(got));
        EXPECT_EQ(got, "*** JA1ZRV busy" + line_end() + "*** DISCONNECTED" + line_end());
    }
    std::string station_reads_until(const std::string& ending) {
        std::string got;
        test::pump_until(*tnc, [&] {
            got += station->read();
            return got.size() >= ending.size() &&
                   got.compare(got.size() - ending.size(), ending.size(), ending) == 0;
        });
        return got;
    }
    std::string line_end() const { return GetParam() ? "\r" : "\r\n"; }
    // A text-mode port asks the caller to send in BINARY and offers and asks for
    // SUPPRESS-GO-AHEAD; a terminal that is no TELNET client (as this one) never answers and
    // is asked nothing more.
    std::string opening() const {
        return GetParam() ? "" : std::string("\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 9);
    }

    test::TestPlatform platform;
    std::unique_ptr<sim::SimTnc> tnc;
    std::unique_ptr<test::SimTerminal> station;
    int port = 0;
};

TEST_P(SimTcpTest, TheCallSignAnswerBecomesAnIncomingLink) {
    auto c = linked_caller("ja1xyz-2\r\n");
    EXPECT_EQ(station->read(), "\r\n*** CONNECTED to JA1XYZ-2\r\n");
    EXPECT_FALSE(tnc->command_mode());
    EXPECT_EQ(c->read_until(line_end()), "*** CONNECTED to JA1ZRV" + line_end());
}

TEST_P(SimTcpTest, ShiftJisGoesBothWays) {
    auto c = linked_caller("JA1XYZ\r");
    c->read_until(line_end());
    station->read();
    const std::string greeting = "\033[33mこんにちは\033[m";  // Shift-JIS in this source
    ASSERT_EQ(greeting.substr(5, 2), "\x82\xB1");
    station->type(greeting + std::string(1, '\0') + "\r");
    if (GetParam()) {
        EXPECT_EQ(c->read_until("\r"), greeting + std::string(1, '\0') + "\r");
    } else {
        EXPECT_EQ(c->read_until("\r\n"), u8s(u8"\033[33mこんにちは\033[m\r\n"));
    }

    if (GetParam()) {
        c->send("\x93\xfa\x96\x7b\r");  // the caller's bytes as they come
        EXPECT_EQ(station_reads_until("\r\n"), "\x93\xfa\x96\x7b\r\n");
        c->send("x\r\n");
        EXPECT_EQ(station_reads_until("\n\n"), "x\r\n\n");
    } else {
        c->send(u8s(u8"日本\r\n"));
        EXPECT_EQ(station_reads_until("\r\n"), "日本\r\n");
        c->send(std::string("a\nb\r\0c\r", 7));
        EXPECT_EQ(station_reads_until("c\r\n"), "a\r\nb\r\nc\r\n");
    }
}

class SimTcpTextTest : public SimTcpTest {};
class SimTcpRawTest : public SimTcpTest {};

// A character cut between two reads or two writes comes through whole.
TEST_P(SimTcpTextTest, ACharacterSplitOverTwoPiecesComesThroughWhole) {
    auto c = linked_caller("JA1XYZ\r\n");
    c->read_until("\r\n");
    station->read();
    station->type("\x82");
    tnc->pump();
    station->type("\xA0\r");
    EXPECT_EQ(c->read_until("\r\n"), u8s(u8"あ\r\n"));
    const std::string a = u8s(u8"あ");
    c->send(a.substr(0, 2));
    c->pump_until([] { return false; });
    EXPECT_EQ(station->read(), "");
    c->send(a.substr(2) + "\r");
    EXPECT_EQ(station_reads_until("\r\n"), "\x82\xA0\r\n");
}

// What the socket holds for the caller right now (a loopback send arrives as it returns).
std::string arrived(int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// A long listing reaches the caller as it is written, not only when the station next
// pauses: a line after a quiet moment goes on at once; the lines right behind it are
// gathered into one send, which leaves with the next line end or packet's worth of a line
// two milliseconds on, or when the station pauses (the TNC's pump).
TEST_P(SimTcpTest, TheStationsTextGoesOnAsItIsWrittenGatheredIntoFewSends) {
    auto c = linked_caller("JA1XYZ\r\n");
    c->read_until(line_end());
    station->read();
    EXPECT_TRUE(test::socket_sends_at_once(port, 0));
    c->set_pumping(false);
    platform.clock.advance_ms(2);
    station->type("heading\r");
    EXPECT_EQ(arrived(c->descriptor()), "heading" + line_end());
    station->type("first\rsecond\r");
    EXPECT_EQ(arrived(c->descriptor()), "");
    platform.clock.advance_ms(2);
    station->type("third\r");
    EXPECT_EQ(arrived(c->descriptor()),
              "first" + line_end() + "second" + line_end() + "third" + line_end());
    platform.clock.advance_ms(2);
    const std::string long_line(300, 'x');
    station->type(long_line);
    EXPECT_EQ(arrived(c->descriptor()), long_line.substr(0, 256));
    station->type("\r");
    tnc->pump();
    EXPECT_EQ(arrived(c->descriptor()), long_line.substr(256) + line_end());
    station->type("first\r");
    station->type("last\r");
    tnc->flush_output();  // the station's process ends or is replaced
    EXPECT_EQ(arrived(c->descriptor()), "first" + line_end() + "last" + line_end());
}

// An idle call whose poll found the sockets quiet spares the TNC's pump the question: a
// caller who connected since is taken at the next idle call, whose poll sees him.
TEST_P(SimTcpTest, APumpAfterAQuietPollAsksTheSocketsNothing) {
    test::TcpCaller c(*tnc, port);
    c.set_pumping(false);
    tnc->descriptor_polled(false);
    tnc->pump();
    EXPECT_EQ(arrived(c.descriptor()), "");
    tnc->descriptor_polled(true);
    tnc->pump();
    EXPECT_EQ(arrived(c.descriptor()), opening() + "callsign: ");
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A TELNET client answers the opening and is asked for LINEMODE, then set to edit each line
// itself; the commands it sends among the text (an interrupt with its timing mark, a
// subnegotiation holding a doubled IAC, AYT, NOP), even cut between two reads, never reach
// the station, and an option nobody offered is refused once.
TEST_P(SimTcpTextTest, ATelnetClientNegotiatesAndItsCommandsNeverReachTheStation) {
    test::TcpCaller c(*tnc, port);
    c.read_until("callsign: ");
    c.send(bytes({255, 251, 0, 255, 253, 3, 255, 251, 3}));
    EXPECT_EQ(c.read_until(bytes({255, 253, 34}), true), bytes({255, 253, 34}));
    c.send(bytes({255, 251, 34, 255, 251, 24}) + "JA1XYZ\r\n");
    EXPECT_EQ(c.read_until(line_end()),
              bytes({255, 254, 24, 255, 250, 34, 1, 3, 255, 240}) + "*** CONNECTED to JA1ZRV\r\n");
    ASSERT_TRUE(tnc->carrier());
    station->read();
    const std::string interrupt = bytes({255, 244, 255, 253, 6});
    const std::string sub = bytes({255, 250, 34, 3, 1, 255, 255, 2, 255, 240});
    c.send(u8s(u8"日") + interrupt + sub.substr(0, 6));
    c.pump_until([] { return false; });
    c.send(sub.substr(6) + bytes({255, 246, 255, 241}) + u8s(u8"本") + bytes({255}));
    c.pump_until([] { return false; });
    c.send(bytes({241}) + "\n");
    EXPECT_EQ(station_reads_until("\r\n"), "\x93\xfa\x96\x7b\r\n");
    EXPECT_EQ(c.read_until(bytes({255, 252, 6})), bytes({255, 252, 6}));
}

// A client that keeps asking for an option nobody offers and never reads the refusals:
// they pile up in the station only so far, then the client is dropped, at the call-sign
// question as in a link (where the station hears the link fail).
TEST_P(SimTcpTextTest, AClientThatAsksAndNeverReadsIsDroppedOnceTheAnswersPileUp) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "in a link" : "at the question");
        test::TcpCaller c(*tnc, port, 4096);
        if (link) {
            c.send("JA1XYZ\r\n");
            ASSERT_TRUE(c.pump_until([&] { return tnc->carrier(); }));
            station->read();
        }
        const int fd = c.descriptor();
        ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
        std::string asks;
        for (int i = 0; i < 1024; ++i) asks += bytes({255, 253, 99});
        const std::size_t give_up = 32u << 20;
        std::size_t sent = 0;
        bool dropped = false;
        while (!dropped && sent < give_up) {
            tnc->pump();
            pollfd p[] = {{fd, POLLOUT, 0}, {tnc->wait_descriptor(), POLLIN, 0}};
            ::poll(p, 2, 1000);
            if (p[0].revents & (POLLERR | POLLHUP)) {
                dropped = true;
            } else if (p[0].revents & POLLOUT) {
                ssize_t n = ::send(fd, asks.data(), asks.size(), MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
                dropped = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            }
        }
        EXPECT_TRUE(dropped) << sent << " bytes of asking";
        // The kernel's buffers on both sides and the station's bound, not the whole stream.
        EXPECT_LT(sent, 4u << 20);
        if (link) {
            EXPECT_FALSE(tnc->carrier());
            EXPECT_EQ(station->read(), "*** DISCONNECTED\r\n");
        }
    }
}

// Raw mode passes the bytes of the air: no negotiation, an IAC is a byte like any other.
TEST_P(SimTcpRawTest, RawModeSpeaksNoTelnet) {
    auto c = linked_caller("JA1XYZ\r\n");
    c->read_until(line_end());
    station->read();
    c->send(bytes({255, 244, 255, 253, 6, 'x', '\r'}));
    EXPECT_EQ(station_reads_until("x\r\n"), bytes({255, 244, 255, 253, 6}) + "x\r\n");
    station->type(bytes({255, 'y', '\r'}));
    EXPECT_EQ(c->read_until("y\r"), bytes({255}) + "y\r");
}

TEST_P(SimTcpTest, TheStationsDisconnectEndsTheConnection) {
    auto c = linked_caller("JA1XYZ\r\n");
    c->read_until(line_end());
    station->read();
    station->type("73");
    station->type("\x03");
    EXPECT_EQ(station->command("D"), "cmd:\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(tnc->carrier());
    std::string got;
    EXPECT_TRUE(c->read_to_close(got));
    EXPECT_EQ(got, "73" + line_end() + "*** DISCONNECTED" + line_end());
}

TEST_P(SimTcpTest, ACallerWhoClosesLeavesTheLink) {
    auto c = linked_caller("JA1XYZ\r\n");
    station->read();
    c->close();
    EXPECT_TRUE(test::pump_until(*tnc, [&] { return !tnc->carrier(); }));
    EXPECT_EQ(station->read(), "*** DISCONNECTED\r\n");
}

// The station's wait on a busy channel ends in a restart after 30 seconds; a caller who
// takes nothing is gone before that, as a link that fails.
TEST_P(SimTcpTest, ACallerWhoTakesNothingIsDroppedBeforeTheStationGivesUp) {
    test::TcpCaller c(*tnc, port, 4096);
    c.read_until("callsign: ");
    c.send("JA1XYZ\r\n");
    ASSERT_TRUE(c.pump_until([&] { return tnc->carrier(); }));
    station->read();
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 400 && !tnc->transmit_busy(); ++i) {
        station->type(chunk);
        tnc->pump();
    }
    ASSERT_TRUE(tnc->transmit_busy());
    platform.clock.advance(19);
    tnc->pump();
    EXPECT_TRUE(tnc->carrier());
    platform.clock.advance(2);
    tnc->pump();
    EXPECT_FALSE(tnc->carrier());
    EXPECT_FALSE(tnc->transmit_busy());
    EXPECT_EQ(station->read(), "*** DISCONNECTED\r\n");
}

TEST_P(SimTcpTest, ConokOffTurnsTheCallerAwayAsBusy) {
    station->command("CONOK OFF");
    station->read();
    expect_turned_away("JA1XYZ\r\n");
    EXPECT_EQ(station->read(), "\r\n*** connect request: JA1XYZ\r\n");
}

TEST_P(SimTcpTest, ASecondCallerFindsTheLinkInUse) {
    auto first = linked_caller("JA1XYZ\r\n");
    station->read();
    expect_turned_away("JA1ABC\r\n");
    EXPECT_TRUE(tnc->carrier());
    EXPECT_EQ(station->read(), "");
}

TEST_P(SimTcpTest, AWrongCallSignIsAskedAgainThreeTimes) {
    test::TcpCaller c(*tnc, port);
    c.read_until("callsign: ");
    c.send("\r\n");
    EXPECT_EQ(c.read_until("callsign: "), "callsign: ");
    c.send("JA1/XYZ\r\n");
    EXPECT_EQ(c.read_until("callsign: "), "invalid callsign\r\ncallsign: ");
    c.send("JA1XYZ-16\r\nTOOLONGCALL\r\n");
    std::string got;
    EXPECT_TRUE(c.read_to_close(got));
    EXPECT_EQ(got, "invalid callsign\r\ncallsign: invalid callsign\r\n");
    EXPECT_FALSE(tnc->carrier());
}

TEST_P(SimTcpTest, TheWaitDescriptorWakesTheIdleCallForACaller) {
    pollfd p{tnc->wait_descriptor(), POLLIN, 0};
    ASSERT_GE(p.fd, 0);
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    test::TcpCaller c(*tnc, port);
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
}

// The station's bytes are due at once until the socket took them; a caller at the
// call-sign question is due when the question's time is up.
TEST_P(SimTcpTest, TellsTheIdleCallWhenItNextHasWork) {
    const std::int64_t asked = platform.clock.now_ms() / 1000;
    test::TcpCaller waiting(*tnc, port);
    EXPECT_EQ(waiting.read_until("callsign: "), opening() + "callsign: ");
    EXPECT_EQ(tnc->next_due_ms(), (asked + 121) * 1000);
    waiting.close();
    EXPECT_TRUE(test::pump_until(*tnc, [&] { return tnc->next_due_ms() == -1; }));

    auto c = linked_caller("JA1XYZ\r\n");
    c->read_until(line_end());
    station->read();
    station->type("name? ");  // a prompt: no line end sends it on by itself
    EXPECT_EQ(tnc->next_due_ms(), platform.clock.now_ms());
    tnc->pump();
    EXPECT_EQ(tnc->next_due_ms(), -1);
    EXPECT_EQ(c->read_until("name? "), "name? ");
}

INSTANTIATE_TEST_SUITE_P(Modes, SimTcpTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "raw" : "text"; });
INSTANTIATE_TEST_SUITE_P(Text, SimTcpTextTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Raw, SimTcpRawTest, ::testing::Values(true));

TEST(SimTcpListen, APortInUseIsReported) {
    test::TestPlatform platform;
    sim::PortSpec spec;
    spec.port = 0;
    std::string error;
    auto first = sim::make_sim_tnc(spec, 1, {}, error);
    ASSERT_TRUE(first);
    spec.port = first->tcp()->bound_port();
    EXPECT_FALSE(sim::make_sim_tnc(spec, 2, {}, error));
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(spec.port) +
                         ": Address already in use");
}

TEST(SimPortSpec, ParsesTheCommandLineForms) {
    struct Case {
        const char* spec;
        int port_number;
        bool ok;
        const char* host;
        int port;
        bool raw;
    };
    const Case cases[] = {
        {"sim", 1, true, "127.0.0.1", 7301, false},
        {"sim", 3, true, "127.0.0.1", 7303, false},
        {"sim,raw", 2, true, "127.0.0.1", 7302, true},
        {"sim:0.0.0.0:8001", 1, true, "0.0.0.0", 8001, false},
        {"sim:localhost:8002,raw", 1, true, "localhost", 8002, true},
        {"sim:[::1]:8003,text", 1, true, "::1", 8003, false},
        {"sim:127.0.0.1", 1, false, "", 0, false},
        {"sim:", 1, false, "", 0, false},
        {"sim,", 1, false, "", 0, false},
        {"sim::8001", 1, false, "", 0, false},
        {"sim:::1:8001", 1, false, "", 0, false},
        {"sim:127.0.0.1:70000", 1, false, "", 0, false},
        {"sim:127.0.0.1:80x", 1, false, "", 0, false},
        {"sim,fast", 1, false, "", 0, false},
        {"simulated", 1, false, "", 0, false},
        {"agw:127.0.0.1:8000", 1, false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        sim::PortSpec out;
        std::string error;
        ASSERT_EQ(sim::parse_port_spec(c.spec, c.port_number, out, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(out.host, c.host);
        EXPECT_EQ(out.port, c.port);
        EXPECT_EQ(out.raw, c.raw);
    }
}

}  // namespace
}  // namespace zorvik

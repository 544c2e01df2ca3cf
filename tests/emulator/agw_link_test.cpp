// The AGW link source under load and trouble: the modem's window of outstanding frames,
// the queue behind it that makes the channel transmit-busy and loses nothing, a link that
// stops taking text, a modem that cannot be reached or goes away and comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agw_fixture.hpp"
#include "emulator/emulator.hpp"

namespace zorvik::test {
namespace {

TEST_F(SimAgwTest, TheModemHoldsTwiceMaxframeFramesAndTheRestWaitsForAcknowledgements) {
    station->command("MAXFRAME 1");
    link_up();
    station->type("a\rb\rc\rd\re\r");
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'Y', f));
    EXPECT_EQ(data_of(server.frames()), "a\rb\r");
    server.send_outstanding("JA1ZRV", "JA1XYZ", 1);  // one acknowledged
    ASSERT_TRUE(server.next(*tnc, 'Y', f));
    EXPECT_EQ(data_of(server.frames()), "a\rb\rc\r");
    server.send_outstanding("JA1ZRV", "JA1XYZ", 0);
    ASSERT_TRUE(server.next(*tnc, 'Y', f));
    EXPECT_EQ(data_of(server.frames()), "a\rb\rc\rd\re\r");
}

TEST_F(SimAgwTest, AFullQueueMakesTheChannelBusyAndNoTextIsLost) {
    station->command("MAXFRAME 7");
    link_up();
    std::string text;
    for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + std::string(110, '.') + "\r";
    ASSERT_GT(text.size(), 4096u + 14 * 128u);
    station->type(text);
    EXPECT_TRUE(tnc->transmit_busy());
    // The modem acknowledges everything it holds each time it is asked.
    std::size_t rounds = 0;
    Frame f;
    while (data_of(server.frames()).size() < text.size() && rounds++ < 200) {
        ASSERT_TRUE(server.next(*tnc, 'Y', f));
        server.send_outstanding("JA1ZRV", "JA1XYZ", 0);
    }
    EXPECT_FALSE(tnc->transmit_busy());
    EXPECT_EQ(data_of(server.frames()), text);
    EXPECT_TRUE(tnc->carrier());
}

TEST_F(SimAgwTest, ALinkThatTakesNothingWhileTheStationWaitsIsGivenUp) {
    station->command("MAXFRAME 1");
    link_up();
    station->type(std::string(5000, 'x'));
    ASSERT_TRUE(tnc->transmit_busy());
    server.settle(*tnc);
    platform.clock.advance(15);
    server.settle(*tnc);
    EXPECT_TRUE(tnc->carrier());  // a slow link is no failed link
    platform.clock.advance(10);
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'd', f));
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_FALSE(tnc->carrier());
    EXPECT_FALSE(tnc->transmit_busy());
    EXPECT_EQ(station_reads_until("\r\n"), "*** DISCONNECTED\r\n");
}

TEST_F(SimAgwTest, AModemThatGoesAwayTakesTheLinkAndTheTncFallsSilentUntilItIsBack) {
    link_up();
    server.drop_client();
    pump_until(*tnc, [&] { return !tnc->carrier(); });
    EXPECT_FALSE(tnc->carrier());
    EXPECT_TRUE(console_shows(label() + "the modem closed the connection; the TNC does not answer "
                                        "until the modem is back"));
    station->type("\x03");
    EXPECT_EQ(station->command("MYCALL"), "");  // no answer, not even a prompt

    platform.clock.advance(3);
    ASSERT_TRUE(server.accept(*tnc));
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'X', f));
    EXPECT_EQ(f.from, "JA1ZRV");  // registered again
    EXPECT_EQ(station->read(), "*** DISCONNECTED\r\n");
    station->type("\x03");
    EXPECT_EQ(station->command("MYCALL"), "cmd:\r\nMYCALL JA1ZRV\r\ncmd:");
    EXPECT_TRUE(console_shows(label() + "connected, radio channel 0"));
}

TEST(SimAgwDown, AModemNotThereYetIsToldOnceAndTriedAgain) {
    TestPlatform platform;
    FakeAgwServer server;
    server.stop_listening();
    emulator::AgwSpec spec;
    spec.port = server.port();
    std::string error;
    auto tnc = emulator::make_agw_tnc(spec, 2, {}, error);
    ASSERT_TRUE(tnc) << error;
    SimTerminal station(*tnc);
    EXPECT_EQ(station.read(), "");
    EXPECT_EQ(station.command("MY JA1ZRV"), "");
    std::string label = "[PORT2 AGW 127.0.0.1:" + std::to_string(server.port()) + "] ";
    std::string refused = label + "cannot connect: Connection refused";
    for (int i = 0; i < 3; ++i) {
        platform.clock.advance(3);
        test::pump_until(*tnc, [] { return false; });
    }
    std::string& seen = platform.console.transcript;
    ASSERT_NE(seen.find(refused), std::string::npos) << seen;
    EXPECT_EQ(seen.find(refused, seen.find(refused) + 1), std::string::npos) << seen;

    ASSERT_TRUE(server.listen_again());
    platform.clock.advance(3);
    ASSERT_TRUE(server.accept(*tnc));
    EXPECT_TRUE(test::pump_until(*tnc, [&] { return tnc->receive_available(); }));
    // The TNC's sign-on was kept for the station; what it sent meanwhile was lost.
    EXPECT_EQ(station.read(), "ZORVIK SIMULATED TNC-2 1.0\r\ncmd:");
    EXPECT_EQ(station.command("MY JA1ZRV"), "MY JA1ZRV\r\nMYCALL was NOCALL\r\ncmd:");
    FakeAgwServer::Frame f;
    ASSERT_TRUE(server.next(*tnc, 'X', f));
    EXPECT_EQ(f.from, "JA1ZRV");
}

}  // namespace
}  // namespace zorvik::test

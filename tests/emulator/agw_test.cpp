// The AGW link source: the port specification, the UNPROTO path, the call-sign
// registration, incoming links and their refusals, the caller's data, the end of a link
// from either side, UI frames, the radio channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agw_fixture.hpp"
#include "emulator/emulator.hpp"

namespace zorvik::test {
namespace {

namespace sim = emulator;

TEST(AgwSpec, TheFormsOfThePortOption) {
    struct Case {
        const char* text;
        const char* host;
        int port, radio;
    };
    for (const Case& c :
         {Case{"agw", "127.0.0.1", 8000, 0}, Case{"agw:10.1.2.3:8010", "10.1.2.3", 8010, 0},
          Case{"agw:localhost:8000,2", "localhost", 8000, 2},
          Case{"agw:[::1]:9000,255", "::1", 9000, 255}, Case{"agw,1", "127.0.0.1", 8000, 1}}) {
        sim::AgwSpec spec;
        std::string error;
        ASSERT_TRUE(sim::parse_agw_spec(c.text, spec, error)) << c.text << ": " << error;
        EXPECT_EQ(spec.host, c.host) << c.text;
        EXPECT_EQ(spec.port, c.port) << c.text;
        EXPECT_EQ(spec.radio, c.radio) << c.text;
    }
    for (const char* bad :
         {"agw:", "agw:host", "agw:host:70000", "agw:host:8000,", "agw:host:8000,x",
          "agw:host:8000,256", "agw:host:8000,1,2", "agwx", "sim:host:8000"}) {
        sim::AgwSpec spec;
        std::string error;
        EXPECT_FALSE(sim::parse_agw_spec(bad, spec, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(UnprotoPath, TheDestinationAndTheDigipeaters) {
    std::string to;
    std::vector<std::string> via;
    ASSERT_TRUE(sim::detail::unproto_path("BBS", to, via));
    EXPECT_EQ(to, "BBS");
    EXPECT_TRUE(via.empty());
    ASSERT_TRUE(sim::detail::unproto_path("CQ VIA JA1AA-1,JA1BB", to, via));
    EXPECT_EQ(to, "CQ");
    EXPECT_EQ(via, (std::vector<std::string>{"JA1AA-1", "JA1BB"}));
    EXPECT_FALSE(sim::detail::unproto_path("", to, via));
    EXPECT_FALSE(sim::detail::unproto_path("CQ VIA", to, via));
}

TEST_F(SimAgwTest, MycallIsRegisteredAndReplacedWhenItChanges) {
    // What the source sent from the connection on: the question for the radio channels,
    // then the call sign the station gave its TNC (NOCALL before it was not registered).
    EXPECT_EQ(server.raw(),
              agw_header(0, 'G', 0, "", "", 0) + agw_header(0, 'X', 0, "JA1ZRV", "", 0));
    station->command("MY JA1ZRV-1");
    server.settle(*tnc);
    EXPECT_EQ(server.raw().substr(72),
              agw_header(0, 'x', 0, "JA1ZRV", "", 0) + agw_header(0, 'X', 0, "JA1ZRV-1", "", 0));
    // RESET brings NOCALL back: the modem is told to answer nobody.
    station->command("RESET");
    std::vector<Frame> after = server.settle(*tnc);
    EXPECT_EQ(kinds_of(after), "x");
    EXPECT_EQ(after[0].from, "JA1ZRV-1");
}

TEST_F(SimAgwTest, ARefusedRegistrationIsShownOnTheConsole) {
    server.send('X', "JA1ZRV", "", std::string(1, '\0'));
    server.settle(*tnc);
    EXPECT_TRUE(console_shows(label() + "the modem refused the call sign JA1ZRV"));
}

TEST_F(SimAgwTest, AnIncomingLinkCarriesDataBothWays) {
    station->command("CT Welcome to \x83\x7B\x81\x5B\x83\x68");
    station->command("CMSG ON");
    station->read();
    link_up();
    EXPECT_FALSE(tnc->command_mode());
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'D', f));
    EXPECT_EQ(f.port, 0);
    EXPECT_EQ(f.pid, 0xF0);
    EXPECT_EQ(f.from, "JA1ZRV");
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_EQ(f.data, "Welcome to \x83\x7B\x81\x5B\x83\x68\r");

    // The caller's data is a byte stream: lines come in pieces, and only text frames of
    // this link reach the station.
    server.send('D', "JA1XYZ", "JA1ZRV", "l", 0xF0);
    server.send('D', "JA1ABC", "JA1ZRV", "not linked\r", 0xF0);
    server.send('D', "JA1XYZ", "JA1ZRV", "net/rom\r", 0xCF);
    server.send('D', "JA1XYZ", "JA1ZRV", "s\r\x83\x7B\r", 0xF0);
    EXPECT_EQ(station_reads_until("\x83\x7B\r\n"), "ls\r\n\x83\x7B\r\n");
}

TEST_F(SimAgwTest, TheStationsTextIsPacketisedAtEachCrAtPaclenAndWhenItPauses) {
    station->command("PACLEN 10");
    link_up();
    station->type(std::string("Hello\0\r", 7) + "ABCDEFGHIJKLMNO\rprompt> ");
    station->type("x\r");
    std::vector<Frame> frames = server.settle(*tnc);
    ASSERT_EQ(kinds_of(frames).substr(0, 4), "DDDD");
    EXPECT_EQ(frames[0].data, std::string("Hello\0\r", 7));
    EXPECT_EQ(frames[1].data, "ABCDEFGHIJ");
    EXPECT_EQ(frames[2].data, "KLMNO\r");
    EXPECT_EQ(frames[3].data, "prompt> x\r");
    // A prompt without CR goes out once the station idles, which it then does at once.
    station->type("name? ");
    EXPECT_EQ(tnc->next_due_ms(), platform.clock.now_ms());
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'D', f));
    EXPECT_EQ(f.data, "name? ");
}

// Each packet the window lets through reaches the modem while the station is still
// writing, on a connection that sends each write at once.
TEST_F(SimAgwTest, APacketGoesToTheModemAsSoonAsItIsWhole) {
    link_up();
    EXPECT_TRUE(socket_sends_at_once(0, server.port()));
    station->type("heading\r");
    QueueChannel not_pumped;
    EXPECT_TRUE(
        server.read_until(not_pumped, [&] { return data_of(server.frames()) == "heading\r"; }));
}

TEST_F(SimAgwTest, TheCallerLeaving) {
    link_up();
    server.send('d', "JA1XYZ", "JA1ZRV", "*** DISCONNECTED From Station JA1XYZ\r");
    EXPECT_EQ(station_reads_until("\r\n"), "*** DISCONNECTED\r\n");
    EXPECT_FALSE(tnc->carrier());
    // The modem's word about another station changes nothing.
    server.send('d', "JA1ABC", "JA1ZRV", "*** DISCONNECTED From Station JA1ABC\r");
    server.settle(*tnc);
    EXPECT_EQ(station->read(), "");
}

TEST_F(SimAgwTest, DisconnectFromTheStationWaitsUntilItsLastWordsAreAcknowledged) {
    link_up();
    station->type(std::string("bye\0\r", 5));
    station->type("\x03");
    EXPECT_EQ(station->command("D"), "cmd:\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_FALSE(tnc->carrier());
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'Y', f));
    EXPECT_EQ(f.from, "JA1ZRV");
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_EQ(data_of(server.frames()), std::string("bye\0\r", 5));
    server.send_outstanding("JA1ZRV", "JA1XYZ", 1);
    ASSERT_TRUE(server.next(*tnc, 'Y', f));  // still on its way: asked again, no 'd'
    EXPECT_EQ(kinds_of(server.take()), "");
    EXPECT_EQ(kinds_of(server.frames()).find('d'), std::string::npos);
    server.send_outstanding("JA1ZRV", "JA1XYZ", 0);
    ASSERT_TRUE(server.next(*tnc, 'd', f));
    EXPECT_EQ(f.from, "JA1ZRV");
    EXPECT_EQ(f.to, "JA1XYZ");
    // The modem's report that the link is gone is no news to the station.
    server.send('d', "JA1XYZ", "JA1ZRV", "*** DISCONNECTED From Station JA1XYZ\r");
    server.settle(*tnc);
    EXPECT_EQ(station->read(), "");
}

TEST_F(SimAgwTest, ConokOffAcceptsAndDisconnectsAtOnce) {
    station->command("CONOK OFF");
    station->read();
    server.send('C', "JA1XYZ", "JA1ZRV", "*** CONNECTED To Station JA1XYZ\r");
    EXPECT_EQ(station_reads_until("\r\n"), "\r\n*** connect request: JA1XYZ\r\n");
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'd', f));
    EXPECT_EQ(f.from, "JA1ZRV");
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_EQ(data_of(server.frames()), "");
    EXPECT_FALSE(tnc->carrier());
}

TEST_F(SimAgwTest, CmsgdiscSendsTheConnectTextThenDisconnects) {
    for (const char* c : {"CT busy, try later", "CMSG ON", "CMSGDISC ON"}) station->command(c);
    station->read();
    server.send('C', "JA1XYZ", "JA1ZRV", "*** CONNECTED To Station JA1XYZ\r");
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'Y', f));
    EXPECT_EQ(data_of(server.frames()), "busy, try later\r");
    EXPECT_EQ(kinds_of(server.frames()).find('d'), std::string::npos);
    server.send_outstanding("JA1ZRV", "JA1XYZ", 0);
    ASSERT_TRUE(server.next(*tnc, 'd', f));
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_FALSE(tnc->carrier());
    EXPECT_EQ(station->read(), "");
}

TEST_F(SimAgwTest, ASecondCallerIsDisconnectedAndTheFirstKeepsTheLink) {
    link_up();
    server.send('C', "JA1ABC", "JA1ZRV", "*** CONNECTED To Station JA1ABC\r");
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'd', f));
    EXPECT_EQ(f.to, "JA1ABC");
    EXPECT_TRUE(tnc->carrier());
    station->type("still here\r");
    ASSERT_TRUE(server.next(*tnc, 'D', f));
    EXPECT_EQ(f.to, "JA1XYZ");
    EXPECT_EQ(f.data, "still here\r");
}

TEST_F(SimAgwTest, UiFramesGoToTheUnprotoDestinationWithTheirDigipeaters) {
    for (const char* c : {"UNPROTO BBS", "TXUIFRAM ON"}) station->command(c);
    station->command("K");
    station->type(std::string("<ready>\0\r", 9));
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'M', f));
    EXPECT_EQ(f.pid, 0xF0);
    EXPECT_EQ(f.from, "JA1ZRV");
    EXPECT_EQ(f.to, "BBS");
    EXPECT_EQ(f.data, "<0x3c>ready><0x00>\r");

    station->type("\x03");
    station->command("UNPROTO CQ VIA JA1AA,JA1BB-2");
    station->command("K");
    station->type("hi\r");
    ASSERT_TRUE(server.next(*tnc, 'V', f));
    EXPECT_EQ(f.to, "CQ");
    EXPECT_EQ(f.data,
              "\x02JA1AA" + std::string(5, '\0') + "JA1BB-2" + std::string(3, '\0') + "hi\r");
}

class SimAgwRadioTest : public SimAgwTest {
  protected:
    void SetUp() override { open(2); }
};

TEST_F(SimAgwRadioTest, EverythingGoesOnTheGivenRadioChannelAndOthersAreIgnored) {
    for (const Frame& f : server.frames()) EXPECT_EQ(f.port, 2) << f.kind;
    server.send('C', "JA1XYZ", "JA1ZRV", "*** CONNECTED To Station JA1XYZ\r", 0, 0);
    server.settle(*tnc);
    EXPECT_FALSE(tnc->carrier());
    server.send('C', "JA1XYZ", "JA1ZRV", "*** CONNECTED To Station JA1XYZ\r", 0, 2);
    EXPECT_EQ(station_reads_until("\r\n"), "\r\n*** CONNECTED to JA1XYZ\r\n");
    station->type("hello\r");
    Frame f;
    ASSERT_TRUE(server.next(*tnc, 'D', f));
    EXPECT_EQ(f.port, 2);
    // The modem's list of its channels: this one is not in use there.
    server.send('G', "", "",
                "1;Port1 first soundcard mono;Port2 INVALID CHANNEL;Port3 INVALID CHANNEL;");
    server.settle(*tnc);
    EXPECT_TRUE(console_shows(label() + "the modem has no radio channel 2"));
}

}  // namespace
}  // namespace zorvik::test

// The TNC layer driving simulated TNC-2s: set-up, standing by, a caller's connect and
// departure, the busy and ready transitions and the restart, as the station runs them.
#include <memory>
#include <string>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "station/station.hpp"
#include "support/scripted_caller.hpp"
#include "tnc/tnc.hpp"
#include "tnc/tnc_test_support.hpp"

namespace zorvik::tnc_test {
namespace {

using namespace std::string_literals;
namespace sim = emulator;

const std::string kStar = "\x81\x9a";
std::string decorated(const std::string& value) {
    // CTEXT, BTEXT and the text a caller receives are compared with this as whole strings, so it
    // must match the station's framing byte for byte.
    return "\x1b[31m" + kStar + "\x1b[33m" + kStar + "\x1b[32m" + kStar + "\x1b[5m\x1b[36m" +
           value + "\x1b[m\x1b[32m" + kStar + "\x1b[33m" + kStar + "\x1b[31m" + kStar + "\x1b[m";
}

// A full block of values for one port, as an operator writes it.
std::string port_block(int port, const std::string& mycall) {
    // The index is the item number, so slot 0 is a filler and the loop below starts at 1. CR
    // stands last as item 28 although set-up sends it between DT and ECHO. The pointer to mycall
    // is only borrowed and lasts as long as the caller's string.
    const char* values[29] = {nullptr,
                              mycall.c_str(),
                              "\x82\xe6\x82\xa4\x82\xb1\x82\xbb",  // CT: ようこそ
                              "ZORVIK BBS",                        // BT
                              "QRT",                               // item 4, for F3 only
                              "Daily",                             // DT
                              "QRT DT",                            // item 6, for F3 only
                              "OFF",                               // ECHO
                              "OFF",                               // DIGI
                              "OFF",                               // HID
                              "ON",                                // CMSG
                              "$7C",                               // STREAMSW
                              "OFF",                               // TXUIFRAM
                              "0",                                 // BEACON EVERY
                              "30",
                              "4",
                              "128",
                              "30",
                              "16",
                              "QST",  // UNPROTO
                              "5",
                              "10",
                              "OFF",
                              "3",
                              "$0D",
                              "OFF",
                              "ON",
                              "10",
                              "ON"};  // CR
    std::string s;
    for (int item = 1; item <= 28; ++item) {
        // Port 1 gets PRM_1 to PRM_28 and port 2 gets PRM_41 to PRM_68, as 40 * (2 - 1) + 28 = 68.
        s += "PRM_" + std::to_string(40 * (port - 1) + item) + "\r\n" + values[item] + "\r\n";
    }
    return s;
}

class SimDriveTest : public TncTest {
  protected:
    SimDriveTest() {
        set_port_count("2");
        // def[96] names port 0 and def[97] port 1; connect_check's result is later judged by these
        // names. msg[134] is the text expected in the ready broadcast.
        station_settings.def[96] = "430-A";
        station_settings.def[97] = "1200-B";
        message_texts.msg[134] = "ZORVIK QRV";
        for (int p = 0; p < 2; ++p) {
            tnc[p] = test::make_scripted_tnc(p + 1);
            platform.door.channels[p] = tnc[p].get();
        }
        // The TNCs are put in the door before it is installed, and the ports are initialised once
        // more because the base constructor did so with the earlier channels.
        platform.install();
        for (int p = 0; p < 2; ++p) platform::serial_initialise(p, 0x004D);
        platform.files.write_file("zortnc.def",
                                  port_block(1, "JA1ZZZ") + port_block(2, "JA1ZZZ-2"));
    }
    // The pointer is dereferenced unchecked, so p must be 0 or 1, the ports the constructor fills.
    test::ScriptedCaller& caller(int p) { return *test::scripted(*tnc[p]); }

    void set_up_station() {
        // The values must be read before set-up sends them, and the ports are opened last because
        // set-up leaves them at CONOK OFF.
        read_tnc_file();
        setup_tncs();
        open_ports();
    }
    // The poll loop's passes until a carrier shows.
    void stand_by_until_connect() {
        // current_port stays on the port where the carrier was found, which is how the tests learn
        // who was called. idle lets virtual time move between rounds, and the limit of 1000 turns
        // a missing carrier into a failure, not an endless loop.
        for (int pass = 0; pass < 1000; ++pass) {
            for (int p = 0; p < 3; ++p) {
                traffic.current_port = static_cast<std::int16_t>(p);
                poll_port_line();
                if (connect_check()) return;
            }
            platform::idle();
        }
        // FAIL leaves only this helper; the calling test runs on to its next assertion.
        FAIL() << "no caller came";
    }

    std::unique_ptr<sim::SimTnc> tnc[2];
};

TEST_F(SimDriveTest, SetUpGivesEachTncItsParametersAndLeavesItClosed) {
    read_tnc_file();
    setup_tncs();
    EXPECT_TRUE(platform.chainer.chains.empty());
    // Set-up sends the short forms MY, CT and BT; the simulated TNC keeps the values under the
    // full names.
    EXPECT_EQ(tnc[0]->parameter("MYCALL"), "JA1ZZZ");
    EXPECT_EQ(tnc[1]->parameter("MYCALL"), "JA1ZZZ-2");
    EXPECT_EQ(tnc[0]->parameter("CTEXT"), decorated("\x82\xe6\x82\xa4\x82\xb1\x82\xbb"));
    EXPECT_EQ(tnc[0]->parameter("BTEXT"), decorated("ZORVIK BBS"));
    EXPECT_EQ(tnc[0]->parameter("UNPROTO"), "QST");
    EXPECT_EQ(tnc[0]->parameter("CONOK"), "OFF");
    EXPECT_EQ(tnc[1]->parameter("ECHO"), "OFF");
    EXPECT_TRUE(tnc[1]->command_mode());

    // Closed: a caller is turned away.
    caller(0).connect("JA1ABC");
    EXPECT_FALSE(tnc[0]->carrier());
    EXPECT_NE(caller(0).received().find("busy"), std::string::npos);
}

TEST_F(SimDriveTest, ACallersVisitFromConnectToTheReadyBroadcast) {
    set_up_station();
    ASSERT_TRUE(platform.chainer.chains.empty());

    caller(1).connect("JA1ABC");
    stand_by_until_connect();
    ASSERT_EQ(traffic.current_port, 1);
    EXPECT_EQ(session.connected, 1);
    EXPECT_STREQ(traffic.current_port_name.c_str(), "1200-B");
    // The connect text follows the TNC's own message because the block sets CMSG to ON.
    EXPECT_EQ(caller(1).received(),
              "*** CONNECTED to JA1ZZZ-2\r" + decorated("\x82\xe6\x82\xa4\x82\xb1\x82\xbb") + "\r");

    // The other port turns callers away with its connect text while the session runs.
    ports_busy();
    // With CMSGDISC on, the TNC sends its connect text and then drops the link, so the second
    // caller has the text although it is no longer linked.
    EXPECT_EQ(tnc[0]->parameter("CMSGDISC"), "ON");
    caller(0).connect("JA1DEF");
    EXPECT_FALSE(caller(0).linked());
    EXPECT_NE(caller(0).take_received().find(decorated("\x82\xe6\x82\xa4\x82\xb1\x82\xbb")),
              std::string::npos);
    // Handling the other port must not move the station off the session on port 1.
    EXPECT_EQ(carrier_test(), 1);
    EXPECT_STREQ(traffic.current_port_name.c_str(), "1200-B");

    // The caller's line and the station's answer, in converse mode.
    enter_tnc_command_mode();
    // K puts the TNC in converse mode; without it the answer below would be taken as a command.
    // Draining the port and emptying the caller's received text leave only the exchange that
    // follows to be compared.
    send_tnc_command("K");
    drain_port();
    caller(1).take_received();
    caller(1).send_line("ls");
    read_line();
    EXPECT_STREQ(traffic.line_buffer.c_str(), "ls\n");
    send_text(traffic.current_port, "\x1b[33mOK\x1b[m");
    send_char(traffic.current_port, '\r');
    // send_char puts a NUL in front of the CR, and converse mode passes it on to the caller. The s
    // suffix keeps it in the expected string.
    EXPECT_EQ(caller(1).take_received(), "\x1b[33mOK\x1b[m\0\r"s);

    // The caller leaves: the read reports the lost link.
    at_ms(platform, platform.clock.now_ms() + 2'000, [&] { caller(1).leave(); });
    read_line();
    EXPECT_EQ(session.link_lost, 1);
    EXPECT_EQ(session.connected, 0);

    close_ports();
    restart_tncs();
    pause_seconds(3);
    ports_ready();
    EXPECT_TRUE(platform.chainer.chains.empty());
    EXPECT_EQ(traffic.current_port, 1);
    // Asserted because the next lines index the first frame. Port 0 heard exactly one, sent to its
    // UNPROTO address.
    ASSERT_EQ(caller(0).heard().size(), 1u);
    EXPECT_EQ(caller(0).heard()[0].to, "QST");
    // A find result of 0 means that the payload starts with this text; more may follow it.
    EXPECT_EQ(caller(0).heard()[0].payload.find("\a\x1b[33mZORVIK QRV\x1b[m\a"), 0u);
    EXPECT_EQ(tnc[0]->parameter("CMSGDISC"), "OFF");
    EXPECT_EQ(tnc[0]->parameter("TXUIFRAM"), "OFF");
    // Only the other port carries the broadcast; the port that just had the session stays silent.
    EXPECT_TRUE(caller(1).heard().empty());

    // Open again, the other port takes the next caller.
    open_ports();
    // Port 0 turned this same caller away while busy, so a full connect now shows that the busy
    // setting is really gone.
    caller(0).connect("JA1DEF");
    stand_by_until_connect();
    EXPECT_EQ(traffic.current_port, 0);
    EXPECT_STREQ(traffic.current_port_name.c_str(), "430-A");
}

}  // namespace
}  // namespace zorvik::tnc_test

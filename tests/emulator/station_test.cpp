// The station's own TNC layer driving two simulated TNCs through a whole round: set-up
// from zortnc.def, opening the ports, a caller's connect and handshake report, the other
// port made busy, a line each way, the disconnect, closing, restart and the ready
// broadcast. Nothing may fall into the station's 30-second answer limit.
#include "station/station.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "support/scripted_caller.hpp"
#include "support/test_platform.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {
namespace {

namespace sim = emulator;

// One block as the sample station writes it, for ports 1 and 2.
std::string tnc_block(int port) {
    // The values stand in item order, item n at index n - 1. The loop below runs to a fixed 28, so
    // a value added or removed here must change that number too.
    const char* values[] = {"JA1ZRV", "ようこそ", "ZORVIK BBS", "休止", "ZORVIK", "休止中", "OFF",
                            "OFF",    "OFF",      "ON",         "$7C",  "OFF",    "180",    "30",
                            "4",      "128",      "30",         "16",   "BBS",    "5",      "10",
                            "ON",     "3",        "$0D",        "ON",   "OFF",    "10",     "ON"};
    std::string block;
    for (int item = 1; item <= 28; ++item) {
        // Each port has 40 numbers, of which 28 are used: port 1 writes PRM_1 to PRM_28, port 2
        // PRM_41 to PRM_68.
        block += "PRM_" + std::to_string(40 * (port - 1) + item) + " item\r\n";
        block += std::string(values[item - 1]) + "\r\n";
    }
    return block;
}

// The connect text as the station sets it: the value from the file between coloured stars, so the
// tests can expect it byte for byte.
std::string decorated(const std::string& value) {
    return "\033[31m★\033[33m★\033[32m★\033[5m\033[36m" + value +
           "\033[m\033[32m★\033[33m★\033[31m★\033[m";
}

class SimStationTest : public ::testing::Test {
  protected:
    SimStationTest() {
        for (int p = 0; p < 2; ++p) {
            tnc[p] = test::make_scripted_tnc(p + 1);
            // The door gets a plain pointer and the array keeps ownership. Indexes run from 0
            // while the TNCs are numbered from 1.
            platform.door.channels[p] = tnc[p].get();
        }
        // The channels must be in place and the platform installed before the ports are
        // initialised through it.
        platform.install();
        for (int p = 0; p < 2; ++p) platform::serial_initialise(p, 0x004D);
        station_settings.def[99] = "2";
        message_texts.msg[134] = "掲示板が空きました";
        platform.files.write_file("zortnc.def", tnc_block(1) + tnc_block(2));
    }
    test::ScriptedCaller& caller_on(int p) { return *test::scripted(*tnc[p]); }

    // Declared first, so it is destroyed last: its door still points at the TNCs while they exist.
    test::TestPlatform platform;
    std::unique_ptr<sim::SimTnc> tnc[2];
};

TEST_F(SimStationTest, ARoundFromSetUpToTheReadyBroadcast) {
    read_tnc_file();
    setup_tncs();
    for (auto& t : tnc) {
        EXPECT_EQ(t->parameter("MYCALL"), "JA1ZRV");
        EXPECT_EQ(t->parameter("CTEXT"), decorated("ようこそ"));
        EXPECT_EQ(t->parameter("ECHO"), "OFF");
        EXPECT_EQ(t->parameter("UNPROTO"), "BBS");
        EXPECT_EQ(t->parameter("BEACON"), "EVERY 180");
        // Set-up leaves both ports refusing callers; only open_ports() lets them in.
        EXPECT_EQ(t->parameter("CONOK"), "OFF");
    }

    open_ports();
    EXPECT_EQ(tnc[0]->parameter("CONOK"), "ON");
    EXPECT_EQ(tnc[1]->parameter("CONOK"), "ON");
    EXPECT_TRUE(tnc[1]->command_mode());

    caller_on(0).connect("JA1XYZ");
    // Set to the other port on purpose, so that connect_check() has to find port 0 by itself.
    traffic.current_port = 1;
    ASSERT_EQ(connect_check(), 1);
    EXPECT_EQ(traffic.current_port, 0);
    // The call sign comes out of the connect report, so nothing may read from the port before
    // this.
    read_caller_call();
    EXPECT_EQ(caller.caller_call, "JA1XYZ");

    ports_busy();
    EXPECT_EQ(tnc[1]->parameter("CMSGDISC"), "ON");
    caller_on(1).connect("JA1ABC");
    // A caller on the busy port still gets the full connect text, then the disconnect, and never
    // holds the link.
    EXPECT_EQ(caller_on(1).received(),
              "*** CONNECTED to JA1ZRV\r" + decorated("ようこそ") + "\r*** DISCONNECTED\r");
    EXPECT_FALSE(tnc[1]->carrier());

    // The session: converse mode, a line to the caller and one back.
    send_char(0, 0x03);
    // send_text() puts a NUL after the text, so the TNC gets K, NUL, CR and must still take it as
    // the command. The same NUL shows up after Hello below.
    send_text(0, "K");
    send_char(0, '\r');
    send_text(0, "Hello");
    send_char(0, '\r');
    caller_on(0).queue_line("Q");
    // The test sets this by hand because it runs no login, and read_line() is to work as in a
    // session.
    session.connected = 1;
    read_line();
    // The caller's CR reaches the station as CR LF, and read_line() keeps just the LF.
    EXPECT_EQ(traffic.line_buffer, "Q\n");
    EXPECT_EQ(caller_on(0).received(), "*** CONNECTED to JA1ZRV\r" + decorated("ようこそ") +
                                           "\rHello" + std::string(1, '\0') + "\r");

    disconnect_caller();
    EXPECT_FALSE(tnc[0]->carrier());
    EXPECT_FALSE(caller_on(0).linked());
    close_ports();
    restart_tncs();
    ports_ready();
    // The broadcast goes out once, on the second TNC alone; the first one's caller hears nothing.
    ASSERT_EQ(caller_on(1).heard().size(), 1u);
    EXPECT_EQ(caller_on(1).heard()[0].to, "BBS");
    EXPECT_EQ(caller_on(1).heard()[0].payload,
              "\a\033[33m掲示板が空きました\033[m\a" + std::string(1, '\0') + "\r");
    EXPECT_TRUE(caller_on(0).heard().empty());
    // Left ON, it would send later converse text without a link as UI frames.
    EXPECT_EQ(tnc[1]->parameter("TXUIFRAM"), "OFF");
    // An empty list shows that no wait for a TNC ran out and ended in a restart of the program.
    EXPECT_TRUE(platform.chainer.chains.empty());
}

}  // namespace
}  // namespace zorvik

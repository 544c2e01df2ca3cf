// The carrier test by port count, and during a session.
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "tnc/tnc.hpp"
#include "tnc/tnc_test_support.hpp"

namespace zorvik::tnc_test {
namespace {

// These tests drive the carrier checks through three in-memory channels whose carrier the test
// switches on and off. The table feeds carrier_test() one situation per row and compares its
// result with the shared port, session and port name state it leaves behind. The single tests then
// go through carrier_poll() and connect_check(), which act on that state for a running station.
struct CarrierCase {
    const char* port_count;
    int carriers;      // bit p: carrier on channel p
    int session_port;  // -1: standing by; else connected 1 on this port
    int result;
    int port_after;  // current_port afterwards
    int connected_after;
    const char* name_after;
};

// Lets the test framework print a failing row readably; carriers come out in decimal, so 0b101
// shows as 5.
std::ostream& operator<<(std::ostream& os, const CarrierCase& c) {
    return os << "port_count \"" << c.port_count << "\" carriers " << c.carriers << " session "
              << c.session_port;
}

class CarrierTable : public TncTest, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierTable, TestsThePortsOfThePortCount) {
    const CarrierCase& c = GetParam();
    set_port_count(c.port_count);
    station_settings.def[96] = "PORT-A";
    station_settings.def[97] = "PORT-B";
    station_settings.def[98] = "PORT-C";
    // A marker that no port carries, so a row can tell a name left alone from one that was
    // written.
    traffic.current_port_name = "OLD";
    // Standing by starts on port 1, not 0, so that both a move to port 0 and a port left unchanged
    // show up.
    traffic.current_port = static_cast<std::int16_t>(c.session_port < 0 ? 1 : c.session_port);
    session.connected = c.session_port < 0 ? 0 : 1;
    for (int p = 0; p < 3; ++p) platform.channel[p].set_carrier((c.carriers >> p) & 1);

    EXPECT_EQ(carrier_test(), c.result);
    EXPECT_EQ(traffic.current_port, c.port_after);
    EXPECT_EQ(session.connected, c.connected_after);
    EXPECT_STREQ(traffic.current_port_name.c_str(), c.name_after);
}

// The lowest port with carrier wins: count "2" with 0b011 gives port 0. Carriers beyond the count
// are ignored, as "1" with 0b110 finds nothing, and the counts "" and "4" test no port. In a
// session a lost carrier gives result 0 but leaves connected at 1.
INSTANTIATE_TEST_SUITE_P(
    PortCounts, CarrierTable,
    ::testing::Values(
        // standing by (current_port 1 before the test)
        CarrierCase{"1", 0b001, -1, 1, 0, 1, "PORT-A"}, CarrierCase{"1", 0b110, -1, 0, 1, 0, "OLD"},
        CarrierCase{"2", 0b010, -1, 1, 1, 1, "PORT-B"},
        CarrierCase{"2", 0b011, -1, 1, 0, 1, "PORT-A"}, CarrierCase{"2", 0b100, -1, 0, 1, 0, "OLD"},
        CarrierCase{"3", 0b101, -1, 1, 0, 1, "PORT-A"},
        CarrierCase{"3", 0b100, -1, 1, 2, 1, "PORT-C"}, CarrierCase{"3", 0b000, -1, 0, 1, 0, "OLD"},
        CarrierCase{"", 0b111, -1, 0, 1, 0, "OLD"}, CarrierCase{"4", 0b111, -1, 0, 1, 0, "OLD"},
        // a session on port 2: only its own carrier counts, and the name stays
        CarrierCase{"3", 0b011, 1, 1, 1, 1, "OLD"}, CarrierCase{"3", 0b001, 1, 0, 1, 1, "OLD"},
        CarrierCase{"3", 0b101, 1, 0, 1, 1, "OLD"}, CarrierCase{"2", 0b010, 1, 1, 1, 1, "OLD"},
        CarrierCase{"1", 0b001, 0, 1, 0, 1, "OLD"}));

class CarrierTest : public TncTest {};

// Unlike carrier_test() alone, the poll also clears connected. The second half sets it again by
// hand, with both carriers up, to show that port 0 does not take over a live session on port 1.
TEST_F(CarrierTest, PollDuringASessionEndsItWhenOnlyAnotherPortHasCarrier) {
    set_port_count("3");
    traffic.current_port = 1;
    session.connected = 1;
    platform.channel[0].set_carrier(true);
    carrier_poll();
    EXPECT_EQ(session.connected, 0);
    EXPECT_EQ(traffic.current_port, 1);
    platform.channel[1].set_carrier(true);
    session.connected = 1;
    carrier_poll();
    EXPECT_EQ(session.connected, 1);
}

// The 13 characters of the setting are cut to the first nine when the port is taken.
TEST_F(CarrierTest, ThePortNameKeepsNineCharacters) {
    set_port_count("1");
    station_settings.def[96] = "430MHZ-PORT-1";
    platform.channel[0].set_carrier(true);
    carrier_poll();
    EXPECT_EQ(session.connected, 1);
    EXPECT_STREQ(traffic.current_port_name.c_str(), "430MHZ-PO");
}

TEST_F(CarrierTest, ConnectCheckRingsAndClearsTheEcho) {
    set_port_count("2");
    EXPECT_EQ(connect_check(), 0);
    EXPECT_EQ(platform.console.bells, 0);
    // Puts text on the cursor's line so that the check has an echo to wipe; a successful check
    // rings four times, a failed one not at all.
    platform.console.move_cursor(3, 1);
    platform.console.write("junk", 4);
    platform.channel[1].set_carrier(true);
    EXPECT_EQ(connect_check(), 1);
    EXPECT_EQ(traffic.current_port, 1);
    EXPECT_EQ(platform.console.bells, 4);
    EXPECT_EQ(platform.console.text_at(3, 1, 4), "    ");
}

}  // namespace
}  // namespace zorvik::tnc_test

// Whole visits through the main loop on scripted simulated TNCs and the sample station.
#include <gtest/gtest.h>

#include "support/station_harness.hpp"

namespace zorvik::test {
namespace {

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(StationRun, StartsUpOpensThePortsAndStopsOnEsc) {
    StationHarness h;
    h.wait_standing_by();
    RunEnded end = h.run();
    EXPECT_TRUE(end.exited) << end.program;
    EXPECT_EQ(end.status, 1);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(h.tnc(p).parameter("CONOK"), "ON") << p;
        EXPECT_TRUE(h.tnc(p).command_mode()) << p;
    }
    EXPECT_TRUE(has(h.tp.console.transcript, "[PORT3 OPEN]"));
}

TEST(StationRun, SysopSsidCallerIsServedAndTheStationStandsByAgain) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    h.wait_standing_by()
        .connect(2, "JA1ZZZ-1")
        .wait_for(2, "(YY/MM/DD HH:MM:SS)")
        .type(2, "")
        .type(2, "Q")
        .wait_gone(2)
        .wait_standing_by();
    RunEnded end = h.run();
    EXPECT_TRUE(end.exited) << end.program;
    std::string seen = h.caller(2).received();
    EXPECT_TRUE(has(seen, "*** CONNECTED to")) << readable(seen);
    EXPECT_TRUE(has(seen, "*** DISCONNECTED")) << readable(seen);
    // The other ports announced the board free again.
    EXPECT_FALSE(h.caller(1).heard().empty());
    EXPECT_FALSE(h.caller(3).heard().empty());
}

}  // namespace
}  // namespace zorvik::test

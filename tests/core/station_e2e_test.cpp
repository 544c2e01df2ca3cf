// Whole visits through the main loop on scripted simulated TNCs and the sample station.
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "platform/platform.hpp"
#include "support/station_harness.hpp"
#include "tnc/tnc.hpp"

namespace zorvik::test {
namespace {

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(StationRun, StartsUpOpensThePortsAndStopsOnEsc) {
    StationHarness h;
    h.wait_standing_by();
    // The calls before run() queue a script that is played while the station's main loop runs, so
    // outcomes are checked after run() returns and mid-run checks sit inside a then() step.
    RunEnded end = h.run();
    EXPECT_TRUE(end.exited) << end.program;
    // Status 1 is the ordinary end of the program; the F3 test expects the same value.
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
    h.sysop_ssid_visit(2, "JA1ZZZ-1");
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

namespace zorvik::test {
namespace {

// The search resumes one byte after the last match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// A caller who is the sysop by call sign and SSID: no registration, one question.
void sysop_ssid_visit(StationHarness& h, int port, const std::vector<std::string>& commands) {
    // Definition 3 must already hold JA1ZZZ-1, otherwise this caller is not taken for the sysop.
    // No Q is added: a visit that should end by itself needs one in the commands.
    h.connect(port, "JA1ZZZ-1").wait_for(port, "(YY/MM/DD HH:MM:SS)").type(port, "");
    for (const std::string& c : commands) h.type(port, c);
}

TEST(StationRun, RefusedCallerIsListedAndThePollGoesOn) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    h.set_definition(93, "JR1BAD");
    h.wait_standing_by().connect(1, "JR1BAD").wait_gone(1);
    sysop_ssid_visit(h, 2, {"Q"});
    // The step below fills these by reference during run(), so they are declared outside it and
    // compared once the run is over.
    std::string first_slot, second_slot;
    h.wait_gone(2).wait_standing_by().then([&] {
        // Each slot is read as eight cells, exactly the length of "1.JA1ZZZ", so the comparison
        // covers the number and the call sign without the SSID.
        first_slot = h.tp.console.text_at(23, 31, 8);
        second_slot = h.tp.console.text_at(23, 41, 8);
        return true;
    });
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    EXPECT_TRUE(has(h.caller(1).received(), sjis(u8"この局からの接続はお受けしていません")));
    // The refusal opened no ports again and made no other port busy.
    std::string trace = h.file("trace.txt");
    std::size_t refused_at = trace.find("port1 disconnect JR1BAD");
    std::size_t served_at = trace.find("port2 connect JA1ZZZ-1");
    // Both positions must be valid before the cut: substr() throws when it starts at npos.
    ASSERT_NE(refused_at, std::string::npos);
    ASSERT_NE(served_at, std::string::npos);
    std::string between = trace.substr(refused_at, served_at - refused_at);
    EXPECT_EQ(count(between, "CONOK ON"), 0u) << between;
    EXPECT_EQ(count(between, "CMSGDISC ON"), 0u) << between;
    // Both callers are among the previous stations, the latest first.
    EXPECT_EQ(first_slot, "1.JA1ZZZ");
    EXPECT_EQ(second_slot, "2.JR1BAD");
}

TEST(StationRun, TwoCarriersAtOnceGoToTheLowestPort) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    h.wait_standing_by().then([&] {
        // Both callers connect within one step, port 3 first, so port 1 being served shows that
        // the port number decides and not the order of calling.
        h.caller(3).connect("JA1ZZZ-1");
        h.caller(1).connect("JA1ZZZ-1");
        return true;
    });
    h.wait_for(1, "(YY/MM/DD HH:MM:SS)").type(1, "").type(1, "Q").wait_gone(1).wait_standing_by();
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    // Port 3's caller was dropped when the other ports were made busy.
    EXPECT_FALSE(has(h.caller(3).received(), "(YY/MM/DD HH:MM:SS)"));
    // This proves that port 3 really had a link to lose; the check before it would also pass for a
    // caller who never got through.
    EXPECT_TRUE(has(h.caller(3).received(), "*** DISCONNECTED"));
}

TEST(StationRun, CarrierLostDuringTheBannerStillEndsTheSessionInOrder) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    h.wait_standing_by()
        .connect(2, "JA1ZZZ-1")
        .wait_for(2, "(YY/MM/DD HH:MM:SS)")
        .then([&] {
            // The caller leaves with the date question unanswered, so the station has to notice
            // the loss while it waits for input.
            h.caller(2).leave();
            return true;
        })
        .wait_standing_by();
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    std::string trace = h.file("trace.txt");
    std::size_t gone = trace.find("port2 disconnect");
    ASSERT_NE(gone, std::string::npos);
    // The search starts at the disconnect, so commands traced earlier, such as those that opened
    // the ports at start-up, cannot satisfy the checks.
    std::string after = trace.substr(gone);
    for (const char* step : {"port1 command CONOK OFF", "port2 command RESTART", "port1 ui",
                             "port3 ui", "port3 command CONOK ON"})
        EXPECT_TRUE(has(after, step)) << step;
    // The farewell went to the TNC although nobody heard it: the console shows it.
    EXPECT_TRUE(has(h.tp.console.transcript, sjis(u8"ありがとうございました")));
}

TEST(StationRun, IdleStationRestartsAfterThirtyMinutes) {
    StationHarness h;
    h.wait_standing_by();
    // A step that returns false stays pending, so the script never finishes and no ESC from the
    // harness ends the run before the idle limit does.
    h.then([] { return false; });  // nobody calls
    RunEnded end = h.run(3600);
    // An idle restart is not a plain exit: the run ends by handing over to the program named here.
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.program, "reset.com");
    // Division drops the started minute: 1,800,000 ms gives 30 and passes, 1,919,999 ms still
    // gives 31, and 1,920,000 ms gives 32 and fails.
    std::int64_t minutes = h.tp.clock.now_ms() / 60000;
    EXPECT_GE(minutes, 30);
    EXPECT_LE(minutes, 31);
}

TEST(StationRun, F1CutsTheCallerOffAndTheStationStandsByAgain) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    h.wait_standing_by();
    // With no commands the caller stays at the prompt, so the visit can end through F1 and not
    // through Q.
    sysop_ssid_visit(h, 2, {});
    h.wait_for(2, ">>")
        .then([&] {
            h.tp.console.keys.push_back(platform::kKeyF1);
            return true;
        })
        .wait_gone(2)
        .wait_standing_by();
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    EXPECT_TRUE(has(h.tp.console.transcript, "FUNCTION <1> KEY INTERRUPT"));
    EXPECT_TRUE(has(h.file("trace.txt"), "port2 disconnect JA1ZZZ-1 (station)"));
}

TEST(StationRun, F3SendsTheFarewellTextsToTheEnabledPortsOnlyAndEnds) {
    StationHarness h;
    // The value 2 leaves ports 1 and 2 enabled, which is why port 3 is checked separately below.
    h.set_definition(99, "2");
    h.wait_standing_by().then([&] {
        h.tp.console.keys.push_back(platform::kKeyF3);
        return true;
    });
    // The pending step keeps the harness from pressing ESC, so the exit checked below comes from
    // F3.
    h.then([] { return false; });
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    for (int p = 1; p <= 2; ++p) {
        EXPECT_EQ(h.tnc(p).parameter("CMSGDISC"), "ON") << p;
        EXPECT_TRUE(has(h.tnc(p).parameter("BTEXT"), "\033[5m\033[36m")) << p;
    }
    EXPECT_EQ(h.tnc(3).parameter("CMSGDISC"), "OFF");
    // "★★★ ＺＯＲＶＩＫの運転を終了致しました ★★★" after the bell and a line end.
    const std::string farewell =
        "\a\r\n                  \x81\x9A\x81\x9A\x81\x9A \x82\x79\x82\x6E\x82\x71\x82\x75"
        "\x82\x68\x82\x6A\x82\xCC\x89\x5E\x93\x5D\x82\xF0\x8F\x49\x97\xB9\x92\x76\x82\xB5"
        "\x82\xDC\x82\xB5\x82\xBD \x81\x9A\x81\x9A\x81\x9A";
    EXPECT_TRUE(has(h.tp.console.transcript, farewell));
}

TEST(StationRun, F5TwiceRestoresTheEchoFilterAndTheYellowBox) {
    StationHarness h;
    h.wait_standing_by().then([&] {
        h.tp.console.keys.push_back(platform::kKeyF5);
        return true;
    });
    // This step is tried again until the station has taken the key, so the colour is not read too
    // early.
    h.then([&] { return traffic.echo_filter == 0; });
    h.then([&] {
        // The colour has to be checked during the run, because the second F5 changes the box back:
        // 4 stands for filter off, 6 for filter on.
        EXPECT_EQ(h.tp.console.cell(25, 75).background, 4);
        h.tp.console.keys.push_back(platform::kKeyF5);
        return true;
    });
    h.then([&] { return traffic.echo_filter == 1; });
    h.then([&] {
        EXPECT_EQ(h.tp.console.cell(25, 75).background, 6);
        return true;
    });
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited);
}

}  // namespace
}  // namespace zorvik::test

// What the station tells the service manager that runs it, on the virtual clock: ready
// only once every port stands by, who has the board, reloading at a restart, stopping at
// the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "platform/platform.hpp"
#include "support/station_harness.hpp"

namespace zorvik::test {
namespace {

using Messages = std::vector<std::string>;

TEST(ServiceManager, ReadyOnceThePortsStandByThenTheCallerThenStopping) {
    StationHarness h;
    h.set_definition(3, "JA1ZZZ-1");
    std::vector<bool> standing_by_at_ready;
    h.tp.notifier.on_message = [&](const std::string& m) {
        if (m.rfind("READY=1", 0) == 0) standing_by_at_ready.push_back(h.standing_by());
    };
    h.sysop_ssid_visit(2, "JA1ZZZ-1");
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    EXPECT_EQ(h.tp.notifier.messages,
              (Messages{"STATUS=setting up the TNCs", "READY=1\nSTATUS=standing by",
                        "STATUS=caller JA1ZZZ on port 2", "STATUS=standing by",
                        "STOPPING=1\nSTATUS=stopping (exit status 1)"}));
    EXPECT_EQ(standing_by_at_ready, std::vector<bool>{true});
}

TEST(ServiceManager, NothingIsReadyWhileATncDoesNotAnswer) {
    StationHarness h;
    h.tp.door.channels[1] = &h.tp.channel[1];  // a line with nothing answering on it
    h.tp.install();
    RunEnded end = h.run(120);
    EXPECT_EQ(end.program, "reset.com");
    EXPECT_EQ(h.tp.notifier.messages,
              (Messages{"STATUS=setting up the TNCs", "RELOADING=1\nSTATUS=restarting"}));
}

// A chain that fails leaves the station where it stood: ready again after a restart that
// did not happen, nothing to take back after the terminal program.
struct FailedChain {
    int key;
    const char* program;
    Messages told;
};

class ServiceManagerChain : public ::testing::TestWithParam<FailedChain> {};

TEST_P(ServiceManagerChain, IsToldAndTheStationGoesOn) {
    StationHarness h;
    h.tp.chainer.chain_fails = true;
    h.wait_standing_by().then([&] {
        h.tp.console.keys.push_back(GetParam().key);
        return true;
    });
    RunEnded end = h.run();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(h.tp.chainer.chains, std::vector<std::string>{GetParam().program});
    Messages told{"STATUS=setting up the TNCs", "READY=1\nSTATUS=standing by"};
    told.insert(told.end(), GetParam().told.begin(), GetParam().told.end());
    told.push_back("STOPPING=1\nSTATUS=stopping (exit status 1)");
    EXPECT_EQ(h.tp.notifier.messages, told);
}

INSTANTIATE_TEST_SUITE_P(Keys, ServiceManagerChain,
                         ::testing::Values(FailedChain{platform::kKeyF2,
                                                       "reset.com",
                                                       {"RELOADING=1\nSTATUS=restarting",
                                                        "READY=1\nSTATUS=standing by"}},
                                           FailedChain{platform::kKeyF4, "TRM_MODE.EXE", {}}));

}  // namespace
}  // namespace zorvik::test

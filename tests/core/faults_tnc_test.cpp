// A TNC that stops answering: at every command the station sends a TNC in the course of a
// run (start-up, stand-by, the visits, the busy and ready transitions, the sysop's keys)
// the TNC falls silent, or holds its flow for good, and the station must restart through
// the restart program 30 seconds after it began to wait, whichever wait it was in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/core.hpp"
#include "core/fault_support.hpp"

namespace zorvik::faults {
namespace {

using Failure = ProbeChannel::Failure;

struct Scenario {
    const char* name;
    std::function<void(Station&)> build;
};

void press_key_when_quiet(Station& s, int port, int key) {
    test::StationHarness& h = s.h;
    auto seen = std::make_shared<std::size_t>(0);
    auto quiet = std::make_shared<int>(0);
    s.h.then([&h, port, seen, quiet] {
        std::size_t now = h.caller(port).received().size();
        if (now != *seen) {
            *seen = now;
            *quiet = 0;
        }
        return now > 0 && ++*quiet >= 100;
    });
    s.h.then([&h, key] {
        h.tp.console.keys.push_back(key);
        return true;
    });
}

const Scenario kScenarios[] = {
    {"NewCallerRegisters", [](Station& s) { s.play(registration("JA1ABC", 2)); }},
    {"SysopWithPassNumber",
     [](Station& s) {
         s.play({1, "JA1ZRV", {{"", sysop_pass_number_now}, {""}, {"B"}, kQuit}});
     }},
    {"PassCall",
     [](Station& s) {
         s.h.set_definition(7, "JA1PAS");
         s.h.set_definition(9, "4321");
         s.play({3, "JA1PAS", {{"4321"}, {"YAMADA TARO"}, {"OSAKA KITA-KU 2-2"}, {"."}, kQuit}});
     }},
    {"RefusedCallSign",
     [](Station& s) {
         s.play({3, "W1AW", {}});
     }},
    {"SysopRelayMayNotWrite",
     [](Station& s) {
         s.h.set_definition(3, "JA1ZRV-9");
         s.play({2, "JA1ZRV-9", {{"26/04/30 21:05:00"}, {"W"}}});
     }},
    {"SysopCutsTheCallerOff",
     [](Station& s) {
         s.h.connect(1, "JA1XYZ");
         press_key_when_quiet(s, 1, platform::kKeyF1);
         s.h.wait_gone(1);
         s.h.wait_standing_by();
     }},
    {"SysopShutsDown",
     [](Station& s) {
         s.h.then([&s] { return s.h.tp.console.keys.push_back(platform::kKeyF3), true; });
     }},
};

// How the run ended when the failure never came.
struct Baseline {
    int commands[platform::kChannels] = {};
    int at_standing_by[platform::kChannels] = {};
    bool exited = false;
};

Baseline run_baseline(const Scenario& scenario) {
    Station s;
    scenario.build(s);
    test::RunEnded end = s.run();
    Baseline b;
    for (int p = 0; p < platform::kChannels; ++p) {
        b.commands[p] = s.probes[p]->commands();
        b.at_standing_by[p] = s.commands_at_standing_by[p];
    }
    b.exited = end.exited;
    return b;
}

// The failure from the n-th command on port p: the run must end by the restart chain as
// soon as the answer time of the station's last wait had passed (more than 30 seconds,
// in whole seconds 31). Only after the last command of a port may the station end the run
// as it did without the failure, when it waits for no answer to it.
void expect_restart_after_answer_time(const Scenario& scenario, const Baseline& b, int port, int n,
                                      Failure how) {
    SCOPED_TRACE(testing::Message() << scenario.name << ": port " << port + 1 << ", command " << n
                                    << (how == Failure::silent ? ", silent" : ", busy"));
    Station s;
    scenario.build(s);
    s.probes[port]->fail_at_command(n, how);
    test::RunEnded end = s.run();
    ASSERT_TRUE(s.probes[port]->failed());
    if (end.exited && b.exited && n == b.commands[port]) return;
    EXPECT_FALSE(end.exited) << "status " << end.status;
    EXPECT_EQ(end.program, "reset.com");
    EXPECT_EQ(now_seconds() - clock_state.answer_wait_start_time, 31);
}

class SilentTnc : public ::testing::TestWithParam<Scenario> {};

// The start-up is the same in every run: the first scenario covers its commands.
TEST_P(SilentTnc, EveryWaitForAnAnswerEndsInTheRestartChain) {
    const Scenario& scenario = GetParam();
    Baseline b = run_baseline(scenario);
    ASSERT_TRUE(b.exited) << "the scenario runs to its end without a failure";
    const bool with_start_up = std::string(scenario.name) == kScenarios[0].name;
    int after_start_up = 0;
    for (int port = 0; port < platform::kChannels; ++port)
        after_start_up += b.commands[port] - b.at_standing_by[port];
    ASSERT_GT(after_start_up, 0);
    for (int port = 0; port < platform::kChannels; ++port) {
        for (int n = with_start_up ? 1 : b.at_standing_by[port] + 1; n <= b.commands[port]; ++n)
            expect_restart_after_answer_time(scenario, b, port, n, Failure::silent);
    }
}

// A TNC held in flow stop takes no byte: the first, a middle and the last command of each
// port stand for all.
TEST_P(SilentTnc, ATncThatHoldsItsFlowEndsInTheRestartChainToo) {
    const Scenario& scenario = GetParam();
    Baseline b = run_baseline(scenario);
    for (int port = 0; port < platform::kChannels; ++port) {
        const int n = b.commands[port];
        for (int k : {1, (n + 1) / 2, n})
            expect_restart_after_answer_time(scenario, b, port, k, Failure::busy);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SilentTnc, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::faults

// A TNC that stops answering: at every command the station sends a TNC in the course of a
// run (start-up, stand-by, the visits, the busy and ready transitions, the sysop's keys)
// the TNC falls silent, or holds its flow for good, and the station must restart through
// the restart program 30 seconds after it began to wait, whichever wait it was in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "core/fault_support.hpp"
#include "emulator/emulator.hpp"
#include "platform/platform.hpp"
#include "tnc/tnc.hpp"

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

// ---------------------------------------------------------------- the system asks to stop
// Raises the operating system's stop request (key F3 for SIGTERM, ESC for SIGINT) once
// after_ms have passed since ready() first held; the moment, or -1 while not yet raised.
std::shared_ptr<std::int64_t> stop_when(Station& s, std::function<bool()> ready, int key,
                                        std::int64_t after_ms) {
    auto asked = std::make_shared<std::int64_t>(-1);
    auto since = std::make_shared<std::int64_t>(-1);
    test::TestPlatform& tp = s.h.tp;
    tp.idler.hooks.push_back([&tp, ready, key, after_ms, asked, since] {
        if (*asked >= 0) return;
        if (*since < 0 && ready()) *since = tp.clock.now_ms();
        if (*since >= 0 && tp.clock.now_ms() - *since >= after_ms) {
            tp.stop.raise(key);
            *asked = tp.clock.now_ms();
        }
    });
    return asked;
}

// A stop the system asked for ends the run as F3 does, in a few seconds: no chain, and
// every TNC that still answers (every port but `silent`) holds the shutdown texts and
// turns callers away.
void expect_shut_down(Station& s, const test::RunEnded& end, std::int64_t asked_ms, int silent) {
    EXPECT_TRUE(end.exited) << end.program;
    EXPECT_EQ(end.status, platform::kStoppedStatus);
    EXPECT_TRUE(s.h.tp.chainer.chains.empty());
    EXPECT_LE(s.h.tp.clock.now_ms() - asked_ms, 4000);
    EXPECT_NE(s.h.tp.console.transcript.find("FUNCTION <3> KEY INTERRUPT"), std::string::npos);
    for (int p = 0; p < platform::kChannels; ++p) {
        if (p == silent || !port_enabled(p)) continue;
        SCOPED_TRACE(testing::Message() << "port " << p + 1 << " answers");
        const emulator::SimTnc& tnc = s.h.tnc(p + 1);
        EXPECT_EQ(tnc.parameter("BTEXT"), std::string(decorated_param(p, 4)));
        EXPECT_EQ(tnc.parameter("DTEXT"), std::string(decorated_param(p, 6)));
        EXPECT_EQ(tnc.parameter("CMSGDISC"), "ON");
    }
}

// SIGTERM five seconds into the wait for a TNC that fell silent at command n of port.
void expect_shut_down_on_stop(const Scenario& scenario, const Baseline& b, int port, int n,
                              Failure how) {
    SCOPED_TRACE(testing::Message() << scenario.name << ": port " << port + 1 << ", command " << n
                                    << (how == Failure::silent ? ", silent" : ", busy"));
    Station s;
    scenario.build(s);
    ProbeChannel& probe = *s.probes[port];
    probe.fail_at_command(n, how);
    auto asked = stop_when(
        s, [&probe] { return probe.failed(); }, platform::kKeyF3, 5000);
    test::RunEnded end = s.run();
    if (*asked < 0) {
        // Only the last command may be one the station waits for no answer to.
        EXPECT_TRUE(end.exited && b.exited && n == b.commands[port]) << end.program;
        return;
    }
    expect_shut_down(s, end, *asked, port);
}

TEST_P(SilentTnc, EveryWaitForAnAnswerEndsInTheShutdownWhenTheSystemAsksToStop) {
    const Scenario& scenario = GetParam();
    Baseline b = run_baseline(scenario);
    const bool with_start_up = std::string(scenario.name) == kScenarios[0].name;
    for (int port = 0; port < platform::kChannels; ++port) {
        for (int n = with_start_up ? 1 : b.at_standing_by[port] + 1; n <= b.commands[port]; ++n)
            expect_shut_down_on_stop(scenario, b, port, n, Failure::silent);
        const int last = b.commands[port];
        for (int k : {1, (last + 1) / 2, last})
            expect_shut_down_on_stop(scenario, b, port, k, Failure::busy);
    }
}

// Every TNC answers, and the stop comes half a second after any command the station sent:
// in the pauses, the stand-by, the waits for the caller and the sysop's own keys alike.
TEST_P(SilentTnc, AStopAfterAnyCommandEndsInTheShutdownWhenEveryTncAnswers) {
    const Scenario& scenario = GetParam();
    Baseline b = run_baseline(scenario);
    int total = 0;
    for (int port = 0; port < platform::kChannels; ++port) total += b.commands[port];
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(testing::Message() << scenario.name << ": after command " << k);
        Station s;
        scenario.build(s);
        auto sent = [&s, k] {
            int n = 0;
            for (const auto& probe : s.probes) n += probe->commands();
            return n >= k;
        };
        auto asked = stop_when(s, sent, platform::kKeyF3, 500);
        test::RunEnded end = s.run();
        if (*asked < 0) {
            // The last commands: the scenario had ended (ESC) within the half second.
            EXPECT_TRUE(end.exited && b.exited) << end.program;
            continue;
        }
        expect_shut_down(s, end, *asked, -1);
    }
}

// SIGINT asks for ESC's exit: at once, with nothing more sent to any TNC.
TEST(SystemAsksToStop, AnInterruptEndsTheRunAtOnceAlsoWhileATncIsSilent) {
    Station s;
    s.play(registration("JA1ABC", 2));
    ProbeChannel& probe = *s.probes[1];
    probe.fail_at_command(3, Failure::silent);
    auto asked = stop_when(
        s, [&probe] { return probe.failed(); }, platform::kKeyEsc, 10'000);
    std::size_t sent[platform::kChannels] = {};
    s.h.tp.idler.hooks.push_back([&s, asked, &sent] {
        if (*asked >= 0) return;
        for (int p = 0; p < platform::kChannels; ++p) sent[p] = s.probes[p]->sent().size();
    });
    test::RunEnded end = s.run();
    ASSERT_GE(*asked, 0);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, platform::kStoppedStatus);
    EXPECT_LE(s.h.tp.clock.now_ms() - *asked, 1000);
    EXPECT_TRUE(s.h.tp.chainer.chains.empty());
    for (int p = 0; p < platform::kChannels; ++p) EXPECT_EQ(s.probes[p]->sent().size(), sent[p]);
    EXPECT_EQ(s.h.tp.console.transcript.find("FUNCTION <3>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runs, SilentTnc, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::faults

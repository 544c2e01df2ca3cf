// Peak resident memory of a station that has served 1,000 whole sessions: the station
// runs in a child process on the virtual clock of the test platform with three simulated
// TNCs, whose callers keep nothing of what they are shown, so whatever grows is the
// station's. Every other session is a new caller who registers, the rest are the
// sysop's relay station; all of them list, search and change boards before Q.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "emulator/emulator.hpp"
#include "platform/platform.hpp"
#include "station/station.hpp"
#include "support/quiet_caller.hpp"
#include "support/test_platform.hpp"

namespace zorvik::bench {

namespace {

namespace sim = emulator;

constexpr int kFirstMark = 100;
constexpr int kSessions = 1000;
// A session that lasts longer than this is stuck; its caller leaves (virtual seconds).
constexpr std::int64_t kLongestSession = 1200;
constexpr double kRealTimeLimit = 600;

// The idle calls a caller waits, once the station is quiet, before it types a line.
constexpr int kThinkTicks = 5;
const std::vector<std::string> kSysopVisit = {"", "F 5", "FT ZORVIK", "U", "F 3", "M", "FN", "Q"};
const std::vector<std::string> kNewCallerVisit = {"BENCH USER",
                                                  "TOKYO CHIYODA-KU 1-1",
                                                  "A profile of two lines",
                                                  "for the benchmark",
                                                  ".",
                                                  "F 5",
                                                  "FT ZORVIK",
                                                  "U",
                                                  "F 3",
                                                  "Q"};

struct MemoryReport {
    long rss_at_mark_kib = 0;
    long rss_at_end_kib = 0;
    int sessions = 0;
    int stuck = 0;
    std::int64_t virtual_seconds = 0;
    char ended[64] = {};  // why the run ended early, or empty
};

// Ends the run from inside the station's idle call.
struct SessionsDone {};

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs on every idle call: starts the next caller when the station stands by and counts
// the sessions as their callers are gone.
class SessionDriver {
  public:
    SessionDriver(test::TestPlatform& tp, sim::SimTnc* const* tncs,
                  test::QuietCaller* const* callers, MemoryReport& report)
        : tp_(tp), tncs_(tncs), callers_(callers), report_(report) {}

    void tick() {
        if (in_session_) {
            follow_session();
        } else if (standing_by()) {
            start_session();
        }
    }

  private:
    bool standing_by() const {
        for (int p = 0; p < platform::kChannels; ++p) {
            if (!port_enabled(p)) continue;
            const sim::SimTnc& t = *tncs_[p];
            if (t.linked() || t.parameter("CONOK") != "ON" || t.parameter("CMSGDISC") != "OFF")
                return false;
        }
        return true;
    }
    void start_session() {
        port_ = (port_ + 1) % platform::kChannels;
        const int n = report_.sessions;
        if (n % 2 == 0) {
            callers_[port_]->connect(kSysopSsidCall, {kSysopVisit.begin(), kSysopVisit.end()});
        } else {
            Text<10> call;
            call.format("JR%d%c%c%c", n / 676 % 10, 'A' + n / 26 % 26, 'A' + n % 26, 'A' + n % 7);
            callers_[port_]->connect(call.c_str(),
                                     {kNewCallerVisit.begin(), kNewCallerVisit.end()});
        }
        in_session_ = callers_[port_]->linked();
        started_ms_ = tp_.clock.now_ms();
    }
    void follow_session() {
        test::QuietCaller& caller = *callers_[port_];
        if (caller.linked()) {
            if (tp_.clock.now_ms() - started_ms_ > kLongestSession * 1000) {
                ++report_.stuck;
                caller.leave();
            }
            return;
        }
        in_session_ = false;
        if (++report_.sessions == kFirstMark) report_.rss_at_mark_kib = peak_rss_kib();
        if (report_.sessions == kSessions) {
            report_.rss_at_end_kib = peak_rss_kib();
            throw SessionsDone{};
        }
    }

    test::TestPlatform& tp_;
    sim::SimTnc* const* tncs_;
    test::QuietCaller* const* callers_;
    MemoryReport& report_;
    bool in_session_ = false;
    int port_ = platform::kChannels - 1;
    std::int64_t started_ms_ = 0;
};

void serve_sessions(MemoryReport& report) {
    test::TestPlatform tp;
    std::unique_ptr<sim::SimTnc> tncs[platform::kChannels];
    sim::SimTnc* tnc_views[platform::kChannels];
    test::QuietCaller* callers[platform::kChannels];
    for (int p = 0; p < platform::kChannels; ++p) {
        auto caller = std::make_unique<test::QuietCaller>(kThinkTicks);
        callers[p] = caller.get();
        tncs[p] = std::make_unique<sim::SimTnc>(p + 1, std::move(caller), sim::SimOptions{});
        tnc_views[p] = tncs[p].get();
        tp.door.channels[p] = tncs[p].get();
    }
    auto console = platform::make_off_console();
    tp.door.console = console.get();
    tp.install();
    if (init_station(tp.files.root().c_str()) != 0) {
        std::snprintf(report.ended, sizeof report.ended, "the station could not be laid out");
        return;
    }
    tp.files.write_file("zorvik.def",
                        tp.files.read_file("zorvik.def") + "DEF_3\r\n" + kSysopSsidCall + "\r\n");
    tp.idler.max_idle_calls = 2'000'000'000;
    reset_station_state();
    SessionDriver driver(tp, tnc_views, callers, report);
    tp.idler.hooks.push_back([&driver] { driver.tick(); });
    try {
        run_station();
    } catch (const SessionsDone&) {
    } catch (const test::RunEnded& end) {
        std::snprintf(report.ended, sizeof report.ended, "the station left: %s %d",
                      end.exited ? "exit" : end.program.c_str(), end.status);
    }
    report.virtual_seconds = tp.clock.now_ms() / 1000;
    platform::install(platform::Door{});
}

// Waits for the child's report on fd, at most the real-time limit.
bool read_report(int fd, MemoryReport& report) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kRealTimeLimit * 1000)) <= 0) return false;
    return ::read(fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

}  // namespace

void bench_session_memory() {
    const char* name = "peak RSS after 100 and 1,000 sessions";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return print_figure(name, "failed: no pipe");
    std::fflush(stdout);
    const double start = monotonic_now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        MemoryReport report;
        serve_sessions(report);
        bool sent = ::write(pipe_fds[1], &report, sizeof report) == sizeof report;
        _exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    MemoryReport report;
    const bool reported = pid > 0 && read_report(pipe_fds[0], report);
    ::close(pipe_fds[0]);
    if (pid > 0) {
        if (!reported) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (!reported) return print_figure(name, "failed: no report from the station in time");
    if (report.ended[0] != '\0' || report.sessions < kSessions) {
        return print_figure(name,
                            format("failed after %d sessions: %s", report.sessions, report.ended));
    }
    print_figure(name,
                 format("%ld KiB, %ld KiB (grew %ld KiB; %d sessions stuck; %lld "
                        "virtual s in %.1f s)",
                        report.rss_at_mark_kib, report.rss_at_end_kib,
                        report.rss_at_end_kib - report.rss_at_mark_kib, report.stuck,
                        static_cast<long long>(report.virtual_seconds), seconds_since(start)));
}

}  // namespace zorvik::bench

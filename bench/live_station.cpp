// The sample station running for real in a child process: three simulated TNCs on TCP,
// the host's clock, idle call and files. Used for the answer latency and the start-up time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/bench.hpp"
#include "core/core.hpp"
#include "emulator/detail.hpp"
#include "platform/host.hpp"
#include "platform/screen_model.hpp"
#include "station/station.hpp"
#include "support/direwolf_air.hpp"
#include "web/web.hpp"

namespace zorvik::bench {

namespace {

namespace sim = emulator;

// The simulated TNC's trace shows each command as the TNC takes it; the station stands
// by as soon as the last port's TNC has answered this one.
constexpr const char* kLastPortOpen = "port3 command CONOK ON";
// Restarting would run the benchmark itself again: a chain to a program that does not
// exist fails, and the station then ends with status 75.
constexpr const char* kNoRestart = "/nonexistent/zorvik-bench-no-restart";

// The child: builds the host platform, reports its TCP ports on the pipe and runs the
// station until a signal key ends it.
[[noreturn]] void run_child_station(const std::string& dir, const std::string& trace_path,
                                    int report_fd, bool web) {
    std::FILE* log = std::fopen((dir + "/bench-console.log").c_str(), "w");
    // Opening with "w" empties the trace of an earlier run in the same directory. Its old line
    // about the last port would otherwise make wait_standing_by succeed at once.
    std::FILE* trace = std::fopen(trace_path.c_str(), "w");
    // _exit skips the exit handlers and stdio buffers inherited from the parent. Ending here also
    // closes the pipe, so the parent's read comes up short and reports the failure; the statuses
    // 90 to 93 tell the causes apart.
    if (!log || !trace) _exit(90);
    std::fclose(trace);
    platform::HostOptions host;
    host.station_directory = dir;
    host.console = platform::HostOptions::ConsoleKind::log;
    host.log = log;
    host.chain.argv = {"zorvik"};
    host.chain.restart_command = kNoRestart;
    auto platform = platform::install_host_platform(host);
    // Slots 0 to 2 carry the TNC ports and slot 3 the web port, which stays 0 when no web service
    // runs.
    int ports[4] = {0, 0, 0, 0};
    std::unique_ptr<platform::Service> web_service;
    if (web) {
        auto watched = std::make_unique<platform::WatchedConsole>(std::move(platform->console));
        web::WebOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.station_dir = dir;
        options.one_time_password = kBenchWebPassword;
        std::string error;
        web_service = web::make_web_service(options, *watched, platform->files.get(), error);
        if (!web_service) _exit(93);
        ports[3] = web::bound_port(*web_service);
        // Moving the unique_ptr leaves the console object where it is, so the reference the web
        // service was given stays valid.
        platform->console = std::move(watched);
        // The platform gets a bare pointer; the local web_service keeps ownership and lives as
        // long as the station, since this function does not return.
        platform->services[0] = web_service.get();
    }
    for (int p = 0; p < platform::kChannels; ++p) {
        sim::PortSpec spec;
        spec.port = 0;  // any free port
        std::string error;
        sim::SimOptions options;
        options.trace_path = trace_path;
        auto tnc = sim::make_sim_tnc(spec, p + 1, options, error);
        if (!tnc) _exit(91);
        // The port is read before the move below empties tnc.
        ports[p] = tnc->tcp()->bound_port();
        platform->channels[p] = std::move(tnc);
    }
    // The ports go out as one block once every TNC exists, but before the station runs. Receiving
    // them therefore does not mean that the station stands by; wait_standing_by finds that out
    // from the trace.
    if (::write(report_fd, ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) _exit(92);
    ::close(report_fd);
    platform->install();
    reset_station_state();
    run_station();
}

// Whether the trace so far shows the last port opened.
bool trace_shows_standing_by(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A trace that cannot be opened gives an empty text and so counts as not standing by.
    text << in.rdbuf();
    return text.str().find(kLastPortOpen) != std::string::npos;
}

// Polls without blocking. A true result has also reaped the child, so its pid must not be
// signalled or waited for afterwards.
bool child_ended(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// Forks without exec and blocks until the child has reported its ports. On failure error is set
// and pid is negative or unset; on success the caller must end the child with stop_live_station.
LiveStation start_live_station(const std::string& dir, bool web) {
    LiveStation station;
    station.trace_path = dir + "/bench-trace.txt";
    int report[2];
    if (::pipe(report) != 0) {
        station.error = "no pipe";
        return station;
    }
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    station.started = monotonic_now();
    station.pid = ::fork();
    if (station.pid == 0) {
        ::close(report[0]);
        run_child_station(dir, station.trace_path, report[1], web);
    }
    ::close(report[1]);
    if (station.pid < 0) {
        station.error = "fork failed";
    } else {
        int ports[4] = {0, 0, 0, 0};
        // The parent has closed its own write end by now, so a child that dies early gives end of
        // file here instead of a read that waits forever.
        if (::read(report[0], ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) {
            station.error = "the station's simulated TNCs did not start";
            // Reaps the child and sets pid to -1 but leaves error alone, so a later
            // wait_standing_by returns false at once with this message kept.
            stop_live_station(station);
        }
        for (int p = 0; p < 3; ++p) station.tcp_ports[p] = ports[p];
        station.web_port = ports[3];
    }
    ::close(report[0]);
    return station;
}

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
int connect_tcp_caller(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // TCP_NODELAY sends short typed lines at once instead of holding them for earlier
    // acknowledgements, which would distort the latencies.
    const bool connected =
        fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Runs the real program through fork and exec. There is no pipe here: the TCP ports are picked
// beforehand and passed as options. A failed exec ends the child with status 127, which
// wait_standing_by reports as an early end.
LiveStation start_station_program(const std::string& dir,
                                  const std::vector<std::string>& arguments) {
    LiveStation station;
    station.trace_path = dir + "/bench-trace.txt";
    std::FILE* trace = std::fopen(station.trace_path.c_str(), "w");
    if (trace) std::fclose(trace);
    std::vector<std::string> words = {
        ZORVIK_BINARY,       "--dir",   dir, "--console", "off", "--trace", station.trace_path,
        "--restart-command", kNoRestart};
    for (int p = 0; p < platform::kChannels; ++p) {
        station.tcp_ports[p] = test::free_port(false);
        // The options count from 1, so p = 0 gives --port1.
        words.push_back(format("--port%d", p + 1));
        words.push_back(format("sim:127.0.0.1:%d", station.tcp_ports[p]));
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must not change or grow from here until
    // the exec.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    station.started = monotonic_now();
    station.pid = ::fork();
    if (station.pid == 0) {
        // The station goes with the benchmark, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    if (station.pid < 0) station.error = "fork failed";
    return station;
}

// Polls the trace until the last port is open. If the child ends first, pid becomes -1 because it
// is already reaped; after a timeout it is still running and the caller must stop it.
bool wait_standing_by(LiveStation& station, double timeout_s) {
    if (station.pid < 0) return false;
    const double start = monotonic_now();
    while (!trace_shows_standing_by(station.trace_path)) {
        if (child_ended(station.pid)) {
            station.pid = -1;
            station.error = "the station ended before it stood by";
            return false;
        }
        if (seconds_since(start) > timeout_s) {
            station.error = "the station did not stand by in time";
            return false;
        }
        // The pause of 0.2 ms limits how finely the start-up time is measured.
        sleep_seconds(200e-6);
    }
    return true;
}

double cpu_seconds_used(const LiveStation& station) {
    // schedstat counts the time on a CPU in nanoseconds; stat only in clock ticks.
    std::ifstream schedstat("/proc/" + std::to_string(station.pid) + "/schedstat");
    unsigned long long ns = 0;
    if (schedstat >> ns) return static_cast<double>(ns) / 1e9;
    std::ifstream stat("/proc/" + std::to_string(station.pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. The first field left is the third of the line; skipping 11
    // reaches utime, the fourteenth.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    // At 100 ticks a second, 150 ticks give 1.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Asks the child to end with SIGINT, kills it after 5 seconds and returns the user and system CPU
// seconds of its whole life. A second call does nothing and returns -1.
double stop_live_station(LiveStation& station) {
    // kill with pid -1 or 0 would signal a whole set of processes, the benchmark among them or its
    // group.
    if (station.pid <= 0) return -1;
    ::kill(station.pid, SIGINT);
    rusage usage{};
    int status = 0;
    const double start = monotonic_now();
    // wait4 returns 0 while the child runs; once it ends, the call reaps it and fills usage for
    // this child alone.
    while (::wait4(station.pid, &status, WNOHANG, &usage) == 0) {
        if (seconds_since(start) > 5) {
            ::kill(station.pid, SIGKILL);
            ::wait4(station.pid, &status, 0, &usage);
            break;
        }
        sleep_seconds(1e-3);
    }
    station.pid = -1;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// On true the station is left running for the caller to stop; on false it is already stopped and
// the failure printed under figure.
bool start_standing_by(const std::string& dir, const char* figure, LiveStation& station, bool web) {
    station = start_live_station(dir, web);
    if (wait_standing_by(station, 30)) return true;
    stop_live_station(station);
    print_figure(figure, "failed: " + station.error);
    return false;
}

// ---------------------------------------------------------------- the figures

void bench_start_up(const std::string& station_dir) {
    const char* name = "start-up to standing by, from exec of the station program";
    constexpr int kRuns = 5;
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        LiveStation station = start_station_program(station_dir);
        bool up = wait_standing_by(station, 30);
        // Taken before the stop, so shutting down does not count.
        const double took = milliseconds_since(station.started);
        stop_live_station(station);
        // One failed run gives up the whole figure, as a median of the remaining runs would hide
        // it.
        if (!up) {
            print_figure(name, "failed: " + station.error);
            return;
        }
        ms.push_back(took);
    }
    print_figure(name, format("median %.1f ms, worst %.1f ms (%d runs; 3 simulated TNCs set up; "
                              "goal: at most 1 s)",
                              quantile(ms, 0.5), quantile(ms, 1.0), kRuns));
}

}  // namespace zorvik::bench

// The station standing by, measured from outside on the real program: the sample station
// on three simulated TNCs, started with exec as a sysop starts it, its CPU time from
// /proc and its waiting system calls counted by strace (or, without strace, its
// voluntary context switches: each wait that sleeps is one).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench.hpp"

namespace zorvik::bench {

namespace {

// wait_for_trace takes the start-up as finished once this text is in the trace. It must match the
// station's trace wording exactly, or the wait ends in failure.
constexpr const char* kLastPortOpen = "port3 command CONOK ON";
// Sets both the CPU window and the strace window. The "10 s" in the printed figure name is written
// out separately, so change the two together.
constexpr double kSeconds = 10;
// The system calls that wait for a descriptor or for time.
constexpr const char* kWaitingCalls[] = {
    "poll",        "ppoll",        "select",    "pselect6",        "epoll_wait",
    "epoll_pwait", "epoll_pwait2", "nanosleep", "clock_nanosleep", "restart_syscall"};

// A file that cannot be opened reads as an empty string, which lets wait_for_trace poll before the
// trace exists.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The station program in dir with three simulated TNCs on free ports and a trace.
pid_t exec_station(const std::string& dir, const std::string& trace) {
    // The parent returns at once, with -1 when the fork failed. The caller checks for that and
    // ends the child with stop().
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    const std::string program = ZORVIK_BINARY;
    const char* argv[] = {program.c_str(),
                          "--dir",
                          dir.c_str(),
                          "--console",
                          "off",
                          "--trace",
                          trace.c_str(),
                          "--port1",
                          "sim:127.0.0.1:0",
                          "--port2",
                          "sim:127.0.0.1:0",
                          "--port3",
                          "sim:127.0.0.1:0",
                          "--restart-command",
                          "/nonexistent/zorvik-bench",
                          nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    // Reached only when execv fails. _exit leaves the parent's copied stdio buffers and exit
    // handlers alone, and wait_for_trace sees the child end.
    _exit(127);
}

bool wait_for_trace(pid_t pid, const std::string& trace) {
    const double start = monotonic_now();
    while (read_text(trace).find(kLastPortOpen) == std::string::npos) {
        int status = 0;
        // WNOHANG keeps the poll going while the child runs; a program that ends early fails here
        // at once instead of after 30 seconds.
        if (::waitpid(pid, &status, WNOHANG) == pid || seconds_since(start) > 30) return false;
        sleep_seconds(1e-3);
    }
    return true;
}

// The first field of schedstat is the time spent on the CPU in nanoseconds: 5000000 gives 0.005 s.
// An unreadable file gives -1.
double cpu_seconds_of(pid_t pid) {
    unsigned long long ns = 0;
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    return schedstat >> ns ? static_cast<double>(ns) / 1e9 : -1;
}

long voluntary_switches(pid_t pid) {
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    // Matching at position 0 passes over the nonvoluntary_ctxt_switches line. 24 is the length of
    // the label with its colon, and atol skips the blank after it.
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    return -1;
}

// strace -c over the station for kSeconds: calls by name, empty when strace cannot run.
std::map<std::string, long> count_calls(pid_t pid, const std::string& dir) {
    std::map<std::string, long> calls;
    const std::string out = dir + "/bench-strace.txt";
    // SIGINT makes strace detach and write its summary, so the station runs on until stop().
    const std::string command = "timeout -s INT " + format("%.0f", kSeconds) +
                                " strace -c -f -q -p " + std::to_string(pid) + " -o " + out +
                                " >/dev/null 2>&1";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return calls;
    std::system(command.c_str());
    std::istringstream table(read_text(out));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string w;
        std::vector<std::string> fields;
        while (words >> w) fields.push_back(w);
        // "% time seconds usecs/call calls [errors] syscall"
        if (fields.size() < 5 || fields[0].find('.') == std::string::npos) continue;
        // The sum row would otherwise count as a system call and double the total.
        if (fields.back() == "total") continue;
        // The row "60.00 0.000120 12 10 poll" stores 10 under poll. An errors column comes after
        // the count, so index 3 and the last field hold either way.
        calls[fields.back()] = std::atol(fields[3].c_str());
    }
    return calls;
}

// Asks with SIGINT, allows 5 seconds, then kills. The child is reaped on both paths, so none is
// left as a zombie.
void stop(pid_t pid) {
    ::kill(pid, SIGINT);
    const double start = monotonic_now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (seconds_since(start) > 5) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        sleep_seconds(1e-3);
    }
}

}  // namespace

void bench_standby_cpu(const std::string& station_dir) {
    const char* cpu_name = "standby CPU, 3 simulated ports, real program, 10 s";
    const char* wait_name = "standby waiting system calls, 3 simulated ports";
    const std::string trace = station_dir + "/bench-standby-trace.txt";
    pid_t pid = exec_station(station_dir, trace);
    if (pid < 0 || !wait_for_trace(pid, trace)) {
        if (pid > 0) stop(pid);
        print_figure(cpu_name, "failed: the station program did not stand by");
        return;
    }
    sleep_seconds(1);  // past the start-up's last answers
    const double cpu_before = cpu_seconds_of(pid);
    const long switches_before = voluntary_switches(pid);
    const double from = monotonic_now();
    sleep_seconds(kSeconds);
    const double wall = seconds_since(from);
    const double cpu = cpu_seconds_of(pid) - cpu_before;
    const long switches = voluntary_switches(pid) - switches_before;
    // Counted after the CPU figure: tracing makes every call dearer.
    std::map<std::string, long> calls = count_calls(pid, station_dir);
    stop(pid);
    print_figure(cpu_name, cpu_before < 0 ? std::string("failed: /proc/PID/schedstat unreadable")
                                          : format("%.4f%% of one core (goal: at most 0.05%%)",
                                                   100.0 * cpu / wall));
    if (calls.empty()) {
        print_figure(wait_name,
                     format("%.1f a second, as voluntary context switches (no strace here) "
                            "(goal: at most 5)",
                            static_cast<double>(switches) / wall));
        return;
    }
    long waiting = 0, total = 0;
    std::string detail;
    for (const auto& [name, n] : calls) {
        total += n;
        for (const char* w : kWaitingCalls)
            if (name == w) {
                waiting += n;
                detail += format("%s%s %.1f", detail.empty() ? "" : ", ", name.c_str(),
                                 static_cast<double>(n) / kSeconds);
            }
    }
    print_figure(wait_name, format("%.1f a second (%s; all calls %.1f a second) (floor: 1, one "
                                   "poll for timers of whole seconds)",
                                   static_cast<double>(waiting) / kSeconds, detail.c_str(),
                                   static_cast<double>(total) / kSeconds));
}

}  // namespace zorvik::bench

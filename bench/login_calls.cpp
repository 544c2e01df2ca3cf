// The system calls of a known caller's log-in, counted by strace on the station program
// itself (exec of the real binary, the log console writing to a file, the simulated TNCs'
// trace on): from the caller's connect to the wait for the first command, by call. The
// caller is a plain TCP client that answers the call sign and waits for the prompt.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.hpp"
#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/host.hpp"
#include "records/records.hpp"
#include "support/test_platform.hpp"
#include "users/users.hpp"

namespace zorvik::bench {

namespace {

constexpr const char* kKnownCall = "JA1ABC";
constexpr const char* kFailure = "\a***99-99";
constexpr const char* kPromptEnd = "> \033[m";

// The sample station with one registered user who last called a year ago: the record,
// and the empty mailbox index the first visit left.
bool write_known_caller(test::TestPlatform& tp) {
    auto console = platform::make_off_console();
    tp.door.console = console.get();
    tp.install();
    if (init_station(tp.files.root().c_str()) != 0) return false;
    load_station_with_caller();
    open_user_index(kFailure, false);
    fill_bench_user(1, kKnownCall, "25/01/01");
    write_user_record(0);
    close_record_file();
    tp.files.write_file(std::string("BBS/MAIL/INDEX/") + kKnownCall + ".IDX", "");
    tp.door.console = &tp.console;
    tp.install();
    return true;
}

pid_t start_strace(pid_t station, const std::string& out) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const std::string target = std::to_string(station);
    ::execlp("strace", "strace", "-f", "-q", "-p", target.c_str(), "-o", out.c_str(), nullptr);
    _exit(127);
}

// The calls from the accept of the caller to the first poll after the last send that may
// wait (the station waiting for the first command), by name.
std::map<std::string, long> calls_of_log_in(const std::string& strace_out) {
    std::vector<std::string> lines;
    std::istringstream in(file_text(strace_out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t from = lines.size(), last_send = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (from == lines.size() && lines[i].find("accept4(") != std::string::npos &&
            lines[i].find("= -1") == std::string::npos)
            from = i;
        if (lines[i].find("sendto(") != std::string::npos) last_send = i;
    }
    const std::regex waiting(R"(poll\(.*\], \d+, [1-9])");
    const std::regex call(R"(^\d+\s+(?:<\.\.\. )?([a-z0-9_]+))");
    std::map<std::string, long> calls;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > last_send && std::regex_search(lines[i], waiting)) break;
        std::smatch m;
        if (lines[i].find("resumed>") != std::string::npos) continue;
        if (std::regex_search(lines[i], m, call)) ++calls[m[1]];
    }
    return calls;
}

std::string by_call(const std::map<std::string, long>& calls, long& total) {
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, n] : calls) sorted.emplace_back(-n, name);
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    total = 0;
    for (const auto& [n, name] : sorted) {
        total -= n;
        out += format("%s%s %ld", out.empty() ? "" : ", ", name.c_str(), -n);
    }
    return out;
}

}  // namespace

void bench_login_calls() {
    const char* name = "system calls of a known caller's log-in (TCP, log console, trace)";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        print_figure(name, "not measured: no strace here");
        return;
    }
    test::TestPlatform tp;
    if (!write_known_caller(tp)) {
        print_figure(name, "failed: the station files could not be written");
        return;
    }
    const std::string dir = tp.files.root();
    LiveStation station =
        start_station_program(dir, {"--console", "log", "--log", dir + "/bench-console.log"});
    if (!wait_standing_by(station, 30)) {
        stop_live_station(station);
        print_figure(name, "failed: " + station.error);
        return;
    }
    sleep_seconds(1);  // past the start-up's last answers
    const std::string out = dir + "/bench-login-strace.txt";
    const pid_t tracer = start_strace(station.pid, out);
    sleep_seconds(1);  // attached
    const int fd = connect_tcp_caller(station.tcp_ports[0]);
    std::string seen;
    auto wait_for = [&](const std::string& text) {
        const double start = monotonic_now();
        char buf[4096];
        while (seen.find(text) == std::string::npos && seconds_since(start) < 20) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return seen.find(text) != std::string::npos;
    };
    const std::string answer = std::string(kKnownCall) + "\r\n";
    const bool logged_in = fd >= 0 && wait_for("callsign: ") &&
                           ::send(fd, answer.data(), answer.size(), 0) > 0 && wait_for(kPromptEnd);
    sleep_seconds(0.2);  // the wait for the first command has begun
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, nullptr, 0);
    if (fd >= 0) ::close(fd);
    stop_live_station(station);
    if (!logged_in) {
        print_figure(name, "failed: the caller got no prompt");
        return;
    }
    long total = 0;
    const std::string detail = by_call(calls_of_log_in(out), total);
    print_figure(name, format("%ld (%s) (goal: at most 40)", total, detail.c_str()));
}

}  // namespace zorvik::bench

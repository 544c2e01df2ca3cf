// What a caller on TCP waits for on a large station: the station program itself (exec of
// the real binary) on a user index of 100,000 users and a board B of 100,000 bulletins,
// called by a plain TCP client that speaks no TELNET and leaves Nagle and delayed
// acknowledgements as they are. Each visit is a different user near the end of the index
// (so the log-in walks the whole index and no re-access interval applies); the log-in is
// timed from the call sign's line end to the end of the first command prompt, and FT from
// the command's line end to the first listing line. The station's clock runs fast, so its
// pauses between visits are short; nothing timed here waits on that clock.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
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

#ifndef ZORVIK_BINARY
#error "ZORVIK_BINARY names the station program"
#endif

namespace zorvik::bench {

namespace {

constexpr int kVisits = 12;
constexpr int kSearchesPerVisit = 5;
// The end of the command prompt, and of FT's listing lines, as a text-mode port shows
// them (UTF-8).
constexpr const char* kPromptEnd = "> \033[m";
constexpr const char* kListingLine = "packet radio BENCHMARK";

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

int free_tcp_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// A plain TCP client: what arrives is kept as it came.
class PlainCaller {
  public:
    ~PlainCaller() { hang_up(); }
    bool call(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 &&
               ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void hang_up() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const std::string& line) {
        return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(line.size());
    }
    // Reads until text arrives after `from`, at most timeout_s.
    bool wait_for(const std::string& text, std::size_t from, double timeout_s) {
        const double start = monotonic_now();
        while (seen.find(text, from) == std::string::npos) {
            if (seconds_since(start) > timeout_s || !receive(50)) {
                if (closed_ || seconds_since(start) > timeout_s) return false;
            }
        }
        return true;
    }
    // Reads until the station closes the connection, at most timeout_s.
    bool wait_closed(double timeout_s) {
        const double start = monotonic_now();
        while (!closed_ && seconds_since(start) < timeout_s) receive(50);
        return closed_;
    }
    std::string seen;

  private:
    bool receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        seen.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool closed_ = false;
};

// The station program on the station in dir, port 1 on a TCP port of its own.
struct RunningStation {
    pid_t pid = -1;
    int port = 0;
    std::string console_log;
    ~RunningStation() {
        if (pid <= 0) return;
        ::kill(pid, SIGINT);
        for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) sleep_seconds(0.05);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    bool start(const std::string& dir) {
        port = free_tcp_port();
        console_log = dir + "/bench-console.log";
        const std::string port1 = "sim:127.0.0.1:" + std::to_string(port);
        std::vector<std::string> args = {
            ZORVIK_BINARY, "--dir",           dir,         "--port1",         port1,
            "--port2",     "sim:127.0.0.1:0", "--port3",   "sim:127.0.0.1:0", "--console",
            "log",         "--log",           console_log, "--clock-rate",    "50"};
        std::fflush(stdout);
        pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid > 0 && port > 0;
    }
    // Waits until the station has opened its ports for the n-th time (from 1).
    bool standing_by(std::size_t n, double timeout_s) {
        const double start = monotonic_now();
        // The log shows a line once it ends: the last port's line ends with the next one.
        while (count_of(read_whole(console_log), "[PORT2 OPEN]") < n) {
            if (seconds_since(start) > timeout_s) return false;
            sleep_seconds(0.01);
        }
        return true;
    }
};

struct Samples {
    std::vector<double> login_ms, first_line_ms, whole_ms;
};

bool failed(std::string& error, const char* why) {
    error = why;
    return false;
}

// One visit of user n: the log-in, FT several times, Q.
bool visit(RunningStation& station, int n, Samples& samples, std::string& error) {
    PlainCaller caller;
    if (!caller.call(station.port)) return failed(error, "cannot call the station");
    if (!caller.wait_for("callsign: ", 0, 10)) return failed(error, "no call-sign question");
    std::size_t from = caller.seen.size();
    double sent = monotonic_now();
    caller.send(large_user_call(n) + "\r\n");
    if (!caller.wait_for(kPromptEnd, from, 20)) return failed(error, "no prompt after the log-in");
    samples.login_ms.push_back(milliseconds_since(sent));
    if (caller.seen.find("\xe5\x9b\x9e\xe7\x9b\xae", from) == std::string::npos)  // 回目
        return failed(error, "the caller was not welcomed back");
    for (int s = 0; s < kSearchesPerVisit; ++s) {
        from = caller.seen.size();
        sent = monotonic_now();
        caller.send(std::string("FT ") + kSearchedWord + "\r\n");
        if (!caller.wait_for(kListingLine, from, 20)) return failed(error, "FT listed nothing");
        samples.first_line_ms.push_back(milliseconds_since(sent));
        if (!caller.wait_for(kPromptEnd, from, 20)) return failed(error, "no prompt after FT");
        samples.whole_ms.push_back(milliseconds_since(sent));
    }
    caller.send("Q\r\n");
    if (!caller.wait_closed(20)) return failed(error, "the station did not end the visit");
    return true;
}

// The station files: the sample station with the large user index and board B, written
// through the station's own record functions on a test platform over dir.
bool write_station(test::TestPlatform& tp, platform::Console& console) {
    tp.door.console = &console;
    tp.install();
    if (init_station(tp.files.root().c_str()) != 0) return false;
    load_station_with_caller();
    write_large_user_index();
    write_large_board('B');
    return true;
}

// The same log-ins inside this process on the same files through the host's file layer,
// without TCP or the TNC, each with the station's memory of the index's call signs
// forgotten: what the first log-in after start-up (or after another program changed the
// index) pays to walk the whole index on the disk.
std::vector<double> walks_alone(test::TestPlatform& tp) {
    std::unique_ptr<platform::HostFiles> host = platform::make_host_files();
    host->set_station_directory(tp.files.root());
    tp.door.files = host.get();
    tp.install();
    std::vector<double> ms;
    for (int v = 0; v < kVisits; ++v) {
        reset_records_state();
        caller.caller_call = large_user_call(kLargeUsers - 1 - v).c_str();
        const double start = monotonic_now();
        user_login();
        ms.push_back(milliseconds_since(start));
    }
    tp.door.files = &tp.files;
    tp.install();
    return ms;
}

std::string figure(const std::vector<double>& ms, const char* goal) {
    return format("median %.3f ms, worst %.3f ms over %zu (goal: %s)", quantile(ms, 0.5),
                  quantile(ms, 1.0), ms.size(), goal);
}

}  // namespace

void bench_caller_latency() {
    const char* login_name = "log-in over 100,000 users, call sign to prompt (TCP, plain client)";
    const char* ft_name = "FT over 100,000 bulletins, command to first listing line";
    test::TestPlatform tp;
    auto console = platform::make_off_console();
    if (!write_station(tp, *console)) {
        print_figure(login_name, "failed: the station files could not be written");
        return;
    }
    RunningStation station;
    Samples samples;
    std::string error;
    if (!station.start(tp.files.root()) || !station.standing_by(1, 60))
        error = "the station program did not stand by";
    for (int v = 0; v < kVisits && error.empty(); ++v) {
        if (visit(station, kLargeUsers - 1 - v, samples, error) &&
            !station.standing_by(static_cast<std::size_t>(v) + 2, 60))
            error = "the station did not stand by again";
    }
    if (!error.empty()) {
        print_figure(login_name, "failed: " + error);
        return;
    }
    print_figure(login_name, figure(samples.login_ms, "under 10 ms") +
                                 format("; a walk of the whole index on the disk (the first "
                                        "log-in): median %.3f ms",
                                        quantile(walks_alone(tp), 0.5)));
    print_figure(ft_name,
                 figure(samples.first_line_ms, "within 5 ms") +
                     format("; the whole answer: median %.3f ms", quantile(samples.whole_ms, 0.5)));
}

}  // namespace zorvik::bench

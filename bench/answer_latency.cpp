// The time from a caller's line end to the first byte of the station's answer: a TCP
// caller on port 1 of the running sample station, the sysop's relay station so that no
// registration runs, 200 commands "F 1" at the bare prompt.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "bench/bench.hpp"

namespace zorvik::bench {

namespace {

constexpr int kCommands = 200;
constexpr const char* kCommand = "F 1\r\n";
// The bare prompt ends so; the answer to each command ends with the next prompt.
constexpr const char* kPromptEnd = ">>\033[m";

class Caller {
  public:
    ~Caller() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Takes what arrives within timeout_ms onto seen; false when nothing came.
    bool receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        seen.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Receives until seen holds text after `from`, at most timeout_s.
    bool wait_for(const std::string& text, std::size_t from, double timeout_s) {
        const double start = monotonic_now();
        while (seen.find(text, from) == std::string::npos) {
            if (seconds_since(start) > timeout_s) return false;
            receive(50);
        }
        return true;
    }
    bool wait_for_prompt(double timeout_s) {
        const std::string end = kPromptEnd;
        const double start = monotonic_now();
        while (seen.size() < end.size() ||
               seen.compare(seen.size() - end.size(), end.size(), end)) {
            if (seconds_since(start) > timeout_s) return false;
            receive(50);
        }
        return true;
    }
    std::string seen;

  private:
    int fd_ = -1;
};

bool failed(std::string& error, const char* why) {
    error = why;
    return false;
}

// The caller answers the TNC's call-sign question and the last-access question and
// reaches the bare prompt.
bool log_in(Caller& caller, int port, std::string& error) {
    if (!caller.connect(port)) return failed(error, "cannot connect to the simulated TNC");
    if (!caller.wait_for("callsign: ", 0, 10)) return failed(error, "no call-sign question");
    caller.send(std::string(kSysopSsidCall) + "\r\n");
    if (!caller.wait_for("(YY/MM/DD HH:MM:SS)", 0, 20))
        return failed(error, "no last-access question");
    caller.send("\r\n");
    if (!caller.wait_for_prompt(20)) return failed(error, "no prompt after the log-in");
    return true;
}

}  // namespace

void bench_answer_latency(const std::string& station_dir) {
    const char* name = "line end to first answer byte, 200 commands";
    LiveStation station;
    if (!start_standing_by(station_dir, name, station)) return;
    std::vector<double> ms;
    std::string error;
    Caller caller;
    if (log_in(caller, station.tcp_ports[0], error)) {
        for (int i = 0; i < kCommands && error.empty(); ++i) {
            caller.seen.clear();
            const double sent = monotonic_now();
            caller.send(kCommand);
            if (!caller.receive(5000)) {
                error = "no answer to a command";
                break;
            }
            ms.push_back(milliseconds_since(sent));
            if (!caller.wait_for_prompt(10)) error = "no prompt after a command";
        }
    }
    // The sysop's ESC ends the station while the caller waits at the prompt.
    stop_live_station(station);
    if (!error.empty()) {
        print_figure(name, "failed: " + error);
        return;
    }
    print_figure(name, format("median %.3f ms, 99th percentile %.3f ms (goal: median under 2 ms)",
                              quantile(ms, 0.5), quantile(ms, 0.99)));
}

}  // namespace zorvik::bench

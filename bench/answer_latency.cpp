// The time from a caller's line end to the first byte of the station's answer: a TCP
// caller on port 1 of the running sample station, the sysop's relay station so that no
// registration runs, 200 commands "F 1" at the bare prompt.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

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
        fd_ = connect_tcp_caller(port);
        return fd_ >= 0;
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

// One HTTP exchange with the web console on its own connection; the answer whole.
std::string http(int port, const std::string& request) {
    Caller c;
    if (!c.connect(port) || !c.send(request)) return "";
    while (c.receive(3000)) {
    }
    return c.seen;
}

// The sysop's page as a browser keeps it open: logged in, always one long poll of the live
// screen waiting, a new one as soon as the last was answered.
class OpenPage {
  public:
    explicit OpenPage(int port) : port_(port) {
        std::string body = std::string("password=") + kBenchWebPassword;
        std::string answer = http(port,
                                  "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
        std::size_t at = answer.find("zorvik_session=");
        if (at == std::string::npos) return;
        cookie_ = answer.substr(at, answer.find(';', at) - at);
        thread_ = std::thread([this] { poll(); });
    }
    ~OpenPage() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool open() const { return !cookie_.empty(); }
    int answers() const { return answers_; }

  private:
    void poll() {
        std::string revision;
        while (!stop_) {
            std::string answer = http(port_, "GET /api/live?since=" + revision +
                                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                 "Cookie: " +
                                                 cookie_ + "\r\n\r\n");
            std::size_t at = answer.find("\"revision\":\"");
            if (at == std::string::npos) continue;
            at += 12;
            revision = answer.substr(at, answer.find('"', at) - at);
            ++answers_;
        }
    }
    int port_;
    std::string cookie_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answers_{0};
};

struct Latency {
    std::vector<double> ms;
    std::string error;
    int page_answers = 0;
};

Latency measure(const std::string& station_dir, const char* name, bool web) {
    Latency result;
    LiveStation station;
    if (!start_standing_by(station_dir, name, station, web)) {
        result.error = "the station did not stand by";
        return result;
    }
    std::unique_ptr<OpenPage> page;
    if (web) {
        page = std::make_unique<OpenPage>(station.web_port);
        if (!page->open()) result.error = "no log-in to the web console";
    }
    std::vector<double>& ms = result.ms;
    std::string& error = result.error;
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
            // A caller's pace, so that an open web page sees the screen change meanwhile.
            sleep_seconds(0.01);
        }
    }
    if (page) result.page_answers = page->answers();
    page.reset();
    // The sysop's ESC ends the station while the caller waits at the prompt.
    stop_live_station(station);
    return result;
}

}  // namespace

void bench_answer_latency(const std::string& station_dir) {
    const char* name = "line end to first answer byte, 200 commands";
    Latency plain = measure(station_dir, name, false);
    if (!plain.error.empty()) {
        print_figure(name, "failed: " + plain.error);
        return;
    }
    print_figure(name, format("median %.3f ms, 99th percentile %.3f ms (goal: median under 2 ms)",
                              quantile(plain.ms, 0.5), quantile(plain.ms, 0.99)));
    const char* web_name = "the same with the web console open and updating";
    Latency web = measure(station_dir, web_name, true);
    if (!web.error.empty()) {
        print_figure(web_name, "failed: " + web.error);
        return;
    }
    double median = quantile(web.ms, 0.5), p99 = quantile(web.ms, 0.99);
    print_figure(web_name,
                 format("median %.3f ms, 99th percentile %.3f ms, %d screen updates; ratio to "
                        "without: median %.2f, 99th percentile %.2f (goal: at most 1.2)",
                        median, p99, web.page_answers, median / quantile(plain.ms, 0.5),
                        p99 / quantile(plain.ms, 0.99)));
}

}  // namespace zorvik::bench

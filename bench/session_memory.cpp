// The resident memory of the station program over 1,000 whole visits: the real program,
// started with exec on three simulated TNCs, its callers typing over TCP as a telnet user
// does, its memory read from /proc. Every other visit is a new caller who registers, the
// rest are the sysop's relay station; all of them list, search and change boards before Q.
// The station's clock runs fast (--clock-rate), so its pauses between visits are short.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.hpp"

namespace zorvik::bench {

namespace {

constexpr int kFirstMark = 100;
constexpr int kVisits = 1000;
// Every other visit registers a new caller.
constexpr int kRegisteredAfterMark = (kVisits - kFirstMark) / 2;
constexpr const char* kClockRate = "50";
constexpr const char* kLastPortOpen = "port3 command CONOK ON";
// A line is typed once the station has been quiet this long after a prompt (which ends
// without a line end), or this long after anything else; a line the station does not
// answer (one of a profile) is followed by the next after kUnansweredMs.
constexpr int kPromptQuietMs = 3;
constexpr int kQuietMs = 12;
constexpr int kUnansweredMs = 60;
// A visit that takes longer than this is stuck; its caller drops the link.
constexpr double kLongestVisit = 60;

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

// The kibibytes of a line of /proc/PID/status ("VmRSS:", "VmHWM:"), or -1.
long status_kib(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Counts the station's returns to standing by in its trace, reading only what is new.
class StandbyCount {
  public:
    explicit StandbyCount(const std::string& path) : path_(path) {}
    int count() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_));
        std::stringstream more;
        more << in.rdbuf();
        const std::string fresh = more.str();
        read_ += fresh.size();
        std::string text = tail_ + fresh;
        for (std::size_t at = text.find(kLastPortOpen); at != std::string::npos;
             at = text.find(kLastPortOpen, at + 1))
            ++count_;
        const std::size_t keep = std::strlen(kLastPortOpen) - 1;
        tail_ = text.size() > keep ? text.substr(text.size() - keep) : text;
        return count_;
    }
    // Waits until the station has stood by n times, at most timeout_s.
    bool wait_for(int n, double timeout_s) {
        const double start = monotonic_now();
        while (count() < n) {
            if (seconds_since(start) > timeout_s) return false;
            sleep_seconds(1e-3);
        }
        return true;
    }

  private:
    std::string path_;
    std::size_t read_ = 0;
    std::string tail_;
    int count_ = 0;
};

// One visit over TCP: the call sign at the simulated TNC's question, then each line once
// the station is quiet, then the station's disconnect.
class TcpVisit {
  public:
    ~TcpVisit() {
        if (fd_ >= 0) ::close(fd_);
    }
    // True when the station ended the visit; false when the caller had to drop it.
    bool run(int port, const std::string& call, const std::vector<std::string>& lines) {
        const double start = monotonic_now();
        if (!connect_to(port) || !wait_heard(start) || !wait_quiet(start)) return false;
        send_line(call);
        for (const std::string& line : lines) {
            if (!wait_quiet(start)) return closed_;
            send_line(line);
        }
        while (!closed_ && seconds_since(start) < kLongestVisit) receive(50);
        return closed_;
    }

  private:
    bool connect_to(int port) {
        fd_ = connect_tcp_caller(port);
        return fd_ >= 0;
    }
    void send_line(const std::string& line) {
        const std::string bytes = line + "\r\n";
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) closed_ = true;
        heard_ = false;
    }
    // Takes what arrives within timeout_ms; false when nothing came.
    bool receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        heard_ = true;
        last_ = chunk[n - 1];
        return true;
    }
    bool wait_heard(double start) {
        while (!heard_ && !closed_ && seconds_since(start) < kLongestVisit) receive(50);
        return heard_ && !closed_;
    }
    // Waits for the station's answer and then for its quiet; false when the link is gone
    // or the visit took too long.
    bool wait_quiet(double start) {
        for (;;) {
            if (closed_ || seconds_since(start) > kLongestVisit) return false;
            const bool prompt = heard_ && last_ != '\r' && last_ != '\n';
            const int quiet = !heard_ ? kUnansweredMs : prompt ? kPromptQuietMs : kQuietMs;
            if (!receive(quiet) && !closed_) return true;
        }
    }
    int fd_ = -1;
    bool closed_ = false;
    bool heard_ = false;
    char last_ = 0;
};

struct MemoryReport {
    long rss_at_mark_kib = -1, peak_at_mark_kib = -1;
    long rss_at_end_kib = -1, peak_at_end_kib = -1;
    int visits = 0;
    int dropped = 0;
    std::string error;
};

std::string visitor_call(int n) {
    return format("JR%d%c%c%c", n / 676 % 10, 'A' + n / 26 % 26, 'A' + n % 26, 'A' + n % 7);
}

void serve_visits(LiveStation& station, MemoryReport& report) {
    StandbyCount standby(station.trace_path);
    for (int n = 0; n < kVisits; ++n) {
        if (!standby.wait_for(n + 1, 30)) {
            report.error = "the station did not stand by again";
            return;
        }
        TcpVisit visit;
        const int port = station.tcp_ports[n % 3];
        const bool ended = n % 2 == 0 ? visit.run(port, kSysopSsidCall, kSysopVisit)
                                      : visit.run(port, visitor_call(n), kNewCallerVisit);
        report.dropped += !ended;
        report.visits = n + 1;
        if (report.visits == kFirstMark || report.visits == kVisits) {
            // Measured once the station has finished the visit and stands by again.
            if (!standby.wait_for(n + 2, 30)) {
                report.error = "the station did not stand by after a visit";
                return;
            }
            long& rss =
                report.visits == kFirstMark ? report.rss_at_mark_kib : report.rss_at_end_kib;
            long& peak =
                report.visits == kFirstMark ? report.peak_at_mark_kib : report.peak_at_end_kib;
            rss = status_kib(station.pid, "VmRSS:");
            peak = status_kib(station.pid, "VmHWM:");
        }
    }
}

}  // namespace

void bench_session_memory(const std::string& station_dir) {
    const char* name = "station program RSS after 100 and 1,000 visits";
    LiveStation station = start_station_program(station_dir, {"--clock-rate", kClockRate});
    if (!wait_standing_by(station, 30)) {
        stop_live_station(station);
        return print_figure(name, "failed: " + station.error);
    }
    const double start = monotonic_now();
    MemoryReport report;
    serve_visits(station, report);
    stop_live_station(station);
    if (!report.error.empty())
        return print_figure(
            name, format("failed after %d visits: %s", report.visits, report.error.c_str()));
    if (report.rss_at_end_kib < 0) return print_figure(name, "failed: /proc/PID/status unreadable");
    print_figure(
        name,
        format("%ld KiB, %ld KiB (peak %ld KiB, %ld KiB; grew %ld KiB, goal: no growth "
               "after the first 100 but the 8 bytes of each new user's call sign the "
               "log-in remembers, here %d KiB; %d visits dropped by the caller; %.1f s)",
               report.rss_at_mark_kib, report.rss_at_end_kib, report.peak_at_mark_kib,
               report.peak_at_end_kib, report.rss_at_end_kib - report.rss_at_mark_kib,
               (kRegisteredAfterMark * 8 + 1023) / 1024, report.dropped, seconds_since(start)));
}

}  // namespace zorvik::bench

// A TNC on a serial tty, and the opener every TNC's tty shares. The line runs raw 8N1 (the
// station's mode word 0x004D) and the TNC's DCD output is the carrier: a TNC-2 raises it while a
// link exists. A device that cannot be opened or stops working (a USB adapter pulled) acts like a
// TNC that never answers, so the station's own answer limit restarts it instead of it hanging here.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

// A queue cap the way a driver's buffer has one: a TNC talking into a station that does
// not read loses the oldest bytes, the station does not grow without end.
constexpr std::size_t kQueueLimit = 64 * 1024;
// Bytes the line has not taken for this long (CTS held low, a TNC hung) are dropped, so
// a caller of transmit_busy() never waits for ever.
constexpr double kStuckSeconds = 5.0;
// The station's bytes go to the line in runs of this many, or when it reads, idles or
// asks for the line: one write() per run instead of one per byte.
constexpr std::size_t kRun = 256;
// Within a stretch of work the carrier is asked at most this often; a byte from the TNC
// (which may report the link's end) makes the next question a fresh one.
constexpr double kCarrierAgeSeconds = 0.1;
// Before the channel closes, what is still to go gets the time the line needs for it at
// its speed and this much more; a line that takes nothing for this long gets no more.
constexpr double kFlushSlackSeconds = 1.0;
constexpr double kFlushStuckSeconds = 2.0;

// The speeds a tty line is set to, as the command line writes them.
struct TtySpeed {
    const char* text;
    int baud;
    speed_t speed;
};
constexpr TtySpeed kTtySpeeds[] = {
    {"1200", 1200, B1200},    {"2400", 2400, B2400},       {"4800", 4800, B4800},
    {"9600", 9600, B9600},    {"19200", 19200, B19200},    {"38400", 38400, B38400},
    {"57600", 57600, B57600}, {"115200", 115200, B115200},
};

speed_t speed_of(int baud) {
    for (const TtySpeed& s : kTtySpeeds)
        if (s.baud == baud) return s.speed;
    return B0;
}

double now_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Raw 8N1 at the speed, RTS/CTS only when asked.
bool set_line(int fd, const TtyLine& line, std::string& why) {
    speed_t speed = speed_of(line.baud);
    termios tio{};
    if (speed == B0) {
        why = "unsupported speed " + std::to_string(line.baud);
        return false;
    }
    if (::tcgetattr(fd, &tio) != 0) {
        why = "not a serial line";
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    // CLOCAL: a dropping DCD is the carrier report, not a hang-up of the line.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    if (line.rtscts) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        why = std::string("cannot set the line: ") + std::strerror(errno);
        return false;
    }
    return true;
}

class TtyChannel : public SerialChannel {
  public:
    explicit TtyChannel(SerialOptions options)
        : options_(std::move(options)),
          label_("[PORT" + std::to_string(options_.port_number) + " SERIAL] ") {}
    ~TtyChannel() override {
        flush_output();
        shut("");
    }

    void initialise(std::uint16_t) override {
        if (fd_ < 0) open_device();
    }
    // What the station sent goes out before it looks for the answer.
    bool receive_available() override {
        if (in_.empty()) {
            drain();
            fill();
        }
        return !in_.empty();
    }
    std::uint8_t read() override {
        if (in_.empty()) receive_available();
        if (in_.empty()) return 0;
        std::uint8_t b = in_.front();
        in_.pop_front();
        return b;
    }
    void send(std::uint8_t byte) override {
        if (fd_ < 0) return;
        if (out_.empty()) stuck_since_ = now_seconds();
        if (out_.size() < kQueueLimit) out_.push_back(byte);
        if (out_.size() >= kRun) drain();
    }
    // Busy while a whole run waits that the line does not take.
    bool transmit_busy() override {
        if (out_.size() >= kRun) drain();
        return out_.size() >= kRun;
    }
    bool carrier() override {
        if (fd_ < 0) return false;
        double now = now_seconds();
        if (carrier_known_ && now - carrier_asked_ < kCarrierAgeSeconds) return carrier_;
        int status = 0;
        if (::ioctl(fd_, TIOCMGET, &status) != 0) {
            // A line without modem status reports no carrier; only a line that is gone
            // is given up.
            if (errno == EIO || errno == ENXIO || errno == ENODEV)
                shut(options_.device + ": " + std::strerror(errno));
            return false;
        }
        carrier_ = (status & TIOCM_CAR) != 0;
        carrier_known_ = true;
        carrier_asked_ = now;
        return carrier_;
    }
    void pump() override {
        fill();
        drain();
        check_line();
    }
    int wait_descriptor() const override { return fd_; }
    // Bytes still to go are due at once; a line that took none of them is tried again
    // after about the time it needs for a run.
    std::int64_t next_due_ms() const override {
        if (fd_ < 0 || out_.empty()) return -1;
        if (!blocked_) return monotonic_ms();
        std::int64_t run_ms = static_cast<std::int64_t>(kRun) * 10'000 / options_.baud;
        return monotonic_ms() + std::clamp<std::int64_t>(run_ms, 10, 100);
    }
    void flush_output() override;
    bool is_open() const override { return fd_ >= 0; }
    std::string error() const override { return error_; }

  private:
    void open_device();
    void fill();
    void drain();
    std::size_t unsent() const;
    void check_line();
    void shut(const std::string& why);

    SerialOptions options_;
    std::string label_;
    int fd_ = -1;
    std::string error_ = "not initialised";
    std::deque<std::uint8_t> in_, out_;
    double stuck_since_ = 0;
    bool blocked_ = false;  // the last write found the line full
    bool carrier_known_ = false;
    bool carrier_ = false;
    double carrier_asked_ = 0;
};

void TtyChannel::open_device() {
    std::string why;
    fd_ = open_tty(options_, why);
    if (fd_ < 0) return shut(options_.device + ": " + why);
    error_.clear();
}

void TtyChannel::fill() {
    if (fd_ < 0) return;
    std::uint8_t buf[512];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            carrier_known_ = false;
            in_.insert(in_.end(), buf, buf + n);
            while (in_.size() > kQueueLimit) in_.pop_front();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // 0 with VMIN 0 is "nothing there"; an error is a line that is gone.
        if (n < 0) shut(options_.device + ": " + std::strerror(errno));
        return;
    }
}

void TtyChannel::drain() {
    if (fd_ < 0) {
        out_.clear();
        return;
    }
    blocked_ = false;
    while (!out_.empty()) {
        std::uint8_t chunk[4 * kRun];
        std::size_t n = 0;
        while (n < sizeof chunk && n < out_.size()) {
            chunk[n] = out_[n];
            ++n;
        }
        ssize_t put = ::write(fd_, chunk, n);
        if (put > 0) {
            out_.erase(out_.begin(), out_.begin() + put);
            stuck_since_ = now_seconds();
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            shut(options_.device + ": " + std::strerror(errno));
            return;
        }
        blocked_ = true;
        if (now_seconds() - stuck_since_ > kStuckSeconds) out_.clear();
        return;
    }
}

// What the station sent that has not left: the channel's queue and the driver's.
std::size_t TtyChannel::unsent() const {
    int in_driver = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &in_driver) != 0 || in_driver < 0) in_driver = 0;
    return out_.size() + static_cast<std::size_t>(in_driver);
}

// The last commands (F3's "CMSGDISC ON", the end of a visit) reach the TNC before the
// station exits or chains. What a line that takes nothing still holds is thrown away, the
// driver's too, so that closing it does not wait for it either.
void TtyChannel::flush_output() {
    if (fd_ < 0) return;
    drain();
    std::size_t left = unsent();
    const double start = now_seconds();
    const double limit = static_cast<double>(left) * 10 / options_.baud + kFlushSlackSeconds;
    double progress_at = start;
    while (fd_ >= 0 && left > 0) {
        const double now = now_seconds();
        if (now - progress_at > kFlushStuckSeconds || now - start > limit) {
            ::tcflush(fd_, TCOFLUSH);
            out_.clear();
            return;
        }
        // With the channel's queue written, only the driver's is waited for.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, out_.empty() ? 0 : 1, 10);
        drain();
        const std::size_t now_left = unsent();
        if (now_left < left) progress_at = now_seconds();
        left = now_left;
    }
}

// A line that is gone reads as "nothing there" with VMIN 0; the hang-up shows in poll().
void TtyChannel::check_line() {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        shut(options_.device + ": the line hung up");
}

// The console is told why a device is not in use, at each start as at a failure later.
void TtyChannel::shut(const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
    out_.clear();
    if (why.empty()) return;
    error_ = why;
    console_notice(label_ + why + "; retried at each restart");
}

}  // namespace

int open_tty(const TtyLine& line, std::string& why) {
    int fd = ::open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Exclusive: a second station or a terminal program on the same TNC would steal its
    // answers.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        why = "in use by another program";
    } else if (set_line(fd, line, why)) {
        ::tcflush(fd, TCIOFLUSH);
        return fd;
    }
    ::close(fd);
    return -1;
}

std::unique_ptr<SerialChannel> make_serial_channel(const SerialOptions& options) {
    return std::make_unique<TtyChannel>(options);
}

bool parse_tty_speed(std::string_view text, int& baud) {
    for (const TtySpeed& s : kTtySpeeds) {
        if (text == s.text) {
            baud = s.baud;
            return true;
        }
    }
    return false;
}

std::string tty_speed_list() {
    std::string list;
    for (const TtySpeed& s : kTtySpeeds) list += (list.empty() ? "" : ", ") + std::string(s.text);
    return list;
}

bool parse_serial_spec(const std::string& spec, SerialOptions& out, std::string& error) {
    std::string rest = spec.substr(7);
    std::size_t comma = rest.find(',');
    out.device = rest.substr(0, comma);
    while (comma != std::string::npos) {
        std::size_t next = rest.find(',', comma + 1);
        std::string word = rest.substr(comma + 1, next - comma - 1);
        if (word == "rtscts") {
            out.rtscts = true;
        } else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
            if (!parse_tty_speed(word, out.baud)) {
                error =
                    "unsupported speed \"" + word + "\" in " + spec + " (" + tty_speed_list() + ")";
                return false;
            }
        } else {
            error = "unknown serial option '" + word + "' in " + spec;
            return false;
        }
        comma = next;
    }
    if (out.device.empty()) {
        error = "serial port without a device: " + spec;
        return false;
    }
    return true;
}

}  // namespace zorvik::platform

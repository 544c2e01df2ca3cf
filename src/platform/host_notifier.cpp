// systemd's notify protocol spoken by hand: each message is one datagram to the AF_UNIX
// socket NOTIFY_SOCKET names, as sd_notify(3) sends it, so the station needs no library
// for it. A message that cannot go (no manager listening, a full queue) is dropped: the
// station never waits for its manager. Also the test whether the log goes to the journal.
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

std::int64_t host_monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// A decimal number of the environment, or -1 when it is not there or not a number.
long long environment_number(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return -1;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : -1;
}

class SocketNotifier : public Notifier {
  public:
    SocketNotifier() {
        take_address(std::getenv("NOTIFY_SOCKET"));
        take_watchdog();
    }

    void send(const char* message) override {
        if (address_length_ == 0) return;
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        (void)::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&address_), address_length_);
        ::close(fd);
    }

    std::int64_t watchdog_wait_ms() const override {
        if (ping_every_ms_ < 0) return -1;
        std::int64_t wait = last_ping_ms_ + ping_every_ms_ - host_monotonic_ms();
        return wait > 0 ? wait : 0;
    }

    void feed_watchdog() override {
        if (ping_every_ms_ < 0) return;
        const std::int64_t now = host_monotonic_ms();
        if (now - last_ping_ms_ < ping_every_ms_) return;
        last_ping_ms_ = now;
        send("WATCHDOG=1");
    }

  private:
    // A file system path, or an abstract name after '@'; anything else is not spoken here.
    void take_address(const char* name) {
        if (!name || (name[0] != '/' && name[0] != '@')) return;
        const std::size_t n = std::strlen(name);
        if (n < 2 || n >= sizeof address_.sun_path) return;
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, name, n);
        if (name[0] == '@') address_.sun_path[0] = '\0';
        address_length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
    }

    // A ping at half the watchdog's time, the first one at the first idle call: a station
    // that chained to itself pings as soon as it waits.
    void take_watchdog() {
        const long long usec = environment_number("WATCHDOG_USEC");
        const long long pid = environment_number("WATCHDOG_PID");
        if (address_length_ == 0 || usec <= 0) return;
        if (pid >= 0 && pid != static_cast<long long>(::getpid())) return;
        ping_every_ms_ = usec / 2000 > 0 ? usec / 2000 : 1;
        last_ping_ms_ = host_monotonic_ms() - ping_every_ms_;
    }

    sockaddr_un address_{};
    socklen_t address_length_ = 0;
    std::int64_t ping_every_ms_ = -1;
    std::int64_t last_ping_ms_ = 0;
};

}  // namespace

std::unique_ptr<Notifier> make_host_notifier() {
    return std::make_unique<SocketNotifier>();
}

Notifier& host_notifier() {
    static std::unique_ptr<Notifier> notifier = make_host_notifier();
    return *notifier;
}

bool is_journal_stream(std::FILE* out) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!out || !stream) return false;
    char* end = nullptr;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    if (end == stream || *end != ':') return false;
    const char* inode_text = end + 1;
    const unsigned long long inode = std::strtoull(inode_text, &end, 10);
    if (end == inode_text || *end != '\0') return false;
    struct stat st {};
    if (::fstat(::fileno(out), &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

}  // namespace zorvik::platform

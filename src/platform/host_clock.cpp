// The host's clocks and idle call. The station never sleeps anywhere else: every empty
// poll comes here, so a station standing by uses next to no CPU.
#include <poll.h>
#include <time.h>

#include <cmath>

#include "platform/platform.hpp"

namespace zorvik::platform {

namespace {

double seconds_of(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// With a rate, both counts run that many times as fast from the moment of creation, so
// a demonstration shows the day's time limits and date changes in minutes.
class HostClock : public Clock {
  public:
    explicit HostClock(double rate)
        : rate_(rate > 0 ? rate : 1.0),
          calendar_start_(seconds_of(CLOCK_REALTIME)),
          monotonic_start_(seconds_of(CLOCK_MONOTONIC)) {}

    std::int64_t calendar_seconds() override { return scaled(CLOCK_REALTIME, calendar_start_); }
    std::int64_t monotonic_seconds() override { return scaled(CLOCK_MONOTONIC, monotonic_start_); }
    std::int64_t monotonic_ms() override {
        double now = seconds_of(CLOCK_MONOTONIC);
        return static_cast<std::int64_t>((monotonic_start_ + (now - monotonic_start_) * rate_) *
                                         1000.0);
    }
    CalendarTime local_time() override {
        time_t t = static_cast<time_t>(calendar_seconds());
        tm parts{};
        ::localtime_r(&t, &parts);
        return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    }

  private:
    std::int64_t scaled(clockid_t id, double start) const {
        double now = seconds_of(id);
        return static_cast<std::int64_t>(start + (now - start) * rate_);
    }
    double rate_;
    double calendar_start_, monotonic_start_;
};

// The idle call waits in one poll() on every descriptor of the channels, the console and
// the services, until one is ready or the next thing falls due: the earliest time a
// channel or a service asked for, and at the latest the next whole second of the
// monotonic clock, because every timer of the station counts in whole seconds (a pause,
// the hold time's warnings, the answer time). Whatever falls due now (bytes a channel
// still has to pass on, a packet to send) makes the wait none at all.
class HostIdler : public Idler {
  public:
    explicit HostIdler(double clock_rate) : rate_(clock_rate > 0 ? clock_rate : 1.0) {}

    void idle() override {
        const Door& door = installed();
        constexpr int kMaxFds = kChannels + 1 + kServices * kServiceFds;
        pollfd fds[kMaxFds];
        nfds_t n = 0;
        for (Channel* ch : door.channels)
            if (ch && ch->wait_descriptor() >= 0) fds[n++] = {ch->wait_descriptor(), POLLIN, 0};
        if (door.console && door.console->wait_descriptor() >= 0)
            fds[n++] = {door.console->wait_descriptor(), POLLIN, 0};
        for (Service* s : door.services) {
            if (!s) continue;
            int own[kServiceFds];
            int k = s->wait_descriptors(own, kServiceFds);
            for (int i = 0; i < k && n < kMaxFds; ++i) fds[n++] = {own[i], POLLIN, 0};
        }
        int timeout = wait_ms(door);
        // A signal (a sysop key) ends the wait early; that is what it is for.
        if (timeout > 0) ::poll(n ? fds : nullptr, n, timeout);
        for (Channel* ch : door.channels)
            if (ch) ch->pump();
        for (Service* s : door.services)
            if (s) s->run();
    }

  private:
    static constexpr int kServiceFds = 8;

    // Host milliseconds until the earliest due time (the station's clock may run faster
    // than the host's); 0 when something is due already.
    int wait_ms(const Door& door) const {
        const std::int64_t now = monotonic_ms();
        std::int64_t due = (now / 1000 + 1) * 1000;
        auto earlier = [&due](std::int64_t t) {
            if (t >= 0 && t < due) due = t;
        };
        for (Channel* ch : door.channels)
            if (ch) earlier(ch->next_due_ms());
        for (Service* s : door.services)
            if (s) earlier(s->next_due_ms());
        if (due <= now) return 0;
        return static_cast<int>(std::ceil(static_cast<double>(due - now) / rate_));
    }

    double rate_;
};

}  // namespace

std::unique_ptr<Clock> make_host_clock(double rate) {
    return std::make_unique<HostClock>(rate);
}

std::unique_ptr<Idler> make_host_idler(double clock_rate) {
    return std::make_unique<HostIdler>(clock_rate);
}

}  // namespace zorvik::platform

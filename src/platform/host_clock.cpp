// The host's clocks: calendar and monotonic time, optionally running faster for a
// demonstration.
#include <time.h>

#include "platform/host.hpp"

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

}  // namespace

std::unique_ptr<Clock> make_host_clock(double rate) {
    return std::make_unique<HostClock>(rate);
}

}  // namespace zorvik::platform

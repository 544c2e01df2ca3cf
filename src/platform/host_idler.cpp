// The host's idle call, the one wait of the station: every empty poll comes here, so a
// station standing by uses next to no CPU. It waits in one poll() on the descriptors of
// the channels, the console and the services until one is ready or the next thing falls
// due: the earliest time a channel or a service asked for, or the service manager's
// watchdog its next ping, and at the latest the next whole second of the monotonic clock,
// because every timer of the station counts in whole seconds (a pause, the hold time's
// warnings, the answer time). Whatever falls due now (bytes a channel still has to pass
// on, a packet to send) makes the wait none at all. Then each of them acts, told what the
// poll found on its descriptors: one whose descriptor was not ready asks it nothing more.
#include <poll.h>

#include <cmath>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

class HostIdler : public Idler {
  public:
    explicit HostIdler(double clock_rate) : rate_(clock_rate > 0 ? clock_rate : 1.0) {}

    void idle() override {
        const Door& door = installed();
        Polled polled;
        for (int i = 0; i < kChannels; ++i)
            polled.channel[i] =
                door.channels[i] ? polled.add(door.channels[i]->wait_descriptor()) : -1;
        if (door.console) polled.add(door.console->wait_descriptor());
        for (int i = 0; i < kServices; ++i) {
            Service* s = door.services[i];
            if (!s) continue;
            int own[kServiceFds];
            const int k = s->wait_descriptors(own, kServiceFds);
            polled.service_from[i] = polled.n;
            for (int j = 0; j < k; ++j) polled.add(own[j]);
            polled.service_to[i] = polled.n;
        }
        if (door.console) door.console->flush();
        int timeout = wait_ms(door);
        Notifier* manager = installed_notifier();
        if (manager) timeout = sooner(timeout, manager->watchdog_wait_ms());
        // Also when nothing may wait: what the one poll finds spares every channel and
        // service the question to its own descriptors. A signal (a sysop key) ends the
        // wait early; that is what it is for.
        const bool known = (polled.n > 0 || timeout > 0) &&
                           ::poll(polled.n ? polled.fds : nullptr, polled.n, timeout) >= 0;
        if (manager) manager->feed_watchdog();
        for (int i = 0; i < kChannels; ++i) {
            Channel* ch = door.channels[i];
            if (!ch) continue;
            if (known && polled.channel[i] >= 0)
                ch->descriptor_polled(polled.ready(polled.channel[i]));
            ch->pump();
        }
        for (int i = 0; i < kServices; ++i) {
            Service* s = door.services[i];
            if (!s) continue;
            if (known && polled.service_to[i] > polled.service_from[i])
                s->descriptors_polled(
                    polled.any_ready(polled.service_from[i], polled.service_to[i]));
            s->run();
        }
    }

  private:
    static constexpr int kServiceFds = 8;

    // The descriptors of one poll(), and where each channel's and service's stand.
    struct Polled {
        static constexpr int kMaxFds = kChannels + 1 + kServices * kServiceFds;
        pollfd fds[kMaxFds];
        nfds_t n = 0;
        int channel[kChannels] = {};
        nfds_t service_from[kServices] = {}, service_to[kServices] = {};
        int add(int fd) {
            if (fd < 0 || n >= kMaxFds) return -1;
            fds[n] = {fd, POLLIN, 0};
            return static_cast<int>(n++);
        }
        bool ready(int i) const { return fds[i].revents != 0; }
        bool any_ready(nfds_t from, nfds_t to) const {
            for (nfds_t i = from; i < to; ++i)
                if (fds[i].revents != 0) return true;
            return false;
        }
    };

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

    // The service manager's watchdog counts in host time, whatever the station's clock.
    static int sooner(int timeout_ms, std::int64_t watchdog_ms) {
        if (watchdog_ms < 0 || watchdog_ms >= timeout_ms) return timeout_ms;
        return static_cast<int>(watchdog_ms);
    }

    double rate_;
};

}  // namespace

std::unique_ptr<Idler> make_host_idler(double clock_rate) {
    return std::make_unique<HostIdler>(clock_rate);
}

}  // namespace zorvik::platform

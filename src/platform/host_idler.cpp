// The host's idle call, the one wait of the station: every empty poll comes here, so a
// station standing by uses next to no CPU. It waits in poll() on the descriptors of the
// channels, the console and the services, then lets each of them act.
#include <poll.h>

#include "platform/platform.hpp"

namespace zorvik::platform {

namespace {

class HostIdler : public Idler {
  public:
    explicit HostIdler(int timeout_ms) : timeout_ms_(timeout_ms) {}

    void idle() override {
        const Door& door = installed();
        constexpr int kMaxFds = kChannels + 1 + kServices * 8;
        pollfd fds[kMaxFds];
        nfds_t n = 0;
        for (Channel* ch : door.channels)
            if (ch && ch->wait_descriptor() >= 0) fds[n++] = {ch->wait_descriptor(), POLLIN, 0};
        if (door.console && door.console->wait_descriptor() >= 0)
            fds[n++] = {door.console->wait_descriptor(), POLLIN, 0};
        for (Service* s : door.services) {
            if (!s) continue;
            int own[8];
            int k = s->wait_descriptors(own, 8);
            for (int i = 0; i < k && n < kMaxFds; ++i) fds[n++] = {own[i], POLLIN, 0};
        }
        // A signal (a sysop key) ends the wait early; that is what it is for.
        ::poll(n ? fds : nullptr, n, timeout_ms_);
        for (Channel* ch : door.channels)
            if (ch) ch->pump();
        for (Service* s : door.services)
            if (s) s->run();
    }

  private:
    int timeout_ms_;
};

}  // namespace

std::unique_ptr<Idler> make_host_idler(int timeout_ms) {
    return std::make_unique<HostIdler>(timeout_ms);
}

}  // namespace zorvik::platform

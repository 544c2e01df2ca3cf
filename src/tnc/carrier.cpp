// The carrier-detect lines: a caller's link shows as the carrier of the TNC's channel.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

namespace {

bool carrier_on(int port) {
    return port >= 0 && port < platform::kChannels && port_enabled(port) &&
           platform::serial_carrier(port);
}

}  // namespace

int carrier_test() {
    // During a session only the session's own link counts: a short link on one of the
    // busy ports must neither keep a finished session alive nor rename its port.
    if (session.connected == 1) return carrier_on(traffic.current_port) ? 1 : 0;
    for (int port = 0; port < platform::kChannels; ++port) {
        if (!carrier_on(port)) continue;
        traffic.current_port_name.assign_whole(port_name(port + 1));
        session.connected = 1;
        traffic.current_port = static_cast<std::int16_t>(port);
        return 1;
    }
    return 0;
}

void carrier_poll() {
    session.connected = carrier_test() == 1 ? 1 : 0;
}

int connect_check() {
    if (carrier_test() != 1) return 0;
    console_print("\a\n\a\n\a\n\a\n");
    console_print("\n");
    clear_echo();
    return 1;
}

}  // namespace zorvik

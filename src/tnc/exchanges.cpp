// The two steps of every command exchange with a TNC of the TNC-2 family.
#include "core/core.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

namespace {
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCr = 0x0D;
}  // namespace

void enter_tnc_command_mode() {
    send_char(traffic.current_port, kCtrlC);
    send_char(traffic.current_port, kCr);
    wait_for_text("cmd:");
}

void send_tnc_command(const char* command) {
    send_text(traffic.current_port, command);
    send_char(traffic.current_port, kCr);
}

}  // namespace zorvik

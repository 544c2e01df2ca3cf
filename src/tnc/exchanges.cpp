// The command exchanges with a TNC of the TNC-2 family on current_port: command mode,
// command lines and their answers, ending a link, back to converse mode. Every room that
// speaks to a TNC rather than to its caller does it through these.
#include "core/core.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

void send_ctrl_c() {
    send_char(traffic.current_port, kCtrlC);
}
}  // namespace

void enter_tnc_command_mode() {
    send_ctrl_c();
    send_char(traffic.current_port, kCr);
    wait_for_text("cmd:");
}

void send_tnc_command(const char* command) {
    send_text(traffic.current_port, command);
    send_char(traffic.current_port, kCr);
}

void tnc_command(const char* command, const char* answer) {
    send_tnc_command(command);
    wait_for_text(answer);
}

void send_break_command(const char* command) {
    send_ctrl_c();
    send_tnc_command(command);
}

void clear_tnc_link() {
    drain_port();
    send_break_command("D");
    wait_for_text("DISCONNECTED");
    wait_for_text("cmd:");
    drain_port();
}

void drop_tnc_link() {
    enter_tnc_command_mode();
    tnc_command("D", "DISCONNECTED");
}

void return_to_converse(int carriage_returns) {
    send_ctrl_c();
    send_text(traffic.current_port, "K");
    for (int i = 0; i < carriage_returns; ++i) send_char(traffic.current_port, kCr);
}

}  // namespace zorvik

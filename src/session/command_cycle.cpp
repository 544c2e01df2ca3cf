// One command cycle: the two session time limits, the prompt, the caller's line (or the
// login macro's item), and the command. Also the number rules the handlers share.
#include <cstdint>

#include "console/console.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {
namespace {

bool is_quit(char c) {
    return c == 'Q' || c == 'q';
}

// The prompt, then the line to carry out. The macro runner has put its item in line_buffer
// already; after a hold-time cut the partial line of the last read is used again.
void take_command_line() {
    send_command_prompt();
    if (!session.macro_running) {
        if (session.access_time_over) {
            traffic.line_buffer = "Q";
            session.end_reason = "ACS TIME OVR";
        } else if (!session.link_lost) {
            const AtRest between_commands;
            read_answer();
        }
    }
    send_char(traffic.current_port, '\r');
    console_print(traffic.line_buffer);
    console_print("\n");
    session.command_line = traffic.line_buffer;
}

void end_for_lost_carrier() {
    session.command_line = "Q";
    session.end_reason = "DISCONNECTED";
}

}  // namespace

void run_command_cycle() {
    session.mail_to_given = 0;
    carrier_poll();
    if (check_hold_time()) {
        session.connected = 0;
        session.hold_time_over = 1;
    }
    if (!session.connected) {
        end_for_lost_carrier();
        if (session.hold_time_over) session.end_reason = "HLD TIME OVR";
    } else if (!session.skip_next_read) {
        take_command_line();
    }
    session.skip_next_read = 0;
    if (is_quit(session.command_line[0])) return;
    // The carrier may have gone while the caller typed: such a line is not carried out.
    carrier_poll();
    if (!session.connected) {
        end_for_lost_carrier();
        return;
    }
    carry_out(decide_command());
}

}  // namespace zorvik

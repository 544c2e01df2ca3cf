// The TNC link: line I/O and carrier, TNC set-up from zortnc.def, the busy and ready
// transitions of the other ports.
#pragma once

#include <cstdint>

#include "core/text.hpp"

namespace zorvik {

void send_char(int port, std::uint8_t byte);
void send_text(int port, const char* text);
// Streams one stored byte (a body, profile, help or mail byte) to the caller; the TNC's
// command and flow characters go out as blanks.
void send_stored_byte(int port, std::uint8_t byte);
void wait_for_text(const char* text);
// Waits like wait_for_text for whichever of two texts comes first: 1 for a, 2 for b, 0
// when the station stops and the TNC was given up (see TncAnswers).
int wait_for_either(const char* a, const char* b);
void read_line();
void drain_port();
void poll_port_line();
int carrier_test();
void carrier_poll();
int connect_check();

// The command exchanges with the TNC on current_port.
// Ctrl-C and CR, then the TNC's "cmd:".
void enter_tnc_command_mode();
// The command text and CR; waits for nothing.
void send_tnc_command(const char* command);
// The command text and CR, then the TNC's answer.
void tnc_command(const char* command, const char* answer);
// Ctrl-C, the command text and CR: the TNC takes it in command mode whatever mode it was
// in; waits for nothing.
void send_break_command(const char* command);
// Whatever link the TNC holds is ended: the port drained, Ctrl-C and "D", the TNC's
// "DISCONNECTED" and "cmd:", the port drained again.
void clear_tnc_link();
// Command mode, then "D" and the TNC's "DISCONNECTED".
void drop_tnc_link();
// Ctrl-C and "K" (no CR of its own), then carriage_returns CRs: back to converse mode,
// where the lines that follow reach the caller.
void return_to_converse(int carriage_returns);

// zortnc.def: items 1 to 40 of each port's block (PRM_1 to PRM_120).
constexpr int kTncItems = 40;
struct TncParams {
    Text<128> item[3][kTncItems + 1];  // [port][item 1..40]
};
extern TncParams tnc_params;
void read_tnc_file();
void setup_tncs();
// A port's text item between the fixed star framings, as set-up and the shutdown send it.
// port 0..2, item 1..40; the text stays valid until the next call.
const char* decorated_param(int port, int item);

// The port of the session that just ended and the announcement of the free board.
struct PortTransitions {
    std::int16_t port_memo = 0;
    Text<272> ready_message;  // BEL, colour, MSG_134 (at most 255 bytes), reset, BEL
};
extern PortTransitions port_transitions;
void ports_busy();
void ports_ready();
void restart_tncs();

// Once the operating system asked the station to stop, its last exchanges with the TNCs
// wait a short time for each answer, and a TNC that let one pass unanswered is not waited
// for again (what is sent to it still goes): a TNC that is not there cannot hold the stop.
struct TncAnswers {
    bool bounded = false;
    bool given_up[3] = {false, false, false};
};
extern TncAnswers tnc_answers;
void bound_tnc_answers();

void reset_tnc_state();

}  // namespace zorvik

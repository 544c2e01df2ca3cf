// The station's program-wide state: one caller, one port, one current board.
// Grouped by owner; the station's reset_station_state() returns everything to its
// start-up value.
#pragma once

#include <cstdint>

#include "core/text.hpp"

namespace zorvik {

// Calendar seconds, as the stamps of the clock.
using Stamp = std::int64_t;

// The port and the line traffic.
struct TrafficState {
    std::int16_t current_port = 0;  // 0, 1 or 2; ports 1 to 3 for the operator
    Text<256> line_buffer;          // last line received, at most 255 bytes
    Text<1024> buff;                // general output line
    Text<128> conv_buff;            // result of to_fullwidth and colour_count
    Text<10> current_port_name;     // label of the caller's port
    std::int16_t echo_filter = 1;   // idle echo drops escape sequences, coloured per port
};

// The caller.
struct CallerState {
    Text<10> caller_call;
    Text<2> caller_is_sysop = "N";
    Text<2> caller_is_sysop_ssid = "N";
    Text<2> caller_is_privileged = "N";
    Text<2> caller_is_pass_call = "N";
    std::int16_t new_user = 0;
    Text<10> last_access_date, last_access_time;
    Text<10> logout_date, logout_time;
    std::int32_t user_record_no = 0;  // the caller's record in the user index, 0 for none
};

// The session and the command interpreter's arguments.
struct SessionState {
    std::int16_t connected = 0;
    std::int16_t hold_time_over = 0;
    std::int16_t access_time_over = 0;
    std::int16_t link_lost = 0;
    std::int16_t skip_next_read = 0;
    std::int16_t macro_running = 0;
    Text<6> menu_level;
    Text<256> command_line;  // a whole received line; a first byte Q or q ends the loop
    Text<20> end_reason;
    std::int32_t command_number = 0;
    std::int32_t range_from = 0, range_to = 0;
    Text<256> command_argument;
    Text<10> mail_addressee;
    std::int16_t mail_to_given = 0;
};

// The current board.
struct BoardState {
    Text<9> board_letter;
    Text<20> current_board_title;
    Text<66> message_dir_name;
    Text<64> message_file_name;
    Text<64> message_index_name;
    Text<64> index_file_name;  // full path of the index being opened; named in reports
    Text<10> no_buff;          // number text of the board record at hand
};

// Clock texts and timer stamps. The timer stamps are monotonic seconds.
struct ClockState {
    Text<20> date_now;  // "YY/MM/DD"
    Text<20> time_now;  // "HH:MM:SS"
    std::int64_t line_read_start_time = 0;
    std::int64_t session_start_time = 0;
    std::int64_t answer_wait_start_time = 0;
    std::int64_t idle_start_time = 0;
    std::int16_t ipc_warn_level = 0;
};

extern TrafficState traffic;
extern CallerState caller;
extern SessionState session;
extern BoardState board;
extern ClockState clock_state;

}  // namespace zorvik

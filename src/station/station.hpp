// The top of the station: start-up and the main loop, the caller's life cycle, the
// sysop's keys with the opening and closing of the ports, and the one reset of all state.
#pragma once

#include <cstdint>

namespace zorvik {

// ---------------------------------------------------------------- main loop
// Start-up, then the main loop forever; leaves only by a chain or an exit.
[[noreturn]] void run_station();

// ---------------------------------------------------------------- caller life cycle
void read_caller_call();
// The handshake's verdicts.
constexpr int kCallerAccepted = 1;
constexpr int kSysopPassWrong = 2;
constexpr int kCallRefused = 3;
constexpr int kCallNotAcceptable = 0;
constexpr int kLinkAlreadyGone = -1;  // gone before the station asked: nothing to answer
int handshake();
int sysop_pass_check();
int pass_call_check();
void session_init();
void ask_last_access();
void disconnect_caller();
// The end of an accepted visit: a sysop's log-out time and visit length, or for every other
// caller the user record's update and the access-log line.
void end_of_visit();

// ---------------------------------------------------------------- sysop keys and ports
// The sysop's keys act on the whole station (they end the program, cut the caller off,
// restart, shut down), so they live here; the waits below reach them through the
// console's serve_sysop_key, whose handler reset_station_state installs.
void save_function_keys();
void program_function_keys();
void restore_function_keys();
void sysop_key();
// The handler of the operating system's stop request (serve_stop_request).
void carry_out_stop_request();
[[noreturn]] void exit_station();
void open_ports();
void close_ports();

// ---------------------------------------------------------------- reset
// Every shared variable back to its program-start value (for start-up and tests): the
// core's state, each room's own, and the sysop key handler.
void reset_station_state();
void reset_key_state();  // the saved function-key table

}  // namespace zorvik

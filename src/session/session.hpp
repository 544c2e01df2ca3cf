// The session command interpreter: the command cycle and its dispatch, the screens and
// notices, the list frames, the login macro and the searches.
#pragma once

#include <cstdint>

namespace zorvik {

// ---------------------------------------------------------------- command cycle
void run_command_cycle();

// ---------------------------------------------------------------- screens
void send_opening_banner();
void send_command_prompt();
void show_opening_notices();
void send_invalid_call_screen();
void send_refused_call_screen();
void send_access_denied_screen();
void send_too_soon_screen();
void send_farewell_summary();

// ---------------------------------------------------------------- notices and list frames
// (used by the user area)
void show_invalid_command();
void show_read_limit_notice();
void show_profile_deleted();
void show_not_owner();
void show_nothing_new_since();
void show_list_empty();
void show_macro_notice();
void show_user_count_list_heading(std::int32_t n);
void show_user_range_list_heading(std::int32_t a, std::int32_t b);
void show_user_new_list_heading();
void show_user_range_read_heading(std::int32_t a, std::int32_t b);
void show_user_read_new_heading();
void show_user_list_all_heading();
void show_user_column_heading();
void show_user_page_prompt();
void show_user_list_end();

// ---------------------------------------------------------------- login macro
// AT sets or clears the caller's macro; the session start offers it to a known caller and
// runs its items through the command cycle as if typed. The macro lives in the caller's
// user record: items separated by commas, the whole closed by an asterisk.
void set_login_macro();
void offer_login_macro();
int ask_macro_run();  // 1: run the macro
void run_login_macro();

struct LoginMacroState {
    char macro[64] = {};  // the macro being run, copied out of the user record
};
extern LoginMacroState login_macro_state;
void reset_login_macro_state();

}  // namespace zorvik

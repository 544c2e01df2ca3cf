// The session command interpreter: the command cycle and its dispatch, the login macro,
// the searches and the help command.
#pragma once

#include <cstdint>

namespace zorvik {

// ---------------------------------------------------------------- command cycle
// One cycle: prompt, one line from the caller (or the macro item in line_buffer), one
// command. The main loop repeats it until command_line begins with Q or q.
void run_command_cycle();

// ---------------------------------------------------------------- searches
void search_titles(const char* text);  // FT on a board other than M and U
void search_call(const char* call);    // FC on U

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

// ---------------------------------------------------------------- help
void show_help();  // H: zorvik.hlp

}  // namespace zorvik

// The user registry: the user index USER.IDX (one record per registered call sign), the
// log-in with welcome or registration, the profiles in PROFIL, the log-out update, and the
// commands of the user area U.
#pragma once

#include <cstdint>

#include "core/text.hpp"

namespace zorvik {

// ---------------------------------------------------------------- the user index
// Selects the user area (board U), points board.index_file_name at its USER.IDX, counts
// its records and opens it on records.shared_fp; when it cannot be opened, failure_code
// (with the path line when path_line is set), 10 seconds, fatal report.
void open_user_index(const char* failure_code, bool path_line = true);
// Whether the current user record is an active registration (only "1" is).
bool user_is_active();
// The listing line of user_record (FA, F n, FN, FC).
void send_user_line();

// ---------------------------------------------------------------- log-in and profiles
void user_login();      // looks the caller up, then welcome_back or register_user
void welcome_back();    // the visit number and the last access
void register_user();   // name, address and profile; sets caller.new_user
void edit_own_entry();  // W on U: name, address and profile again
void logout_update();   // access count and (unless the link dropped) the last access

// ---------------------------------------------------------------- user area commands
void show_user_profile();   // R n: session.command_number
void show_profile_range();  // R n,m: session.range_from, session.range_to
void show_new_profiles();   // RN
void delete_user();         // K n: session.command_number
void list_all_users();      // FA
void list_last_users();     // F n: session.command_number
void list_user_range();     // F n,m: session.range_from, session.range_to
void list_new_users();      // FN
// The deletion of K n on U, for the command and for the sysop's actions beside the station:
// with the user index open and registration n (active) in user_record, its flag "0" on the
// disk before the profile takes its ".DLT" name. False when the disk refused the flag: the
// registration stays as it was.
bool retire_registration(std::int32_t n);
// Whether the profile of the registration in user_record is there, an interrupted
// replacement of it put back first (a registration without one cannot be deleted).
bool registration_has_profile();

// ---------------------------------------------------------------- room state
struct UsersState {
    Text<8> caller_status;  // "UNKNOWN", "OLD" or "DEL_OLD", set by the log-in
    // This visit wrote the caller's first record, whose count of "1" already holds it.
    bool counted_at_registration = false;
};
extern UsersState users_state;
void reset_users_state();

}  // namespace zorvik

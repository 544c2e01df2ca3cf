// Placeholder bodies, replaced piece by piece by the interpreter, screens and frames.
#include "session/session.hpp"

namespace zorvik {

// Holds the visit times and their reset, and gives the session's prompts, screens and notices
// bodies that do nothing. Callers such as serve_session and set_login_macro get control back at
// once, with nothing sent and no shared state changed.
VisitTimes visit_times;
// Assigning a fresh value puts each member back to its default. session_init calls this for each
// caller, so one visit's times do not carry into the next.
void reset_visit_times() {
    visit_times = VisitTimes{};
}

void run_command_cycle() {}
// The arguments are ignored: even 1 with a limit of 10 gives false.
bool number_in_range(std::int32_t, std::int32_t) {
    return false;
}
void clamp_command_range(std::int32_t) {}
void send_line(const char*) {}
void send_blank_line() {}
void send_prompt(const char*) {}
void send_opening_banner() {}
void send_command_prompt() {}
// set_login_macro and ask_macro_run clear their own answer flag after this call, so neither relies
// on it to stop the macro.
void end_visit_by_access_time() {}
void send_invalid_call_screen() {}
void send_refused_call_screen() {}
void send_access_denied_screen() {}
void send_too_soon_screen() {}
void send_restricted_read_logoff() {}
// serve_session also calls this when the link dropped before the first command, so it can run with
// session.connected at 0.
void send_farewell_summary() {}
void show_mail_board_notice() {}
void show_user_board_notice() {}
void show_log_notice() {}
void show_opening_notices() {}
void show_list_all_notice() {}
void show_macro_notice() {}
void show_restricted_board_notice() {}
void show_range_read_refused() {}
void show_read_new_refused() {}
void show_read_limit_notice() {}
void show_scan_limit_notice() {}
void show_invalid_command() {}
void show_entry_deleted() {}
void show_mail_gone() {}
void show_profile_deleted() {}
void show_not_owner() {}
void show_nothing_new_since() {}
void show_list_empty() {}
void show_title_not_found(const char*) {}
void show_call_not_found(const char*) {}
void show_new_mail_count(std::int32_t) {}
void show_no_new_mail() {}
void show_delete_refused() {}
void show_invalid_call() {}
void show_board_description() {}
void show_board_heading() {}
void show_count_list_heading(std::int32_t) {}
void show_user_count_list_heading(std::int32_t) {}
void show_range_list_heading(std::int32_t, std::int32_t) {}
void show_user_range_list_heading(std::int32_t, std::int32_t) {}
void show_new_list_heading() {}
void show_user_new_list_heading() {}
void show_range_read_heading(std::int32_t, std::int32_t) {}
void show_user_range_read_heading(std::int32_t, std::int32_t) {}
void show_read_new_heading() {}
void show_user_read_new_heading() {}
void show_scan_heading() {}
void show_list_all_heading() {}
void show_user_list_all_heading() {}
void show_column_heading() {}
void show_user_column_heading() {}
void show_board_list_heading() {}
void show_page_prompt() {}
void show_list_end() {}
void show_user_page_prompt() {}
// search_call gets here only after a match with the caller still connected; otherwise
// show_call_not_found runs or neither does.
void show_user_list_end() {}
void show_log_heading(std::int32_t) {}
void show_log_column_heading() {}
void show_log_end() {}
void show_sent_log_heading(std::int32_t) {}
void show_sent_log_column_heading() {}
void show_sent_log_end() {}
void show_title_search_column_heading() {}
void show_title_search_heading(const char*) {}
void show_call_search_heading(const char*) {}
void search_titles(const char*) {}
void search_call(const char*) {}

}  // namespace zorvik

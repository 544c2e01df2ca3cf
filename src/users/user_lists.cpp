// The user lists of the user area: all users in pages, the last n, a range, the new ones.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "tnc/tnc.hpp"
#include "users/registry.hpp"
#include "users/users.hpp"

namespace zorvik {
namespace {

constexpr int kPageLines = 20;
constexpr const char* kListFailure = "\a***09-63";

struct ListRun {
    int listed = 0;        // lines sent
    int on_page = 0;       // lines on the current page
    bool stopped = false;  // the caller ended the list at a page prompt
};

// The first active user from n to last, or 0.
std::int32_t next_active_user(std::int32_t n, std::int32_t last) {
    for (; n <= last; ++n) {
        read_user_key(n - 1);
        if (user_is_active()) return n;
    }
    return 0;
}

// The page prompt; false when the caller ends the list with "..", is gone or out of time.
bool next_page_wanted() {
    show_user_page_prompt();
    if (read_answer({.echo = Echo::typed, .while_there = true}) == Answered::gone) return false;
    if (traffic.line_buffer.starts_with("..")) return false;
    if (check_access_time()) {
        end_visit_by_access_time();
        return false;
    }
    return true;
}

// Lists the active users first..last; paged lists ask after every 20th line, also when
// it was the last, and a new page with its column titles begins only when an active user
// remains.
ListRun list_users(std::int32_t first, std::int32_t last, bool paged) {
    ListRun run;
    for (std::int32_t n = first; n <= last; ++n) {
        read_user_record(n - 1);
        if (user_is_active()) {
            send_user_line();
            ++run.listed;
            ++run.on_page;
        }
        serve_sysop_key();
        carrier_poll();
        if (session.connected != 1) break;
        if (!paged || run.on_page < kPageLines) continue;
        if (!next_page_wanted()) {
            run.stopped = true;
            break;
        }
        std::int32_t next = next_active_user(n + 1, last);
        if (next == 0) break;
        show_user_column_heading();
        run.on_page = 0;
        n = next - 1;
    }
    return run;
}

void end_paged_list(const ListRun& run, void (*show_nothing)()) {
    if (session.connected != 1) return;
    if (run.listed == 0) {
        show_nothing();
        show_user_list_end();
    } else if (run.on_page > 0 && !run.stopped) {
        show_user_list_end();
    }
}

}  // namespace

// The name and address columns keep their widths in bytes; a double-byte character that
// would straddle the end of a column gives way to a blank, so no half character goes out.
void send_user_line() {
    traffic.buff.format(
        " %.4d %s %s %s %s %d", static_cast<int>(decimal_value(user_record.user_number)),
        caller_text(stored_call(user_record.user_call)).c_str(), user_record.entry_date.c_str(),
        caller_column(user_record.user_name, 14).c_str(),
        caller_column(user_record.user_address, 37).c_str(),
        static_cast<int>(decimal_value(user_record.access_count)));
    send_line(traffic.buff);
}

void list_all_users() {
    open_user_index(kListFailure);
    show_user_list_all_heading();
    show_user_column_heading();
    ListRun run = list_users(1, records.record_count, true);
    end_paged_list(run, show_list_empty);
    close_record_file();
}

void list_last_users() {
    open_user_index(kListFailure);
    std::int32_t n = session.command_number;
    if (n < 1) {
        close_record_file();
        show_invalid_command();
        return;
    }
    if (n > records.record_count) n = records.record_count;
    show_user_count_list_heading(n);
    show_user_column_heading();
    list_users(records.record_count - n + 1, records.record_count, false);
    if (session.connected == 1) show_user_list_end();
    close_record_file();
}

void list_user_range() {
    open_user_index(kListFailure);
    const std::int32_t typed_from = clamp_command_range(records.record_count);
    show_user_range_list_heading(typed_from, session.range_to);
    show_user_column_heading();
    list_users(session.range_from, session.range_to, false);
    if (session.connected == 1) show_user_list_end();
    close_record_file();
}

void list_new_users() {
    open_user_index(kListFailure);
    show_user_new_list_heading();
    show_user_column_heading();
    std::int32_t first = registry::first_new_user("00:00:00");
    ListRun run = list_users(first, records.record_count, true);
    end_paged_list(run, show_nothing_new_since);
    close_record_file();
}

}  // namespace zorvik

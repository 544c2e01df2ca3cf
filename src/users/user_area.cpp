// Reading profiles and deleting registrations on the user area U.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "users/registry.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

constexpr int kMostProfiles = 30;

// Shows the active users first..last with the thirty-profiles limit; returns how many.
int show_profiles(std::int32_t first, std::int32_t last, registry::Trailer trailer) {
    // Set by show_profile when the access time ends the visit in the middle of a profile; the loop
    // then reads no further record.
    bool stop = false;
    int shown = 0;
    // An empty range is allowed: with first one past last nothing is read and the result is 0.
    for (std::int32_t n = first; n <= last && !stop && session.connected == 1; ++n) {
        // User numbers start at 1 and records at 0, so user 1 is record 0.
        read_user_record(n - 1);
        if (!user_is_active()) continue;
        registry::show_profile(trailer, stop);
        // A user whose profile file is missing counts too, since show_profile sends a notice in
        // its place; deleted users don't.
        ++shown;
        if (shown == kMostProfiles && session.connected == 1 && !stop) {
            show_read_limit_notice();
            break;
        }
    }
    return shown;
}

// Describes whatever user_record holds, so the record must have been read before the call.
void show_deletion_subject() {
    send_coloured_line(kYellow, message_text(185));
    send_blank_line();
    traffic.buff.format("%s%s%s%s%.4d%s%s%s%s%s" ZORVIK_NORMAL, kCyan, message_text(186),
                        board.current_board_title.c_str(), message_text(187),
                        decimal_value(user_record.user_number), message_text(188),
                        user_record.entry_date.c_str(), message_text(189),
                        caller_text(stored_call(user_record.user_call)).c_str(), message_text(190));
    send_line(traffic.buff);
    send_blank_line();
    send_blank_line();
}

// The yes-or-no question of the deletion; true only for an answer beginning with Y.
bool deletion_confirmed() {
    send_yellow_prompt(message_text(191));
    const Asking yes{.echo = Echo::typed, .while_there = true, .timing = Timing::visit};
    if (read_answer(yes) != Answered::given) return false;
    return traffic.line_buffer[0] == 'Y' || traffic.line_buffer[0] == 'y';
}

void delete_open_user(std::int32_t n) {
    read_user_record(n - 1);
    bool own = stored_call(user_record.user_call).equals(stored_call(caller.caller_call));
    if (!own && !caller.caller_is_sysop.equals("Y")) {
        show_not_owner();
        return;
    }
    if (!user_is_active()) {
        show_profile_deleted();
        return;
    }
    show_deletion_subject();
    if (!deletion_confirmed()) return;
    registry::require_profile();
    if (!retire_registration(n)) {
        show_write_failed();
        return;
    }
    traffic.buff.format("%s%s%s%s%.4d%s" ZORVIK_NORMAL, kYellow, message_text(192),
                        board.current_board_title.c_str(), message_text(193),
                        decimal_value(user_record.user_number), message_text(194));
    send_line(traffic.buff);
    send_blank_line();
}

}  // namespace

bool retire_registration(std::int32_t n) {
    // The flag reaches the disk before the profile leaves its name: a power cut in between
    // leaves a deleted registration with its profile, never a live one without it.
    user_record.user_flag = "0";
    if (!store_record(RecordKind::user, n - 1, Placement::rewrite)) {
        // Refused by the disk: the registration stays as it was.
        user_record.user_flag = "1";
        write_user_record(n - 1);
        return false;
    }
    registry::retire_profile();
    return true;
}

void show_user_profile() {
    open_user_index("\a***02-610", false);
    std::int32_t n = session.command_number;
    // Checked against the count open_user_index has just taken, before n - 1 is used as a record
    // position.
    if (!number_in_range(n, records.record_count)) {
        close_record_file();
        show_invalid_command();
        return;
    }
    read_user_record(n - 1);
    if (!user_is_active()) {
        send_coloured_line(kYellow, message_text(195));
        send_blank_line();
    } else {
        send_coloured_line(kYellow, message_text(181));
        send_blank_line();
        bool stop = false;
        registry::show_profile(registry::Trailer::numbered, stop);
    }
    close_record_file();
}

void show_profile_range() {
    open_user_index("\a***02-770", false);
    const std::int32_t typed_from = clamp_command_range(records.record_count);
    show_user_range_read_heading(typed_from, session.range_to);
    show_profiles(session.range_from, session.range_to, registry::Trailer::numbered);
    close_record_file();
}

void show_new_profiles() {
    open_user_index("\a***02-960", false);
    show_user_read_new_heading();
    // Entry dates carry no time, so each counts as the end of its day: after a last access at
    // 14:00, a user entered that same day is still new. With nobody new, first is record_count + 1
    // and the loop shows nothing.
    std::int32_t first = registry::first_new_user("23:59:59");
    int shown = show_profiles(first, records.record_count, registry::Trailer::fixed);
    // A dropped link can also leave the count at 0, hence the second test.
    if (shown == 0 && session.connected == 1) show_nothing_new_since();
    close_record_file();
}

void delete_user() {
    // The index stays open until delete_open_user returns, because the deletion rewrites the
    // record; the one close below serves all its early returns.
    open_user_index("\a***02-1240", false);
    std::int32_t n = session.command_number;
    if (number_in_range(n, records.record_count))
        delete_open_user(n);
    else
        show_invalid_command();
    close_record_file();
}

}  // namespace zorvik

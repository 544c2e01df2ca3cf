// Reading bulletins: one message, a range, and what is new since the caller's previous
// access. The restricted boards P, C, G and A let ordinary callers read single messages
// only, and send them off after each one.
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

bool caller_has_rights() {
    return caller.caller_is_sysop == "Y" || caller.caller_is_sysop_ssid == "Y" ||
           caller.caller_is_privileged == "Y";
}

// Shows the live messages from `from` to `to` of the open index; stops after the read
// limit and when a body was cut short. Returns how many were shown.
int show_walk(std::int32_t from, std::int32_t to, const TextFailure& failure) {
    int shown = 0;
    for (std::int32_t k = next_readable_record(IndexKind::board, from, to); k != 0;
         k = next_readable_record(IndexKind::board, k + 1, to)) {
        int complete = show_message(k, false, failure);
        ++shown;
        if (messages_state.stopped_by_access_time || session.connected != 1) break;
        if (shown == kReadLimit) {
            if (complete) show_read_limit_notice();
            break;
        }
    }
    return shown;
}

}  // namespace

bool board_letter_is_restricted(char letter) {
    switch (ascii_upper_of(letter)) {
        case 'P':
        case 'C':
        case 'G':
        case 'A':
            return true;
        default:
            return false;
    }
}

bool board_is_restricted() {
    return board_letter_is_restricted(board.board_letter[0]);
}

void message_read() {
    if (!read_addressed_entry(IndexKind::board, "\a***05-255")) return;
    const std::int32_t n = session.command_number;
    if (board_record.status[0] != '1') {
        send_yellow_line(215, 1);
        return;
    }
    const bool restricted = board_is_restricted();
    if (restricted) show_restricted_board_notice();
    int complete = show_message(n, true, {"\a***05-333", false, 10}, "\a***05-418");
    clear_board_fields();
    if (!complete) return;
    if (!restricted) return;
    show_restricted_board_notice();
    if (!caller_has_rights()) send_restricted_read_logoff();
}

void message_read_range() {
    if (board_is_restricted() && caller.caller_is_sysop != "Y") {
        show_range_read_refused();
        return;
    }
    select_board();
    open_scope_index(IndexKind::board, "\a***05-499");
    clear_board_fields();
    const std::int32_t typed_from = clamp_command_range(records.record_count);
    send_blank_line();
    show_range_read_heading(typed_from, session.range_to);
    show_walk(session.range_from, session.range_to, {"\a***05-591", false, 10});
    close_record_file();
}

void message_read_new() {
    if (board_is_restricted() && caller.caller_is_sysop != "Y") {
        show_read_new_refused();
        return;
    }
    select_board();
    const bool opened = open_scope_index(IndexKind::board, "\a***05-743");
    clear_board_fields();
    send_blank_line();
    show_read_new_heading();
    int shown = 0;
    if (opened) {
        std::int32_t start = first_new_record(IndexKind::board);
        shown = show_walk(start, records.record_count, {"\a***05-832\n", true, 10});
    }
    close_record_file();
    if (shown == 0) show_nothing_new_since();
}

}  // namespace zorvik

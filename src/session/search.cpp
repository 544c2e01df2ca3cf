// The two searches: bulletins of the current board whose subject holds a text (FT), and
// the first active user with a call sign (FC).
#include <cstring>

#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

// text is wanted bytes long. A place too near the subject's end fails at its terminator.
bool subject_contains(const char* subject, const char* text, std::size_t wanted) {
    if (wanted == 0) return true;
    for (const char* at = subject; *at != '\0'; ++at) {
        // Byte by byte: the second byte of a double-byte character is compared the same
        // way, as the station always has.
        if (same_letters(at, text, wanted)) return true;
    }
    return false;
}

// Six characters decide; a call that ends sooner must end at the same place.
bool same_call(const char* user_call, const char* call) {
    return same_letters(user_call, call, 6);
}

}  // namespace

void search_titles(const char* text) {
    select_board();
    const bool opened = open_scope_index(IndexKind::board, "\a***07-84");
    clear_board_fields();
    send_blank_line();
    show_title_search_heading(text);
    show_title_search_column_heading();
    show_column_heading();
    int found = 0;
    // Only the status and the subject of each record are read; a match is read whole.
    const std::int32_t last = opened ? records.record_count : 0;
    const std::size_t wanted = std::strlen(text);
    bool sent = false;
    for (std::int32_t k = 1; k <= last && caller_still_watching_at(k, sent); ++k) {
        sent = false;
        read_board_head(k - 1);
        if (board_record.status[0] == '0' || !subject_contains(board_record.subject, text, wanted))
            continue;
        ++found;
        read_board_record(k - 1);
        send_listing_line(IndexKind::board, k, false);
        sent = true;
    }
    if (session.connected == 1) {
        if (found == 0) {
            send_blank_line();
            show_title_not_found(text);
        } else {
            show_list_end();
        }
        send_blank_line();
    }
    close_record_file();
}

void search_call(const char* call) {
    open_user_index("\a***07-212", false);
    send_blank_line();
    show_call_search_heading(call);
    show_user_column_heading();
    bool found = false;
    for (std::int32_t k = 1; k <= records.record_count && caller_still_watching(); ++k) {
        read_user_record(k - 1);
        // As everywhere else, only flag "1" is a registration in force.
        if (!user_is_active()) continue;
        if (!same_call(stored_call(user_record.user_call), call)) continue;
        found = true;
        send_user_line();
        break;
    }
    if (session.connected == 1) {
        if (!found) {
            send_blank_line();
            show_call_not_found(call);
        } else {
            show_user_list_end();
        }
        send_blank_line();
    }
    close_record_file();
    enter_board('U');
}

}  // namespace zorvik

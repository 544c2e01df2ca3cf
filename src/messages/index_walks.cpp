// File names of the message base and the walks over its index files. Records keep their
// place for good (a deleted message only gets status "0"), so a message's number is its
// position and every walk goes by position.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "tnc/tnc.hpp"

namespace zorvik {

MessagesState messages_state;

void reset_messages_state() {
    messages_state = MessagesState{};
}

// ---------------------------------------------------------------- names

void board_index_path(MessagePath& path) {
    path.format("%s\\%s.IDX", board.message_dir_name.c_str(), board.message_index_name.c_str());
}

// The number goes in unpadded and without an extension: base name "MSG" and number 12 give
// "MSG12". Posting writes this name and deletion renames it, so both depend on one format.
void board_text_path(MessagePath& path, std::int32_t number) {
    path.format("%s\\TEXT\\%s%d", board.message_dir_name.c_str(), board.message_file_name.c_str(),
                static_cast<int>(number));
}

// Does no check of call; count_scope_index passes one that mailbox_call has already accepted as a
// file name.
void mailbox_index_path(MessagePath& path, const char* call) {
    path.format("%s\\INDEX\\%s.IDX", mail_dir(), call);
}

void mail_text_path(MessagePath& path, const char* call, std::int32_t number) {
    path.format("%s\\TEXT\\%s%d", mail_dir(), call, static_cast<int>(number));
}

void sent_log_path(MessagePath& path, const char* call) {
    path.format("%s\\LOG\\%s.LOG", mail_dir(), call);
}

void count_sent_log(const char* call) {
    select_board();
    MessagePath path;
    sent_log_path(path, call);
    // This overwrites the base name that board_text_path builds on, so no board text path may be
    // made until the board fields are set again.
    board.message_file_name = path;
    board.index_file_name = path;
    count_records();
}

// Without this test two empty names would still format to "\.IDX", which the empty-path check in
// count_scope_index would let through.
bool board_configured() {
    return !board.message_dir_name.empty() && !board.message_index_name.empty();
}

Text<7> mailbox_call() {
    Text<7> call = stored_call(caller.caller_call);
    if (!call_names_file(call)) call.clear();
    return call;
}

bool count_scope_index(IndexKind kind) {
    MessagePath path;
    if (kind == IndexKind::board) {
        if (board_configured()) board_index_path(path);
    } else {
        Text<7> call = mailbox_call();
        if (!call.empty() && *mail_dir() != '\0') {
            if (kind == IndexKind::mailbox)
                mailbox_index_path(path, call);
            else
                sent_log_path(path, call);
        }
    }
    // Zeroed before the early return, so a caller that ignores the result finds no records instead
    // of the count of an earlier index.
    records.record_count = 0;
    if (path.empty()) return false;
    board.index_file_name = path;
    count_records();
    return true;
}

// After true the record file is open and the caller has to close it; after false nothing was
// opened.
bool open_scope_index(IndexKind kind, const char* failure_code, bool path_line) {
    if (!count_scope_index(kind)) return false;
    open_record_file(failure_code, path_line);
    return true;
}

// ---------------------------------------------------------------- fields

std::int32_t shown_number(const char* stored, std::int32_t position, std::size_t width) {
    Text<16> digits;
    digits.format("%d", static_cast<int>(position));
    // A position too wide for the stored field is shown itself: with width 4, position 12345 gives
    // 12345, while 123 gives the stored number.
    if (digits.size() > width) return position;
    return decimal_value(stored);
}

namespace {

// The status field of whichever working record the scope reads.
const char* walk_status(IndexKind kind) {
    if (kind == IndexKind::board) return board_record.status;
    if (kind == IndexKind::sent_log) return sent_record.status;
    return mail_record.status;
}

// Positions count from 1 and the record readers from 0. Each read replaces the working record of
// that kind.
void read_record(IndexKind kind, std::int32_t position) {
    if (kind == IndexKind::board)
        read_board_record(position - 1);
    else if (kind == IndexKind::sent_log)
        read_sent_record(position - 1);
    else
        read_mail_record(position - 1);
}

bool deleted(IndexKind kind) {
    return walk_status(kind)[0] == '0';
}

RecordKind record_kind(IndexKind kind) {
    if (kind == IndexKind::board) return RecordKind::board;
    return kind == IndexKind::sent_log ? RecordKind::sent : RecordKind::mail;
}

}  // namespace

bool read_addressed_entry(IndexKind kind, const char* failure_code) {
    select_board();
    // The result can be ignored because a failure leaves a count of zero for the range check
    // below.
    count_scope_index(kind);
    const std::int32_t n = session.command_number;
    if (!number_in_range(n, records.record_count)) {
        show_invalid_command();
        return false;
    }
    open_record_file(failure_code, false);
    // The fields stay in the working record after the close. Deleted entries are returned too, so
    // callers test the status themselves.
    read_record(kind, n);
    close_record_file();
    return true;
}

void write_scope_record(IndexKind kind, std::int32_t position) {
    if (kind == IndexKind::board)
        write_board_record(position - 1);
    else
        write_mail_record(position - 1);
}

bool caller_still_watching_at(std::int32_t k, bool line_sent) {
    serve_sysop_key();
    carrier_poll();
    if (line_sent || (k - 1) % kRecordsPerBlock == 0) reset_hold_timer();
    return session.connected == 1;
}

bool caller_still_watching() {
    return caller_still_watching_at(1, true);
}

// ---------------------------------------------------------------- walks

std::int32_t next_live_record(IndexKind kind, std::int32_t k, std::int32_t last) {
    // Limits are clipped to the index: 0 to 99 over five records becomes 1 to 5.
    if (last > records.record_count) last = records.record_count;
    if (k < 1) k = 1;
    if (k > last) return 0;
    read_record(kind, k);
    while (deleted(kind) && k < last) read_record(kind, ++k);
    // The loop also stops at the last record when that one is deleted, hence the second test. On
    // success record k is already loaded for the caller to show.
    return deleted(kind) ? 0 : k;
}

std::int32_t next_watched_record(IndexKind kind, std::int32_t k, std::int32_t last) {
    if (!caller_still_watching()) return 0;
    return next_live_record(kind, k, last);
}

std::int32_t next_readable_record(IndexKind kind, std::int32_t k, std::int32_t last, bool watch) {
    if (watch && !caller_still_watching()) return 0;
    k = next_live_record(kind, k, last);
    while (k != 0 && walk_status(kind)[0] != '1') k = next_live_record(kind, k + 1, last);
    return k;
}

// The new records are the tail after the last live one that is not newer than the
// previous access. The walk back looks at the stamps where they lie; the working record
// ends as a record-by-record walk would leave it, holding the last record it read.
std::int32_t first_new_record(IndexKind kind, bool watch) {
    const std::int32_t count = records.record_count;
    if (count < 1) return 1;
    const std::int32_t old =
        last_live_record_until(record_kind(kind), count, caller.last_access_date,
                               caller.last_access_time, watch ? caller_still_watching : nullptr);
    if (old < 0) return count + 1;
    read_record(kind, old == 0 ? 1 : old);
    return old + 1;
}

void bump_read_count(IndexKind kind) {
    Text<5>& count = kind == IndexKind::board ? board_record.read_count : mail_record.read_count;
    std::int32_t n = decimal_value(count);
    if (n < 0) n = 0;
    // The count stops at 9999, the widest number the four-character field holds. Only the working
    // record changes; storing it is left to the caller.
    if (n < 9999) ++n;
    count.format("%4d", static_cast<int>(n));
}

}  // namespace zorvik

// Posting and deleting bulletins. A post is stored whole or not at all: the body goes to
// its text file first and the index record comes last, so an index never names a text
// that was cut short, and a failed post leaves neither behind.
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

// The most the size field (six digits) and the number field hold.
constexpr long kMaxBodySize = 999999;
constexpr std::int32_t kMaxBoardNumber = 999999;
constexpr std::size_t kSubjectWidth = 40;

// Whether a line of take bytes still fits the size field.
bool fits(long size, std::size_t take) {
    return size + static_cast<long>(take) <= kMaxBodySize;
}

// Where the body entry ends once a line was read. A failed entry goes on to the caller's
// end of the body, so that none of the lines still coming is taken for a command.
enum class BodyLine { text, end, cancel, gone };
BodyLine read_body_line() {
    if (read_answer({.echo = Echo::line, .timing = Timing::link}) == Answered::gone)
        return BodyLine::gone;
    if (traffic.line_buffer == end_marker) return BodyLine::end;
    if (traffic.line_buffer == cancel_marker) return BodyLine::cancel;
    return BodyLine::text;
}

}  // namespace

// Reads body lines into the open text file until the end marker, the cancel marker, a
// lost caller or the access time. size receives the characters stored. A failed write,
// or a body that outgrows the size field, stores nothing more and is the outcome, however
// the caller ends the body.
BodyEnd receive_body(platform::FileHandle f, long& size) {
    platform::Files& files = platform::files();
    size = 0;
    BodyEnd outcome = BodyEnd::save;
    for (;;) {
        const BodyLine got = read_body_line();
        if (got == BodyLine::gone) return BodyEnd::cancel;
        if (got == BodyLine::end) return outcome;
        if (got == BodyLine::cancel) return outcome == BodyEnd::save ? BodyEnd::cancel : outcome;
        const std::size_t take = traffic.line_buffer.size();
        if (outcome == BodyEnd::save && !fits(size, take)) outcome = BodyEnd::too_long;
        if (outcome == BodyEnd::save) {
            if (files.write(f, traffic.line_buffer.c_str(), take) != take)
                outcome = BodyEnd::disk_full;
            else
                size += static_cast<long>(take);
        }
        // The visit is over: what the caller wrote so far is kept, if it could be.
        if (check_access_time()) return outcome;
    }
}

void remove_text(const MessagePath& path) {
    if (platform::files().remove(path) != 0)
        console_print_weighted(platform::LineWeight::error, "FILE REMOVE ERROR !\n");
}

void drop_failed_text(const MessagePath& path) {
    remove_text(path);
    show_write_failed();
}

// A body to be saved goes to the disk, with its name in the TEXT directory, before its
// record is written, so that no index record ever names a text the disk has not got; a
// disk that refuses it, or the close, makes it a failed write.
BodyEnd close_body(platform::FileHandle f, const char* path, BodyEnd end) {
    if (end != BodyEnd::save) {
        platform::files().close(f);
        return end;
    }
    return store_text(f, path, TextName::created) ? end : BodyEnd::disk_full;
}

bool take_body(const MessagePath& path, const char* create_code, long& size) {
    send_yellow_line(209, 2);
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(path, "w");
    if (f == platform::kNoFile) file_failure(create_code, nullptr, nullptr);
    BodyEnd end = close_body(f, path, receive_body(f, size));
    if (end == BodyEnd::save) return true;
    remove_text(path);
    if (end == BodyEnd::disk_full)
        show_write_failed();
    else
        show_writing_cancelled();
    if (session.connected == 1 && session.access_time_over) end_visit_by_access_time();
    return false;
}

namespace {

void fill_new_record(std::int32_t number, const char* subject, long size) {
    read_clock();
    fill_new_entry(board_record, number, subject, size);
    board.no_buff = board_record.number;
}

// The record goes in last, and is on the disk before the caller is told.
bool store_new_record(std::int32_t number) {
    select_board();
    open_record_file("\a***05-214", false);
    return add_record(RecordKind::board, number);
}

void send_post_stored(std::int32_t number, long size) {
    traffic.buff.format(ZORVIK_YELLOW "%s%s%s%.4d%s%ld%s" ZORVIK_NORMAL, message_text(211),
                        board.current_board_title.c_str(), message_text(212),
                        static_cast<int>(number), message_text(213), size, message_text(214));
    send_line(traffic.buff);
    send_blank_line();
    send_blank_line();
}

}  // namespace

namespace {

bool same_caller(const char* call) {
    return std::strncmp(stored_call(call), stored_call(caller.caller_call), 6) == 0;
}

// The message about to be deleted: MSG_185, the number line and the subject line.
void show_delete_question(std::int32_t shown, const char* date, const char* from_call,
                          const char* subject) {
    send_yellow_line(185, 1);
    traffic.buff.format(ZORVIK_CYAN "%s%s%s%.4d%s%s%s%s%s" ZORVIK_NORMAL, message_text(186),
                        board.current_board_title.c_str(), message_text(187),
                        static_cast<int>(shown), message_text(188), date, message_text(189),
                        caller_text(stored_call(from_call)).c_str(), message_text(190));
    send_line(traffic.buff);
    send_blank_line();
    traffic.buff.format(ZORVIK_CYAN "%s%s" ZORVIK_NORMAL, message_text(203),
                        caller_text(subject).c_str());
    send_line(traffic.buff);
    send_blank_line();
}

// The text of a deleted message goes to its ".DLT" name, so deleting never removes data.
// The deletion stands once its record is on the disk: a rename the disk does not keep
// leaves a deleted record whose text has its old name, which nothing reads.
void keep_text_as_deleted(const MessagePath& text) {
    // A text that is missing or cannot be renamed does not keep the message alive.
    MessagePath deleted;
    deleted.format("%s.DLT", text.c_str());
    static_cast<void>(commit_rename(text, deleted));
}

// The notice that message `shown` of the current board is deleted (MSG_192 to MSG_194).
void show_message_deleted(std::int32_t shown) {
    traffic.buff.format(ZORVIK_YELLOW "%s%s%s%.4d%s" ZORVIK_NORMAL, message_text(192),
                        board.current_board_title.c_str(), message_text(193),
                        static_cast<int>(shown), message_text(194));
    send_line(traffic.buff);
    send_blank_line();
}

Text<2>& status_field(IndexKind kind) {
    return kind == IndexKind::board ? board_record.status : mail_record.status;
}

RecordKind record_kind(IndexKind kind) {
    return kind == IndexKind::board ? RecordKind::board : RecordKind::mail;
}

}  // namespace

void message_post() {
    clear_board_fields();
    select_board();
    if (!count_scope_index(IndexKind::board) || records.record_count >= kMaxBoardNumber) {
        show_invalid_command();
        return;
    }
    const std::int32_t number = records.record_count + 1;
    Text<kSubjectWidth + 1> subject;
    send_yellow_line(207, 1);
    if (!ask_subject(subject)) return;
    MessagePath path;
    board_text_path(path, number);
    long size = 0;
    if (!take_body(path, "\a***05-123", size)) return;
    fill_new_record(number, subject, size);
    if (!store_new_record(number)) {
        clear_board_fields();
        drop_failed_text(path);
        return;
    }
    send_post_stored(number, size);
    if (session.access_time_over) end_visit_by_access_time();
}

void message_delete() {
    if (!read_addressed_entry(IndexKind::board, "\a***05-956")) return;
    const std::int32_t n = session.command_number;
    if (!same_caller(board_record.from_call) && caller.caller_is_sysop != "Y") {
        show_not_owner();
        return;
    }
    if (board_record.status[0] != '1') {
        show_entry_deleted();
        return;
    }
    if (delete_on_confirmation(IndexKind::board, n, board_text_path, "\a***05-1055"))
        clear_board_fields();
}

bool delete_on_confirmation(IndexKind kind, std::int32_t n, TextPathOf text_path,
                            const char* write_code) {
    const MessageFields f = message_fields(kind);
    const std::int32_t shown = shown_number(f.number, n, f.number_width);
    show_delete_question(shown, f.date, f.from_call, f.subject);
    if (!ask_yes(216)) return false;
    if (!delete_entry(kind, n, text_path, write_code)) {
        show_write_failed();
        return false;
    }
    show_message_deleted(shown);
    return true;
}

bool delete_entry(IndexKind kind, std::int32_t n, TextPathOf text_path, const char* write_code) {
    // The status goes to the disk before the text leaves its name: a power cut in between
    // leaves a deleted record whose text still has its old name, never a live record
    // without its text.
    // A deletion the disk refused to flush is undone: the message stays, as it was.
    status_field(kind) = "0";
    open_record_file(write_code, false);
    const bool committed = store_record(record_kind(kind), n - 1, Placement::rewrite);
    if (!committed) {
        status_field(kind) = "1";
        write_scope_record(kind, n);
    }
    close_record_file();
    if (!committed) return false;
    MessagePath text;
    text_path(text, n);
    keep_text_as_deleted(text);
    return true;
}

}  // namespace zorvik

// The message base: the board and mailbox index walks and file names, bulletins (post,
// read, read a range, read what is new, delete), the listings in board and mailbox scope,
// and the two all-board scans.
#pragma once

#include <cstdint>

#include "core/state.hpp"
#include "core/text.hpp"
#include "platform/platform.hpp"

namespace zorvik {

// ---------------------------------------------------------------- files and names
// Paths are plain concatenations of the settings; the board paths need select_board to
// have run for the current board_letter.
using MessagePath = Text<160>;
void board_index_path(MessagePath& path);                      // dir\index.IDX
void board_text_path(MessagePath& path, std::int32_t number);  // dir\TEXT\stem + n
void mailbox_index_path(MessagePath& path, const char* call);  // mail\INDEX\c.IDX
void mail_text_path(MessagePath& path, const char* call, std::int32_t number);
void sent_log_path(MessagePath& path, const char* call);  // mail\LOG\c.LOG
// The sent-mail log of call as the current index, counted; it is message_file_name too, so
// a failure report names it.
void count_sent_log(const char* call);
// The current board has a directory and an index name; a board without them holds nothing.
bool board_configured();
// The caller's mailbox name: the call sign without a line end, at most six characters;
// empty when it cannot name a file.
Text<7> mailbox_call();

// Where a walk reads: the current board's index (after select_board), the caller's
// mailbox index, or the caller's sent-mail log.
enum class IndexKind { board, mailbox, sent_log };
// Points index_file_name at the scope's index and counts it. A scope that holds nothing
// (a board without names, a caller without a usable mailbox name) counts 0 records and
// creates no file; then the result is false.
bool count_scope_index(IndexKind kind);
// Counts as above, then opens the index for the walk with failure_code (and the path line
// when path_line is set); false, with nothing opened, for a scope that holds nothing.
bool open_scope_index(IndexKind kind, const char* failure_code, bool path_line = false);

// ---------------------------------------------------------------- index walks
// With the index open: from position k on (never past last, nor record_count), reads
// records into the working copy and returns the first live position, or 0 when the walk
// has ended.
std::int32_t next_live_record(IndexKind kind, std::int32_t k, std::int32_t last);
// The entry session.command_number addresses on the current board or in the caller's
// mailbox, read into the working record through the index opened with failure_code;
// false, after MSG_126, when the number lies outside the scope.
bool read_addressed_entry(IndexKind kind, const char* failure_code);
// With the index open: the working copy of a board or mailbox record back at position.
void write_scope_record(IndexKind kind, std::int32_t position);
// Between two steps of a walk that shows the caller something: a waiting sysop key is
// served, the carrier looked at and the hold timer restarted (the output is no silence of
// the caller). False once the caller is gone.
bool caller_still_watching();
// The same for step k (from 1) of a walk that shows something only now and then: the hold
// timer, which counts whole seconds, is restarted at the first record of each block and
// after a step that sent a line, so the clock is read about once a block.
bool caller_still_watching_at(std::int32_t k, bool line_sent);
// next_live_record after caller_still_watching; 0 once the caller is gone.
std::int32_t next_watched_record(IndexKind kind, std::int32_t k, std::int32_t last);
// For the readers: as next_live_record (after caller_still_watching when watch is set),
// but only a record whose status is "1" has a body to show; any other status is passed
// over as a deleted record is, unread and uncounted.
std::int32_t next_readable_record(IndexKind kind, std::int32_t k, std::int32_t last,
                                  bool watch = false);
// With the index open and counted: the first position newer than the caller's previous
// access (record_count + 1 when nothing is new, 1 for an empty index). With watch set,
// the sysop key and the carrier are served at every step and a caller who is gone ends
// it with record_count + 1.
std::int32_t first_new_record(IndexKind kind, bool watch = false);
// One more reading in the working copy's read count, right-aligned in four; it stops at
// 9999, the most the field holds.
void bump_read_count(IndexKind kind);
// The number a message is shown with: the stored one, unless the message's position no
// longer fits the field, whose stored text is then a cut-off of another number.
std::int32_t shown_number(const char* stored, std::int32_t position, std::size_t width);

// ---------------------------------------------------------------- bulletins
// How show_message reacts to a text file it cannot open: the console code, whether the
// path follows it ("f_buff>>path<<"), the pause before the fatal report. A file that does
// not exist (data from DOS, where long names were cut) is not fatal: the code is shown and
// the message goes out with an empty body and without storing its read count.
struct TextFailure {
    const char* code;
    bool path_line;
    int pause;
    const char* path_label = "f_buff>>";
    const char* path_end = "<<\n";
};
// How a shown message's body went: all of it, cut short (link, access time), or its text
// file was missing.
enum class MessageBody { complete, cut, missing };
// For the record at `position` in the working copy (status "1"). intro sends the
// introduction line first; finish_cut also sends the trailer and stores the read count
// after a body cut short (the all-board reader). The read count goes back through the
// open index, or through one opened with write_back_code. Returns 1 when the body was
// shown completely; messages_state.stopped_by_access_time tells why it was not.
int show_message(std::int32_t position, bool intro, const TextFailure& failure,
                 const char* write_back_code = nullptr, bool finish_cut = false);
void message_post();        // W: subject and body, then the index record
void message_read();        // R n: session.command_number
void message_read_range();  // R n,m: session.range_from, session.range_to
void message_read_new();    // RN
void message_delete();      // K n: session.command_number
// The mail in the working mail record at `position` (status "1"), its body from text_path.
// counted: the reading is counted and stored as show_message does (through
// write_back_code); otherwise the stored count is shown and nothing is written.
MessageBody show_mail(std::int32_t position, const char* text_path, bool intro, bool counted,
                      const TextFailure& failure, const char* write_back_code = nullptr);
// The fields a message is shown and listed with, of the scope's working record (board or
// mailbox).
struct MessageFields {
    const char* number;
    std::size_t number_width;
    const char* date;
    const char* from_call;
    const char* subject;
    const char* size;
    const char* read_count;
};
MessageFields message_fields(IndexKind kind);
// P, C, G and A (in either case) limit reading for ordinary callers; the second asks of
// the current board.
bool board_letter_is_restricted(char letter);
bool board_is_restricted();
// The most messages one reading command shows.
inline constexpr int kReadLimit = 30;

// ---------------------------------------------------------------- entering a message
// How a body entry ended: "." (or the access time), ".." or a lost caller, a write that
// failed, or a body longer than the size field holds (999,999 characters).
enum class BodyEnd { save, cancel, disk_full, too_long };
// Reads body lines into the open text file; size receives the characters stored.
BodyEnd receive_body(platform::FileHandle f, long& size);
// The body prompt (MSG_209), then the body into a new text file at path (a file that
// cannot be created is fatal with create_code). True when the body is stored whole;
// otherwise the text is gone, the caller hears the cancelled notice (after a failed write
// the sysop sees the write error), and a visit whose time ran out meanwhile ends.
bool take_body(const MessagePath& path, const char* create_code, long& size);
// Closes a body's text file; a body to be saved is committed to the disk first (data and
// directory entry), and a disk that refuses it, or the close, makes it disk_full.
BodyEnd close_body(platform::FileHandle f, const char* path, BodyEnd end);
// The fields a new bulletin's and a new mail's record start with, named alike in both:
// live, numbered, stamped with the clock as last read, from the caller, not read yet. (A
// mail's number field keeps three digits.)
template <class Record>
void fill_new_entry(Record& r, std::int32_t number, const char* subject, long size) {
    r.status = "1";
    r.number.format("%d", static_cast<int>(number));
    r.date = clock_state.date_now;
    r.time = clock_state.time_now;
    r.from_call = caller.caller_call;
    r.subject = subject;
    r.size.format("%ld", size);
    r.fixed_one = "1";
    r.read_count = "   0";
}
// Deletes a text that is not to be kept; a failure is only reported on the console.
void remove_text(const MessagePath& path);
// A stored text whose index record could not be written: the text goes, the sysop sees
// the write error and the caller the cancelled notice.
void drop_failed_text(const MessagePath& path);
// The question whether the message at position n of a board or mailbox (its record in the
// working copy, its text named by text_path) is to go, and on yes its deletion: the text
// to its ".DLT" name, status "0" through the index opened with write_code, the deleted
// notice. False when the caller keeps it, left or ran out of time, or when the disk refused
// to flush the deletion (the message stays, and the caller is told it failed).
using TextPathOf = void (*)(MessagePath& path, std::int32_t position);
bool delete_on_confirmation(IndexKind kind, std::int32_t n, TextPathOf text_path,
                            const char* write_code);
// The deletion itself, for the question above and for the sysop's actions beside the
// station: with the live record at position n in the working copy and board.index_file_name
// naming its index, status "0" through the index opened with write_code and committed, then
// the text to its ".DLT" name. False when the disk refused the flush: the record is as it was.
bool delete_entry(IndexKind kind, std::int32_t n, TextPathOf text_path, const char* write_code);

// ---------------------------------------------------------------- listings
// Board scope, or the caller's mailbox when board_letter is M.
void list_all();    // FA
void list_last();   // F n
void list_range();  // F n,m
void list_new();    // FN
// One listing line of the working record at `position`; the size is coloured by its value
// in the listings and plain in the title search.
void send_listing_line(IndexKind kind, std::int32_t position, bool coloured = true);

// ---------------------------------------------------------------- all-board scans
inline constexpr const char* all_board_letters = "BDOSEINTVJZYXPCGA";
inline constexpr const char* main_board_letters = "BDSEINTVJZY";
void scan_new_all_boards();  // FX
void read_new_all_boards();  // RX

// ---------------------------------------------------------------- mail
void mail_send();            // SP call (session.mail_to_given, mail_addressee) or W on M
void mail_read();            // R n on M: session.command_number
void mail_read_range();      // R n,m on M: session.range_from, session.range_to
void mail_read_new();        // RN on M
void mail_message_delete();  // K n on M: session.command_number
// After the caller has seen a mail completely: the moment of the reading goes into the
// sender's log record of that mail, found by the caller's call sign and the date and time
// of sending. failure_code: the log cannot be opened.
void write_receipt(const char* from_call, const char* date, const char* time,
                   const char* failure_code);

// ---------------------------------------------------------------- room state
struct MessagesState {
    MessagePath f_buff;                       // path of the board text being shown
    std::int16_t stopped_by_access_time = 0;  // the access time cut the last body short
};
extern MessagesState messages_state;
void reset_messages_state();

}  // namespace zorvik

// The message base: the board and mailbox index walks and file names, bulletins (post,
// read, read a range, read what is new, delete), the listings in board and mailbox scope,
// and the two all-board scans.
#pragma once

#include <cstdint>

#include "core/text.hpp"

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
// The current board has a directory and an index name; a board without them holds nothing.
bool board_configured();

// ---------------------------------------------------------------- index walks
// Which working record a walk reads: the bulletin record or the mailbox record.
enum class IndexKind { board, mailbox };
// With the index open: from position k on, reads records into the working copy and
// returns the first live position, or 0 when the walk has ended.
std::int32_t next_live_record(IndexKind kind, std::int32_t k);
// With the index open and record_count set: the first position newer than the caller's
// previous access (record_count + 1 when nothing is new, 1 for an empty index).
std::int32_t first_new_record(IndexKind kind);
// One more reading in the working copy's read count (right-aligned in four, at most 9999).
void bump_read_count(IndexKind kind);

// ---------------------------------------------------------------- bulletins
// The record of `number` is in the working copy; intro sends the introduction line first.
// Returns 1 when the body was shown completely (trailer sent, read count stored).
int show_message(std::int32_t number, bool intro);
void message_post();        // W: subject and body, then the index record
void message_read();        // R n: session.command_number
void message_read_range();  // R n,m: session.range_from, session.range_to
void message_read_new();    // RN
void message_delete();      // K n: session.command_number
// P, C, G and A limit reading for ordinary callers.
bool board_is_restricted();

// ---------------------------------------------------------------- listings
// Board scope, or the caller's mailbox when board_letter is M.
void list_all();    // FA
void list_last();   // F n
void list_range();  // F n,m
void list_new();    // FN
// One listing line from the working record of the scope.
void send_listing_line(IndexKind kind);

// ---------------------------------------------------------------- all-board scans
inline constexpr const char* all_board_letters = "BDOSEINTVJZYXPCGA";
inline constexpr const char* main_board_letters = "BDSEINTVJZY";
void scan_new_all_boards();  // FX
void read_new_all_boards();  // RX

// ---------------------------------------------------------------- room state
struct MessagesState {
    MessagePath f_buff;             // path of the board text being shown
    std::int16_t body_stopped = 0;  // the access time stopped a body in this run
    std::int16_t shown = 0;         // messages shown in this run
};
extern MessagesState messages_state;
void reset_messages_state();

}  // namespace zorvik

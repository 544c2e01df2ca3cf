// The screen primitives every caller-facing room uses: lines, prompts and answers, the
// opening and closing screens, the notices, the list headings and footers, and the
// streaming of a stored text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text.hpp"
#include "platform/platform.hpp"

namespace zorvik {

// The visit's times: the opening banner stamps the arrival; visit_duration leaves the
// connect time for the closing summary, hours, minutes and seconds of two characters each
// (right-aligned with a blank).
struct VisitTimes {
    Text<10> login_date;  // "YY/MM/DD"
    Text<10> login_time;  // "HH:MM:SS"
    Text<3> connect_hours, connect_minutes, connect_seconds;
};
extern VisitTimes visit_times;
void reset_visit_times();

// ---------------------------------------------------------------- primitives
// A line: the text and one carriage return to the caller, the text and a line break on
// the console. A blank line: one carriage return, an empty console line. A prompt: the
// text alone, no line end on either side.
void send_line(const char* text);
void send_blank_line();
void send_prompt(const char* text);
// The line just received (line_buffer) on the console, with a line break when it has none.
void show_received_line();
// The length of the line just received without its line end, if it has one.
std::size_t answer_length();
// The colour, the text and the colour reset as one line.
void send_coloured_line(const char* colour, const char* text);

// ---------------------------------------------------------------- asking the caller
// Every answer the caller gives is read by read_answer: line_buffer emptied and one line
// read (read_line), then, in this order, what the question asks for: a caller who left
// ends it at once with nothing sent or shown (while_there); the caller's line end after
// the answer; the answer on the console; the time checks. A caller who left, or whose
// hold time ran out, is gone; the visit's time running out ends the visit
// (end_visit_by_access_time) and the question with it.
enum class Echo : unsigned char {
    hidden,  // not shown (a pass number, a subject, the answer that holds a screen)
    typed,   // as it came, with its line end if it has one
    line,    // as a line: a line break where it has none
    spaced,  // as it came and a line break after it
};
enum class AnswerEnd : unsigned char {
    none,
    cr,          // one carriage return to the caller
    blank_line,  // a carriage return and an empty console line
};
enum class Timing : unsigned char {
    none,   // the answer stands whatever happened meanwhile
    link,   // gone once the caller is
    visit,  // gone once the caller is; the visit's time up ends the visit
};
struct Asking {
    Echo echo = Echo::hidden;
    bool while_there = false;
    AnswerEnd end = AnswerEnd::none;
    Timing timing = Timing::none;
};
enum class Answered : unsigned char { given, gone, time_up };
Answered read_answer(Asking how = {});
// The questions at the caller's arrival (the pass number, the last access): the yellow
// prompt, on the console as a line of its own; the answer, a carriage return after it.
void ask_line(const char* prompt, Echo echo);
// Y or N to the yellow prompt of text n; anything else is asked again. False for no, and
// when the caller left or the visit's time ran out meanwhile.
bool ask_yes(int prompt);
// The subject prompt (MSG_208) and the answer without its line end, cut to the field.
// False when the caller left or the visit's time ran out.
bool ask_subject(Text<41>& subject);
// A yellow line of message text n and blank lines after it.
void send_yellow_line(int text, int blank_lines);
// A question's yellow prompt, no line end on either side.
void send_yellow_prompt(const char* text);

// ---------------------------------------------------------------- one caller's text
// What one caller stored (a subject, a body, a profile, a name, an address, a call sign)
// as another caller is sent it: the terminal strings (ESC ], ESC P, ESC X, ESC ^ and
// ESC _ up to and including BEL or ESC \, or up to the end of the line) and the C0
// controls but TAB, LF, CR and ESC are dropped; of the CSI sequences only those of stored
// art pass (colours, cursor movement and position, cursor save and restore, erase in line
// and in display: final byte m, A to H, f, s, u, K or J, parameters of digits and ';'
// alone), every other one is dropped whole, as is one cut off by a control, by a byte
// from 80h or by the text's end; the bytes 80h to FFh pass unchanged. Every path that
// sends stored caller text uses this; the operator's own texts never go through it.
class CallerTextFilter {
  public:
    // The most bytes one call hands on: a whole CSI sequence, held until its final byte.
    // A longer one is dropped.
    static constexpr std::size_t kMostOut = 32;
    // The bytes to send for the next byte of the text, in out: none, the byte, an ESC
    // held back and the byte, or a whole CSI sequence.
    std::size_t pass(unsigned char byte, char out[kMostOut]);
    // At the text's end: an ESC still held back, which goes out as it is.
    std::size_t finish(char out[1]);

  private:
    enum class State : unsigned char { text, escape, csi, string, string_escape };
    void open_csi();
    std::size_t pass_csi(unsigned char byte, char out[kMostOut]);
    State state_ = State::text;
    char held_[kMostOut] = {};  // ESC [ and the parameters read so far
    std::size_t held_length_ = 0;
    bool plain_ = true;  // nothing but digits and ';' after ESC [, and all of it held
};
using CallerText = Text<256>;  // a record field or a line of one, filtered
CallerText caller_text(const char* stored);
// A caller's text in a list column of width bytes (at most 63): filtered, cut as
// column_text cuts it and, where that would cut a kept sequence, before the sequence (a
// part of one would take the bytes after it as its own), then filled with blanks.
Text<64> caller_column(const char* stored, std::size_t width);

// Streams an open stored text (the help file, a bulletin or mail body, a profile) to the
// caller, each byte through send_stored_byte, line feeds dropped (the TNC's CR ends the
// line). A caller's text goes through the CallerTextFilter first; the operator's help
// file goes out as written. The console gets a copy a line or 79 bytes at a time; after
// each piece the hold timer restarts (the output is no silence of the caller), a waiting
// sysop key is served, the carrier is looked at and the access time checked, which ends
// the visit (end_visit_by_access_time). Stops there, once the caller is gone, or at the
// file's end.
enum class StoredTextEnd { complete, gone, time_up };
struct ConsoleCopy {
    bool keeps_cr = false;     // the copy shows the text's CRs too (the help file's does)
    bool closes_tail = false;  // a last piece without a line end gets one (message bodies)
};
enum class StoredBy { operator_file, caller };
StoredTextEnd send_stored_text(platform::FileHandle f, StoredBy by, ConsoleCopy copy = {});

// ---------------------------------------------------------------- screens
void send_opening_banner();  // also stamps visit_times and session_start_time
void send_command_prompt();  // for menu_level, then the access-time check
// The access time is up: the blinking MSG_235 line and a blank line, command_line "Q",
// end_reason "ACS TIME OVR". Every output or answer loop that finds check_access_time
// firing ends the visit through this.
void end_visit_by_access_time();
// After an answer was read: true when it stands; false once the caller is gone, or when
// the visit's time ran out, which ends the visit as above.
bool answer_in_time();
void send_invalid_call_screen();
void send_refused_call_screen();
void send_access_denied_screen();
void send_too_soon_screen();
void send_restricted_read_logoff();
void send_farewell_summary();

// ---------------------------------------------------------------- notices
void show_mail_board_notice();
void show_user_board_notice();
void show_log_notice();
void show_opening_notices();
void show_list_all_notice();
void show_macro_notice();
void show_restricted_board_notice();
void show_range_read_refused();
void show_read_new_refused();
void show_read_limit_notice();
void show_scan_limit_notice();
void show_invalid_command();
// A post, mail or profile that is not kept: a blank line, MSG_210, a blank line. When a
// write failed (a full disk or a refused flush), the sysop sees "FILE WRITE ERROR !" first.
void show_writing_cancelled();
void show_write_failed();
void show_entry_deleted();
void show_mail_gone();
void show_profile_deleted();
void show_not_owner();
void show_nothing_new_since();
void show_list_empty();
void show_title_not_found(const char* text);
void show_call_not_found(const char* call);
void show_new_mail_count(std::int32_t n);
void show_no_new_mail();
void show_delete_refused();
void show_invalid_call();
// One line for the board named by board_letter (one upper-case letter).
void show_board_description();  // FX
void show_board_heading();      // RX; also sets current_board_title

// ---------------------------------------------------------------- list frames
void show_count_list_heading(std::int32_t n);
void show_user_count_list_heading(std::int32_t n);
void show_range_list_heading(std::int32_t a, std::int32_t b);
void show_user_range_list_heading(std::int32_t a, std::int32_t b);
void show_new_list_heading();
void show_user_new_list_heading();
void show_range_read_heading(std::int32_t a, std::int32_t b);
void show_user_range_read_heading(std::int32_t a, std::int32_t b);
void show_read_new_heading();
void show_user_read_new_heading();
void show_scan_heading();
void show_list_all_heading();
void show_user_list_all_heading();
void show_column_heading();
void show_user_column_heading();
void show_board_list_heading();
void show_page_prompt();
void show_list_end();
void show_user_page_prompt();
void show_user_list_end();
void show_log_heading(std::int32_t n);
void show_log_column_heading();
void show_log_end();
void show_sent_log_heading(std::int32_t n);
void show_sent_log_column_heading();
void show_sent_log_end();
void show_title_search_column_heading();
void show_title_search_heading(const char* text);
void show_call_search_heading(const char* call);

}  // namespace zorvik

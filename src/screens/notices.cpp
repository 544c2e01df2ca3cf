// The short notices of the interpreter and the handlers, and the two board lines of the
// all-board scans. Each notice is one line in its layout, closed by the colour reset.
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "screens/layout.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// The colour macros are string literals that the compiler joins, so blink and colour travel as one
// string and fit the single colour argument of notice.
constexpr const char* kBlinkYellow = ZORVIK_BLINK ZORVIK_YELLOW;
constexpr const char* kBlinkRed = ZORVIK_BLINK ZORVIK_RED;

// colour + text, and when given a second colour + text; then the reset.
void notice(Layout layout, const char* colour, int text, const char* colour2 = nullptr,
            int text2 = 0) {
    // text2 counts only when colour2 is given; otherwise its default of 0 is never looked up. One
    // reset closes both parts, so it has to come after the second.
    traffic.buff.format("%s%s", colour, message_text(text));
    if (colour2) traffic.buff.append(colour2).append(message_text(text2));
    traffic.buff.append(ZORVIK_NORMAL);
    show_in_layout(layout, traffic.buff);
}

// The message text of the board letter at its place in letters, counted from first.
const char* board_text(const char* letters, int first) {
    char letter = board.board_letter[0];
    // The test for a zero letter is needed because strchr also finds the terminator. Without it an
    // empty board letter would count as one place past the list: 96 + 17 = 113, the first board
    // heading, or 113 + 13 = 126, the notice for an invalid command.
    const char* at = letter ? std::strchr(letters, letter) : nullptr;
    // The place in letters is the offset from first: "O" is at place 2, so with first = 96 it
    // gives message 98. A letter not in the list gives an empty text, never null, so callers may
    // format it or test its first character.
    return at ? message_text(first + static_cast<int>(at - letters)) : "";
}

}  // namespace

void show_mail_board_notice() {
    notice(Layout::line_blank, kYellow, 30);
}

void show_user_board_notice() {
    notice(Layout::line_blank, kYellow, 31);
}

void show_log_notice() {
    notice(Layout::line_blank, kYellow, 32);
}

// Two separate notices, each with its own reset and blank line. Only the second changes colour
// within the line.
void show_opening_notices() {
    notice(Layout::line_blank, kBlinkRed, 33);
    notice(Layout::line_blank, kYellow, 34, kRed, 35);
}

void show_list_all_notice() {
    notice(Layout::line_blank, kYellow, 36, kRed, 37);
}

void show_macro_notice() {
    notice(Layout::line_blank, kYellow, 38);
}

void show_restricted_board_notice() {
    notice(Layout::blank_line_blank, kYellow, 39);
}

void show_range_read_refused() {
    notice(Layout::blank_line_blank, kBlinkYellow, 40);
}

void show_read_new_refused() {
    notice(Layout::blank_line_blank, kBlinkYellow, 41);
}

void show_read_limit_notice() {
    notice(Layout::blank_line_blank, kBlinkYellow, 42);
}

void show_scan_limit_notice() {
    notice(Layout::blank_line_blank, kBlinkYellow, 43);
}

void show_invalid_command() {
    notice(Layout::line_blank, kBlinkYellow, 126);
}

void show_writing_cancelled() {
    notice(Layout::blank_line_blank, kYellow, 210);
}

void show_write_failed() {
    console_print_weighted(platform::LineWeight::error, "\aFILE WRITE ERROR !\n");
    show_writing_cancelled();
}

void show_entry_deleted() {
    notice(Layout::line_blank, kYellow, 127);
}

void show_mail_gone() {
    notice(Layout::line_blank, kYellow, 128);
}

void show_profile_deleted() {
    notice(Layout::line_blank, kYellow, 129);
}

void show_not_owner() {
    notice(Layout::line_blank, kBlinkYellow, 130);
}

void show_nothing_new_since() {
    // Built by hand because notice takes only message numbers, and the stamp of the previous
    // access is live text.
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN "%s %s" ZORVIK_YELLOW "%s" ZORVIK_NORMAL,
                        message_text(135), caller.last_access_date.c_str(),
                        caller.last_access_time.c_str(), message_text(136));
    show_in_layout(Layout::blank_line_blank, traffic.buff);
}

void show_list_empty() {
    notice(Layout::line_only, kYellow, 137);
}

void show_title_not_found(const char* text) {
    // The closing bracket after the searched text is fixed here, so message 139 starts behind it.
    // A null text leaves nothing between message 138 and the bracket.
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN "%s" ZORVIK_YELLOW "]%s" ZORVIK_NORMAL,
                        message_text(138), text ? text : "", message_text(139));
    show_in_layout(Layout::blank_line_blank, traffic.buff);
}

void show_call_not_found(const char* call) {
    traffic.buff.format(ZORVIK_YELLOW "%s", message_text(140));
    // No colour change surrounds the call sign: unlike in the search heading, it stays in the
    // yellow of the message.
    traffic.buff.append(to_fullwidth(call)).append(message_text(141)).append(ZORVIK_NORMAL);
    show_in_layout(Layout::blank_line_blank, traffic.buff);
}

void show_new_mail_count(std::int32_t n) {
    // Zero has a wording of its own, messages 145 and 146, without a number. For n = 12 the line
    // is message 142 in red, then message 143, a full-width 12 and message 144 in cyan.
    if (n == 0) {
        notice(Layout::line_blank, kRed, 145, kCyan, 146);
        return;
    }
    Text<16> digits;
    digits.format("%d", n);
    traffic.buff.format(ZORVIK_RED "%s" ZORVIK_CYAN "%s", message_text(142), message_text(143));
    traffic.buff.append(to_fullwidth(digits)).append(message_text(144)).append(ZORVIK_NORMAL);
    show_in_layout(Layout::line_blank, traffic.buff);
}

void show_no_new_mail() {
    notice(Layout::line_blank, kYellow, 147);
}

void show_delete_refused() {
    notice(Layout::line_blank, kBlinkYellow, 237);
}

void show_invalid_call() {
    notice(Layout::line_blank, kBlinkYellow, 238);
}

void show_board_description() {
    send_blank_line();
    // The order of the letters is the order of the messages: 17 letters take 96 to 112, and the
    // headings begin at 113. A letter put in the middle would shift the text of every letter after
    // it. An unlisted letter still sends its line, with the colour codes alone.
    send_coloured_line(ZORVIK_GREEN, board_text("BDOSEINTVJZYXPCGA", 96));
}

void show_board_heading() {
    const char* text = board_text("BDOSEINTVJZYX", 113);
    const BoardEntry* entry = board_entry(board.board_letter[0]);
    // The title changes only when the letter has a heading text and a board entry. P, C, G and A
    // have a description but no heading, so on them the previous title stays, and the command
    // prompts go on showing it. The heading line is sent in either case, empty if there is no
    // text.
    if (*text && entry) board.current_board_title.assign_whole(setting(entry->title_key));
    traffic.buff.format(ZORVIK_GREEN "%s" ZORVIK_NORMAL, text);
    show_in_layout(Layout::line_blank, traffic.buff);
}

}  // namespace zorvik

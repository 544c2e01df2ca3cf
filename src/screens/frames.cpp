// The frames around every listing: headings, column headings, page prompts and closing
// lines. Each is green and assembled from the operator's texts; a heading with a count or
// a number pair is evened out with its filler text.
#include <cstddef>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/layout.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

const char* msg(int n) {
    return message_text(n);
}

// The text goes in through %s, so a percent sign in an operator's text is shown as it stands. It
// must not lie in traffic.buff, which is overwritten here and then sent.
void green_line(Layout layout, const char* text) {
    traffic.buff.format(ZORVIK_GREEN "%s" ZORVIK_NORMAL, text);
    show_in_layout(layout, traffic.buff);
}

// Adds to whatever traffic.buff already holds, so the heading's colour and text must be in place
// first. A count of zero or less adds nothing: a number wider than its allowance loses its filler
// and is still shown whole.
void append_filler(int filler, long times) {
    for (long i = 1; i <= times; ++i) traffic.buff.append(msg(filler));
}

// head + n in full-width digits + tail + filler x (width - digits of n).
void count_heading(int head, std::int32_t n, int tail, int filler, long width) {
    // A 32-bit number takes at most 11 characters with its sign, so it fits here uncut.
    Text<16> digits;
    digits.format("%d", n);
    traffic.buff.format(ZORVIK_GREEN "%s", msg(head));
    traffic.buff.append(to_fullwidth(digits)).append(msg(tail));
    // The plain digits are counted, one per full-width digit shown, not the bytes of the converted
    // text. Digits and fillers together come to width: with width 15, n = 7 gets 14 fillers and n
    // = 120 gets 12.
    append_filler(filler, width - static_cast<long>(digits.size()));
    traffic.buff.append(ZORVIK_NORMAL);
    show_in_layout(Layout::line_only, traffic.buff);
}

// head + "a - NO.b" + closing + filler x (width - half the length of the pair).
void pair_heading(Layout layout, int head, std::int32_t a, std::int32_t b, const char* closing,
                  int filler, long width) {
    // Two 32-bit numbers and the six characters between them need at most 28 characters.
    Text<32> pair;
    pair.format("%d - NO.%d", a, b);
    traffic.buff.format(ZORVIK_GREEN "%s%s%s", msg(head), pair.c_str(), closing);
    // The pair stays in half-width characters, two of which count as one filler. "5 - NO.120" has
    // 10 characters, so width 15 leaves 10 fillers. The division rounds down: pairs of 8 and 9
    // characters get the same filler, and the line with the odd pair is one character longer.
    append_filler(filler, width - static_cast<long>(pair.size() / 2));
    traffic.buff.append(ZORVIK_NORMAL);
    show_in_layout(layout, traffic.buff);
}

// head + the caller's previous access + tail, the stamp in stamp_colour, after_colour after it.
void previous_access_heading(Layout layout, int head, const char* stamp_colour,
                             const char* after_colour, int tail) {
    // An empty stamp_colour leaves the stamp in the green of the heading. after_colour follows the
    // stamp directly and may bring its own space before the tail.
    traffic.buff.format(ZORVIK_GREEN "%s%s%s %s%s%s" ZORVIK_NORMAL, msg(head), stamp_colour,
                        caller.last_access_date.c_str(), caller.last_access_time.c_str(),
                        after_colour, msg(tail));
    show_in_layout(layout, traffic.buff);
}

}  // namespace

void show_count_list_heading(std::int32_t n) {
    count_heading(44, n, 45, 46, 15);
}

void show_user_count_list_heading(std::int32_t n) {
    count_heading(47, n, 48, 49, 15);
}

// closing and width are set per heading to suit its operator texts. For "5 - NO.120" this one gets
// 14 - 5 = 9 fillers and the user heading below 13 - 5 = 8, so a change to either argument moves
// the right edge.
void show_range_list_heading(std::int32_t a, std::int32_t b) {
    pair_heading(Layout::line_only, 50, a, b, " )  ", 51, 14);
}

void show_user_range_list_heading(std::int32_t a, std::int32_t b) {
    pair_heading(Layout::line_only, 52, a, b, " ) ", 53, 13);
}

void show_new_list_heading() {
    previous_access_heading(Layout::line_only, 54, "", "", 55);
}

void show_user_new_list_heading() {
    previous_access_heading(Layout::line_only, 56, "", "", 57);
}

void show_range_read_heading(std::int32_t a, std::int32_t b) {
    pair_heading(Layout::line_blank, 58, a, b, " )  ", 59, 15);
}

void show_user_range_read_heading(std::int32_t a, std::int32_t b) {
    pair_heading(Layout::line_blank, 60, a, b, " )  ", 61, 14);
}

// The space after the green belongs to the line: it parts the time from message 63, where the user
// heading below puts message 65 right against it.
void show_read_new_heading() {
    previous_access_heading(Layout::line_blank, 62, ZORVIK_CYAN, ZORVIK_GREEN " ", 63);
}

void show_user_read_new_heading() {
    previous_access_heading(Layout::line_blank, 64, ZORVIK_CYAN, ZORVIK_GREEN, 65);
}

void show_scan_heading() {
    previous_access_heading(Layout::line_blank, 66, ZORVIK_CYAN, ZORVIK_GREEN, 67);
}

// Each line carries its own green and reset, so neither depends on the other for its colour. The
// first has left traffic.buff before the second is built there.
void show_list_all_heading() {
    green_line(Layout::line_only, msg(68));
    green_line(Layout::line_only, msg(69));
}

void show_user_list_all_heading() {
    green_line(Layout::line_only, msg(70));
    green_line(Layout::line_only, msg(71));
}

void show_column_heading() {
    green_line(Layout::line_only, msg(72));
}

void show_user_column_heading() {
    green_line(Layout::line_only, msg(73));
}

// Two lines with no blank line after either, so whatever is sent next stands directly under
// message 76.
void show_board_list_heading() {
    previous_access_heading(Layout::line_only, 74, ZORVIK_CYAN, ZORVIK_GREEN, 75);
    green_line(Layout::line_only, msg(76));
}

void show_page_prompt() {
    green_line(Layout::line_blank, msg(77));
}

void show_list_end() {
    green_line(Layout::line_blank, msg(78));
}

void show_user_page_prompt() {
    green_line(Layout::line_blank, msg(79));
}

void show_user_list_end() {
    green_line(Layout::line_blank, msg(80));
}

// The allowance is 13 here against 15 in the sent log heading: n = 120 gets 10 fillers instead of
// 12.
void show_log_heading(std::int32_t n) {
    count_heading(81, n, 82, 83, 13);
}

void show_log_column_heading() {
    green_line(Layout::line_only, msg(84));
}

void show_log_end() {
    green_line(Layout::line_blank, msg(85));
}

void show_sent_log_heading(std::int32_t n) {
    count_heading(86, n, 87, 88, 15);
}

void show_sent_log_column_heading() {
    green_line(Layout::line_only, msg(89));
}

void show_sent_log_end() {
    green_line(Layout::line_blank, msg(90));
}

void show_title_search_column_heading() {
    green_line(Layout::line_only, msg(91));
}

// A null text is shown as an empty one between the two messages. It must not point into
// traffic.buff, where the heading is being built.
void show_title_search_heading(const char* text) {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN "%s" ZORVIK_YELLOW "%s" ZORVIK_NORMAL,
                        msg(92), text ? text : "", msg(93));
    show_in_layout(Layout::blank_line_blank, traffic.buff);
}

// The cyan is left open at the end of the first piece so that it colours the call sign appended
// next. The yellow must follow the call sign before message 95 is added.
void show_call_search_heading(const char* call) {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_CYAN, msg(94));
    traffic.buff.append(to_fullwidth(call))
        .append(ZORVIK_YELLOW)
        .append(msg(95))
        .append(ZORVIK_NORMAL);
    show_in_layout(Layout::blank_line_blank, traffic.buff);
}

}  // namespace zorvik

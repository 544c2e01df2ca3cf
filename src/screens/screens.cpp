// The screens a caller meets outside the listings: the opening banner, the command prompt
// in its three styles, the screens before a refusal or a logoff, and the closing summary.
// Each line goes to the caller through the TNC and is mirrored on the sysop's console.
#include "screens/screens.hpp"

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "screens/layout.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

// The opening banner stores the log-in stamp here, and the farewell summary reads the connect
// times from here.
VisitTimes visit_times;

// Assigning a fresh value resets every field at once, including any added to the type later, so
// nothing of one visit shows up in the next.
void reset_visit_times() {
    visit_times = VisitTimes{};
}

namespace {

int port() {
    return traffic.current_port;
}

const char* msg(int n) {
    return message_text(n);
}

// A piece of the title line: the console shows it before the caller gets it.
void send_title_piece(const char* text) {
    console_print(text);
    send_text(port(), text);
}

void send_title_line() {
    // The three pieces form one line and share their colours. The blink opened at the end of the
    // second runs through the name until the reset in the third. Only the last piece goes through
    // send_line, which ends the line.
    traffic.buff.format(ZORVIK_GREEN "【%s" ZORVIK_RED "ＴＲＩＰＬＥ ＰＯＲＴ" ZORVIK_GREEN,
                        msg(1));
    send_title_piece(traffic.buff);
    send_title_piece(" ＲＢＢＳ" ZORVIK_BLINK ZORVIK_YELLOW);
    send_line(" ＜ＺＯＲ－ＶＩＫ＞" ZORVIK_NORMAL ZORVIK_YELLOW " Ver10.0" ZORVIK_GREEN " 】");
}

// The title line ends in green without a reset, and this line and the start of the port line take
// their colour from it. The three must go out in this order. The 75 spaces and two double-width
// brackets fill 79 columns.
void send_frame_line() {
    traffic.buff = "【";
    for (int i = 0; i < 75; ++i) traffic.buff.append(' ');
    traffic.buff.append("】");
    send_line(traffic.buff);
}

// The operator's descriptions of the three ports; nothing in it is live state.
void send_port_line() {
    traffic.buff = "【";
    for (int p = 1; p <= 3; ++p) {
        // Port p uses messages 2p and 2p + 1: 2 and 3 for port 1, 6 and 7 for port 3. Each round
        // ends in green for the next port's label and for the closing bracket.
        traffic.buff.append_format("%sPORT%d:" ZORVIK_YELLOW "%s(" ZORVIK_CYAN "%s" ZORVIK_YELLOW
                                   ")" ZORVIK_GREEN,
                                   p == 1 ? "" : " ", p, msg(2 * p), msg(2 * p + 1));
    }
    traffic.buff.append("】" ZORVIK_NORMAL);
    send_line(traffic.buff);
}

void send_greeting() {
    traffic.buff.format(ZORVIK_RED "%s" ZORVIK_YELLOW, msg(8));
    traffic.buff.append(to_fullwidth(caller.caller_call)).append(msg(9));
    traffic.buff.append_format(ZORVIK_GREEN "%s" ZORVIK_NORMAL, msg(10));
    send_line(traffic.buff);
    send_blank_line();
}

void send_time_line() {
    // The clock is read before the line is built. The opening banner later copies the same two
    // clock fields as the log-in stamp, so this call has to come before that copy.
    read_clock();
    traffic.buff.format(ZORVIK_CYAN "%s%s %s%s" ZORVIK_NORMAL, msg(11),
                        clock_state.date_now.c_str(), clock_state.time_now.c_str(), msg(12));
    send_line(traffic.buff);
    send_blank_line();
}

// Colours run on across lines here. The green of message 13 covers message 14, and the yellow of
// message 18 covers message 19, so moving or dropping one line recolours its neighbour. The last
// line goes out as a prompt, without a line end, and the caller types behind it.
void send_full_menu() {
    traffic.buff.format(ZORVIK_GREEN "%s", msg(13));
    send_line(traffic.buff);
    send_line(msg(14));
    traffic.buff.format("%s" ZORVIK_MAGENTA "%s" ZORVIK_GREEN "%s" ZORVIK_NORMAL, msg(15), msg(16),
                        msg(17));
    send_line(traffic.buff);
    traffic.buff.format(ZORVIK_YELLOW "%s", msg(18));
    send_line(traffic.buff);
    send_line(msg(19));
    send_coloured_line(ZORVIK_CYAN, msg(20));
    traffic.buff.format(ZORVIK_GREEN "%s%s%s" ZORVIK_NORMAL, msg(21),
                        board.current_board_title.c_str(), msg(22));
    send_prompt(traffic.buff);
}

void send_short_menu() {
    traffic.buff.format(ZORVIK_GREEN "%s" ZORVIK_MAGENTA "%s" ZORVIK_GREEN "%s" ZORVIK_YELLOW
                                     "%s" ZORVIK_CYAN "%s" ZORVIK_NORMAL,
                        msg(23), msg(24), msg(25), msg(26), msg(27));
    send_line(traffic.buff);
    // The board title is read at each prompt, so a change made by show_board_heading appears in
    // the next one.
    traffic.buff.format(ZORVIK_GREEN "%s%s" ZORVIK_NORMAL, board.current_board_title.c_str(),
                        msg(28));
    send_prompt(traffic.buff);
}

void send_bare_prompt() {
    traffic.buff.format(ZORVIK_CYAN "%s" ZORVIK_GREEN "%s>>" ZORVIK_NORMAL, msg(29),
                        board.current_board_title.c_str());
    send_prompt(traffic.buff);
}

// A refusal: the TNC back in converse mode, the reason, and time to read it before the
// link is dropped.
void send_refusal(const char* colour, int text, int pause) {
    // This only prepares the refusal: it returns after the pause, and dropping the link is left to
    // its caller.
    return_to_converse(2);
    send_coloured_line(colour, msg(text));
    send_blank_line();
    pause_seconds(pause);
}

}  // namespace

// The caller's line ends with a carriage return, the console's with a line feed. Neither step
// writes to traffic.buff, so a text built there can be passed directly.
void send_line(const char* text) {
    send_text(port(), text);
    send_char(port(), kCr);
    console_print(text);
    console_print("\n");
}

void send_blank_line() {
    send_char(port(), kCr);
    console_print("\n");
}

void show_received_line() {
    console_print(traffic.line_buffer);
    // The received line may already hold its line feed, and a second would leave a gap on the
    // console. The test for an empty line comes first because size() - 1 would wrap around at
    // zero.
    if (!traffic.line_buffer.empty() && traffic.line_buffer[traffic.line_buffer.size() - 1] != '\n')
        console_print("\n");
}

std::size_t answer_length() {
    std::size_t n = traffic.line_buffer.size();
    // At most one line feed is left out: "AB\n" counts 2, while "\n" and an empty buffer both
    // count 0.
    return n > 0 && traffic.line_buffer[n - 1] == '\n' ? n - 1 : n;
}

void send_coloured_line(const char* colour, const char* text) {
    // This overwrites traffic.buff, so neither argument may point into it. A text already built
    // there goes to send_line instead.
    traffic.buff.format("%s%s" ZORVIK_NORMAL, colour, text);
    send_line(traffic.buff);
}

void send_prompt(const char* text) {
    send_text(port(), text);
    console_print(text);
}

void show_in_layout(Layout layout, const char* line) {
    // The line often lies in traffic.buff. It survives the blank line sent before it because
    // send_blank_line does not touch that buffer.
    if (layout == Layout::blank_line_blank) send_blank_line();
    send_line(line);
    if (layout != Layout::line_only) send_blank_line();
}

void send_opening_banner() {
    return_to_converse(3);
    console_print("\n\n");
    send_title_line();
    send_frame_line();
    send_port_line();
    send_blank_line();
    send_blank_line();
    send_greeting();
    send_time_line();
    // These copies come after send_time_line, which reads the clock. The start for the access time
    // is taken last, so sending the banner is not counted in it.
    visit_times.login_date = clock_state.date_now;
    visit_times.login_time = clock_state.time_now;
    clock_state.session_start_time = now_seconds();
}

void send_command_prompt() {
    switch (session.menu_level[0]) {
        case 'A':
            send_full_menu();
            break;
        case 'B':
            send_short_menu();
            break;
        case 'C':
            send_bare_prompt();
            break;
        // Any other menu level sends no prompt, but the access time is still checked below.
        default:
            break;
    }
    if (check_access_time()) end_visit_by_access_time();
}

// Ends the visit by leaving "Q" as the command line, with a reason beside it; the link is not
// dropped here. A command already waiting in command_line is replaced.
void end_visit_by_access_time() {
    traffic.buff.format(ZORVIK_BLINK ZORVIK_RED "%s" ZORVIK_NORMAL, msg(235));
    send_line(traffic.buff);
    send_blank_line();
    session.command_line = "Q";
    session.end_reason = "ACS TIME OVR";
}

bool answer_in_time() {
    // The link is looked at first, so no time notice is sent to a caller who has gone. False means
    // stop in both cases, but only running out of time also sets "Q" and the end reason.
    if (session.connected != 1) return false;
    if (!check_access_time()) return true;
    end_visit_by_access_time();
    return false;
}

void send_invalid_call_screen() {
    send_refusal(ZORVIK_BLINK ZORVIK_RED, 131, 6);
}

void send_refused_call_screen() {
    send_refusal(ZORVIK_YELLOW, 236, 8);
}

void send_access_denied_screen() {
    send_refusal(ZORVIK_BLINK ZORVIK_RED, 132, 6);
}

void send_too_soon_screen() {
    // Sent directly rather than by send_blank_line, so this blank line does not appear on the
    // console. Unlike the refusals, this screen does not return the TNC to converse mode.
    send_char(port(), kCr);
    traffic.buff.format(ZORVIK_BLINK ZORVIK_YELLOW "%s" ZORVIK_NORMAL, msg(133));
    send_line(traffic.buff);
    send_blank_line();
    pause_seconds(10);
}

void send_restricted_read_logoff() {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_RED "%s" ZORVIK_NORMAL, msg(148), msg(149));
    send_line(traffic.buff);
    send_blank_line();
    read_answer();  // any answer; it only holds the screen until the caller has read it
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_RED "%s" ZORVIK_YELLOW "%s" ZORVIK_NORMAL,
                        msg(150), msg(151), msg(152));
    send_line(traffic.buff);
    send_blank_line();
    session.command_line = "Q";
    session.skip_next_read = 1;
}

// Only shows what is already stored: the logout stamp and the three connect times must be filled
// in before the call. Messages 158 and 159 follow each other with no value between them. The 8
// seconds at the end leave time to read the screen.
void send_farewell_summary() {
    traffic.buff.format(ZORVIK_CYAN "%s%s %s%s" ZORVIK_NORMAL, msg(153), caller.logout_date.c_str(),
                        caller.logout_time.c_str(), msg(154));
    send_line(traffic.buff);
    send_blank_line();
    traffic.buff.format(ZORVIK_CYAN "%s%s%s%s%s%s%s%s" ZORVIK_NORMAL, msg(155),
                        visit_times.connect_hours.c_str(), msg(156),
                        visit_times.connect_minutes.c_str(), msg(157),
                        visit_times.connect_seconds.c_str(), msg(158), msg(159));
    send_line(traffic.buff);
    send_blank_line();
    traffic.buff.format(ZORVIK_RED "%s" ZORVIK_YELLOW, msg(160));
    traffic.buff.append(to_fullwidth(caller.caller_call)).append(msg(161));
    traffic.buff.append_format(ZORVIK_GREEN "%s" ZORVIK_NORMAL, msg(162));
    send_line(traffic.buff);
    send_blank_line();
    pause_seconds(8);
}

}  // namespace zorvik

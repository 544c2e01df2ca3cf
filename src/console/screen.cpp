// The sysop's screen: title bar, the echo window where the traffic scrolls, the status
// window with the status line and the ten previous stations, and the writer that turns
// the ANSI colour sequences of the station's texts into console colours.
#include <cstddef>
#include <cstring>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

enum Colour {
    kScreenBlack = 0,
    kScreenBlue = 1,
    kScreenGreen = 2,
    kScreenCyan = 3,
    kScreenRed = 4,
    kScreenMagenta = 5,
    kScreenYellow = 6,
    kScreenWhite = 7
};
constexpr int kReverse = 8;
constexpr int kBlink = 16;

constexpr int kEchoTop = 3, kEchoBottom = 20;
constexpr int kStatusTop = 21, kStatusBottom = 25;
constexpr int kPreviousCalls = 10;

// The five key boxes along the bottom line (F1 to F5), in pixels of the 640 x 400 plane;
// the fifth shows the echo filter.
struct KeyBox {
    int x0, x1;
};
constexpr KeyBox kKeyBoxes[5] = {{0, 105}, {135, 240}, {270, 375}, {405, 510}, {540, 639}};
constexpr int kKeyBoxTop = 384, kKeyBoxBottom = 399;
constexpr int kEchoFilterBox = 4;

void draw_key_box(int box, int colour) {
    platform::console().fill_box(kKeyBoxes[box].x0, kKeyBoxTop, kKeyBoxes[box].x1, kKeyBoxBottom,
                                 colour);
}
constexpr std::size_t kCallWidth = 6;

struct ConsoleState {
    // console_print's colour state.
    int foreground = kScreenWhite;
    int reverse = 0;
    int blink = 0;
    Text<kCallWidth + 1> previous_calls[kPreviousCalls];  // [0] the most recent
    bool in_status_window = false;
    // Where the echo goes on when the echo window is selected again.
    int echo_line = kEchoTop + 1, echo_column = 2;
};
ConsoleState state;
// The host's line for the sysop, outside the state a reset clears: the host sets it once,
// before the station's first reset.
Text<512> console_notice;

// ESC [ 30..37 m, ESC [ 40..47 m and the station's own 17..23 name the colours in
// different orders.
constexpr int kAnsiColours[8] = {kScreenBlack, kScreenRed,     kScreenGreen, kScreenYellow,
                                 kScreenBlue,  kScreenMagenta, kScreenCyan,  kScreenWhite};
constexpr int kLegacyColours[7] = {kScreenRed,    kScreenBlue, kScreenMagenta, kScreenGreen,
                                   kScreenYellow, kScreenCyan, kScreenWhite};

void apply_colour_number(int n) {
    if (n >= 30 && n <= 37) {
        state.foreground = kAnsiColours[n - 30];
    } else if (n >= 40 && n <= 47) {
        state.foreground = kAnsiColours[n - 40];
        state.reverse = kReverse;
    } else if (n >= 17 && n <= 23) {
        state.foreground = kLegacyColours[n - 17];
    } else if (n == 5) {
        state.blink = kBlink;
    } else if (n == 7) {
        state.reverse = kReverse;
    }
}

void apply_console_colour() {
    platform::console().set_colour(state.foreground + state.reverse + state.blink);
}

// Reads the sequence after an ESC up to its "m" and applies it; returns where the text
// goes on, or nullptr when the text ended inside the sequence.
const char* read_colour_sequence(const char* p) {
    int number = 0;
    bool any_digit = false;
    for (;; ++p) {
        char c = *p;
        if (c == '\0') {
            state.foreground = kScreenWhite;
            apply_console_colour();
            return nullptr;
        }
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (number < 1000) number = number * 10 + (c - '0');
        } else if (c == ';' || c == 'm') {
            apply_colour_number(number);
            number = 0;
            if (c == 'm') break;
        }
    }
    if (!any_digit) {
        state.foreground = kScreenWhite;
        state.reverse = 0;
        state.blink = 0;
    }
    apply_console_colour();
    return p + 1;
}

void write_at(int line, int column, const char* text) {
    platform::Console& con = platform::console();
    con.move_cursor(line, column);
    con.write(text, std::strlen(text));
}

void draw_status_box(int colour) {
    platform::console().fill_box(4, 348, 227, 372, colour);
}

void select_status_window() {
    platform::Console& con = platform::console();
    if (!state.in_status_window) con.cursor(state.echo_line, state.echo_column);
    con.set_window(kStatusTop, kStatusBottom);
    state.in_status_window = true;
}

void select_echo_window() {
    platform::Console& con = platform::console();
    if (!state.in_status_window) return;  // the echo goes on where it is
    con.set_window(kEchoTop, kEchoBottom);
    con.move_cursor(state.echo_line, state.echo_column);
    state.in_status_window = false;
}

}  // namespace

// The text goes to the console in runs between its tabs and colour sequences.
void console_print(const char* text) {
    platform::Console& con = platform::console();
    const char* p = text ? text : "";
    while (p && *p != '\0') {
        const std::size_t run = std::strcspn(p, "\t\033");
        if (run > 0) con.write(p, run);
        p += run;
        if (*p == '\t') {
            con.write("     ", 5);
            ++p;
        } else if (*p == '\033') {
            p = read_colour_sequence(p + 1);
        }
    }
}

void console_print_weighted(platform::LineWeight weight, const char* text) {
    platform::weigh_console_output(weight);
    console_print(text);
    platform::weigh_console_output(platform::LineWeight::info);
}

void console_colour(int colour) {
    platform::console().set_colour(colour);
}

void console_bell(int count) {
    for (int i = 0; i < count; ++i) platform::console().write("\a", 1);
}

void setup_console() {
    platform::Console& con = platform::console();
    con.clear_screen();
    con.set_window(1, platform::kScreenLines);
    state.in_status_window = false;
    con.fill_box(0, 0, 639, 16, kScreenCyan);
    con.fill_box(0, 17, 639, 337, kScreenBlue);
    con.fill_box(0, 338, 639, 382, kScreenWhite);
    con.fill_box(0, 383, 639, 383, kScreenBlack);
    for (int box = 0; box < 5; ++box) draw_key_box(box, kScreenYellow);

    con.set_colour(kScreenBlack);
    Text<128> title;
    title.format("%s MULTI PORT RADIO BULLITEN BOARD SYSTEM <ZOR-VIK> Ver10.00\n", station_name());
    write_at(1, 3, title);

    session.connected = 0;
    show_status();
    show_previous_stations();

    select_status_window();
    con.set_colour(kScreenBlack);
    write_at(25, 1,
             "                                   MAINTENANCE                                 ");
    state.echo_line = kEchoTop + 1;
    state.echo_column = 2;
    select_echo_window();
    con.set_colour(kScreenWhite);
    con.show_cursor(false);
    if (!console_notice.empty()) console_print(console_notice);
}

void show_echo_filter(bool filtered) {
    draw_key_box(kEchoFilterBox, filtered ? kScreenYellow : kScreenRed);
}

void set_console_notice(const char* text) {
    console_notice.assign(text);
}

void show_status() {
    platform::Console& con = platform::console();
    select_status_window();
    if (session.connected == 0) {
        draw_status_box(kScreenGreen);
        con.set_colour(kScreenBlack);
        write_at(23, 2, "                           ");
        write_at(23, 7, "RBBS STANDING BY");
    } else {
        draw_status_box(kScreenRed);
        con.set_colour(kScreenWhite);
        write_at(23, 2, "                           ");
        Text<kCallWidth + 1> call = caller.caller_call;
        Text<64> line;
        line.format("CONNECTED TO %s ON %s", call.c_str(), traffic.current_port_name.c_str());
        write_at(23, 2, line);
    }
    con.set_colour(kScreenWhite);
    select_echo_window();
}

const char* previous_station(int n) {
    return n >= 0 && n < kPreviousCalls ? state.previous_calls[n].c_str() : "";
}

void show_previous_stations() {
    for (int i = kPreviousCalls - 1; i > 0; --i)
        state.previous_calls[i] = state.previous_calls[i - 1];
    state.previous_calls[0] = caller.caller_call;

    platform::Console& con = platform::console();
    select_status_window();
    con.set_colour(kScreenBlack);
    write_at(22, 31, "------- 10 PREVIOUS STATIONS CONNECTED TO -------");
    for (int i = 0; i < kPreviousCalls; ++i) {
        // Padded to the full call-sign width, so a shorter call sign leaves nothing of the
        // one it replaces.
        Text<16> entry;
        entry.format("%d.%-6s", i + 1, state.previous_calls[i].c_str());
        int line = i < 5 ? 23 : 24;
        int column = i < 9 ? 31 + 10 * (i % 5) : 70;
        write_at(line, column, entry);
    }
    con.set_colour(kScreenWhite);
    select_echo_window();
}

void clear_echo() {
    platform::Console& con = platform::console();
    select_echo_window();
    con.move_cursor(kEchoTop, 1);
    char blanks[platform::kScreenColumns];
    for (char& b : blanks) b = ' ';
    for (int i = 0; i < 20; ++i) con.write(blanks, sizeof(blanks));
}

void reset_console_state() {
    state = ConsoleState{};
}

}  // namespace zorvik

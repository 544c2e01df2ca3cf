// The sysop's console in a terminal. Every drawing operation changes the screen model and
// then paints the lines it changed, so the terminal always shows what the station drew,
// also during the waits that never ask for a key. Keys are read without waiting when the
// station asks whether one waits; a resize is noticed there too.
#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#include "platform/host_tui.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

// How long an ESC may wait for the rest of a key's sequence: a lone ESC stops the station.
constexpr int kEscapeDelayMs = 25;
constexpr std::size_t kKeysKept = 16;
// The station asks for a key on every pass of its polls; the terminal is read at most
// this often, which no sysop notices and which keeps a station standing by nearly idle.
constexpr long kKeyPollNs = 20'000'000;

long monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000L + t.tv_nsec;
}

// ncursesw shows wide characters only in a UTF-8 locale; the station's own texts do not
// depend on the locale (they are bytes), so the character type is all that is set.
void choose_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The station's colours (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow,
// 7 white) as the terminal numbers them.
constexpr short kTerminalColours[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int kWhite = 7;

short colour_pair(int foreground, int background) {
    return static_cast<short>(foreground * 8 + background);
}

void make_colour_pairs() {
    if (!has_colors() || start_color() == ERR) return;
    for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            short pair = colour_pair(fg, bg);
            if (pair > 0 && pair < COLOR_PAIRS)
                init_pair(pair, kTerminalColours[fg], kTerminalColours[bg]);
        }
}

class TuiConsole : public Console {
  public:
    TuiConsole(SCREEN* screen, std::FILE* out, int in_fd, std::unique_ptr<Console> signal_keys)
        : screen_(screen), out_(out), in_fd_(in_fd), signal_keys_(std::move(signal_keys)) {
        set_up_terminal();
        measure();
        paint();
    }
    ~TuiConsole() override {
        set_term(screen_);
        if (!suspended_) endwin();
        delscreen(screen_);
    }

    void clear_screen() override {
        model_.clear();
        paint();
    }
    void write(const char* bytes, std::size_t n) override {
        model_.write(bytes, n);
        paint();
    }
    void set_colour(int colour) override { model_.set_colour(colour); }
    void set_window(int top, int bottom) override { model_.set_window(top, bottom); }
    void move_cursor(int line, int column) override {
        model_.move_cursor(line, column);
        if (cursor_shown_) paint();
    }
    void cursor(int& line, int& column) override { model_.cursor(line, column); }
    void fill_box(int x0, int y0, int x1, int y1, int colour) override {
        model_.fill_box(x0, y0, x1, y1, colour);
        paint();
    }
    void show_key_line(bool) override {}  // a terminal has no function-key line
    void show_cursor(bool shown) override {
        cursor_shown_ = shown;
        paint();
    }
    bool key_waiting() override;
    int read_key() override;
    void read_key_table(std::uint8_t table[kKeyTableSize]) override {
        std::memcpy(table, key_table_, kKeyTableSize);
    }
    void write_key_table(const std::uint8_t table[kKeyTableSize]) override {
        std::memcpy(key_table_, table, kKeyTableSize);
    }
    void restore() override;
    // A key typed ends the idle call's wait.
    int wait_descriptor() const override { return in_fd_; }

  private:
    void set_up_terminal();
    void take_terminal_back();
    void measure();
    void paint();
    void paint_line(int line);
    void paint_glyph(int line, const ScreenModel::Glyph& g);
    void paint_too_small();
    void read_terminal_keys();
    void keep_key(int key);

    SCREEN* screen_;
    std::FILE* out_;
    int in_fd_;
    std::unique_ptr<Console> signal_keys_;  // SIGHUP, SIGUSR1... press keys here too
    ScreenModel model_;
    std::deque<int> keys_;
    bool suspended_ = false;
    bool too_small_ = false;
    bool cursor_shown_ = true;
    long last_key_poll_ns_ = 0;
    std::uint8_t key_table_[kKeyTableSize] = {};
};

void TuiConsole::set_up_terminal() {
    set_term(screen_);
    cbreak();  // Ctrl-C stays a signal: a request for the sysop's ESC, as for the log console
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    idlok(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    make_colour_pairs();
}

// After restore() (a chain that failed, so the station goes on) the next drawing or key
// poll takes the terminal again and repaints it whole.
void TuiConsole::take_terminal_back() {
    set_term(screen_);
    if (!suspended_) return;
    suspended_ = false;
    refresh();
    measure();
}

void TuiConsole::measure() {
    int lines = 0, columns = 0;
    getmaxyx(stdscr, lines, columns);
    too_small_ = lines < kScreenLines || columns < kScreenColumns;
    clearok(stdscr, TRUE);
    erase();
    model_.mark_all_dirty();
}

void TuiConsole::paint() {
    take_terminal_back();
    if (model_.take_bells() > 0) beep();
    if (too_small_) {
        model_.take_dirty();
        paint_too_small();
    } else {
        for (int line : model_.take_dirty()) paint_line(line);
        int line = 1, column = 1;
        model_.cursor(line, column);
        curs_set(cursor_shown_ ? 1 : 0);
        move(line - 1, column - 1);
    }
    refresh();
}

void TuiConsole::paint_line(int line) {
    for (const ScreenModel::Glyph& g : model_.glyphs(line)) paint_glyph(line, g);
}

// A double-byte character the terminal draws one cell wide (Greek, Cyrillic, box
// drawing in some locales) gets a blank after it, so the columns stay the station's.
void TuiConsole::paint_glyph(int line, const ScreenModel::Glyph& g) {
    int foreground = g.colour & 7;
    attr_t attributes = A_NORMAL;
    if (g.colour & 8) attributes |= A_REVERSE;
    if (g.colour & 16) attributes |= A_BLINK;
    short pair = colour_pair(foreground, g.background);
    wchar_t wide[2] = {L' ', L'\0'};
    std::mbstate_t state{};
    std::size_t used = std::mbrtowc(&wide[0], g.utf8.data(), g.utf8.size(), &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
        wide[0] = L'?';
    }
    // Black on black would be the terminal's own colours in pair 0: a blank says the same.
    if (pair == 0) {
        pair = colour_pair(kWhite, 0);
        wide[0] = L' ';
    }
    if (pair >= COLOR_PAIRS) pair = 0;
    int shown_width = wcwidth(wide[0]);
    cchar_t cell;
    setcchar(&cell, wide, attributes, pair, nullptr);
    mvadd_wch(line - 1, g.column - 1, &cell);
    if (g.width == 2 && shown_width != 2) {
        wchar_t blank[2] = {L' ', L'\0'};
        setcchar(&cell, blank, attributes, pair, nullptr);
        mvadd_wch(line - 1, g.column, &cell);
    }
}

void TuiConsole::paint_too_small() {
    int lines = 0, columns = 0;
    getmaxyx(stdscr, lines, columns);
    erase();
    char notice[128];
    std::snprintf(notice, sizeof notice, "zorvik needs 80 x 25 (this terminal: %d x %d)", columns,
                  lines);
    mvaddnstr(0, 0, notice, columns);
    curs_set(0);
}

bool TuiConsole::key_waiting() {
    long now = monotonic_ns();
    if (now - last_key_poll_ns_ >= kKeyPollNs) {
        last_key_poll_ns_ = now;
        take_terminal_back();
        read_terminal_keys();
    }
    return !keys_.empty() || signal_keys_->key_waiting();
}

int TuiConsole::read_key() {
    if (signal_keys_->key_waiting()) return signal_keys_->read_key();
    if (keys_.empty()) return 0;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

// Only the six keys of the sysop are kept. An ESC with another key right behind it is an
// Alt combination or a sequence the terminal does not describe, and is no ESC.
void TuiConsole::read_terminal_keys() {
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == KEY_RESIZE) {
            measure();
            paint();
            continue;
        }
        if (key == 27) {
            int next = getch();
            if (next == ERR || next == KEY_RESIZE) keep_key(kKeyEsc);
            if (next == KEY_RESIZE) ungetch(next);
            continue;
        }
        keep_key(tui::station_key(key));
    }
}

void TuiConsole::keep_key(int key) {
    if (key != 0 && keys_.size() < kKeysKept) keys_.push_back(key);
}

// The text of a screen without boxes (what the station wrote after it ended, its
// farewell) stays readable in the terminal it gives back.
void TuiConsole::restore() {
    set_term(screen_);
    if (suspended_) return;
    endwin();
    suspended_ = true;
    if (model_.has_boxes()) return;
    for (int line = 1; line <= kScreenLines; ++line) {
        std::string text = model_.text(line);
        if (!text.empty()) std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

}  // namespace

std::unique_ptr<Console> make_tui_console(std::FILE* out, std::FILE* in, std::string& error) {
    if (!out || !in || !::isatty(::fileno(out)) || !::isatty(::fileno(in))) {
        error = "the console is not a terminal";
        return nullptr;
    }
    choose_utf8_locale();
    // The key signals' handlers go in first, as the stop requests' do before any console
    // (install_host_platform): ncurses then leaves those signals to them.
    std::unique_ptr<Console> signal_keys = make_off_console();
    SCREEN* screen = newterm(nullptr, out, in);
    if (!screen) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot drive the terminal type ") + (term ? term : "(TERM unset)");
        return nullptr;
    }
    return std::make_unique<TuiConsole>(screen, out, ::fileno(in), std::move(signal_keys));
}

}  // namespace zorvik::platform

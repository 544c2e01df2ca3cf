// The terminal console: its picture of the screen (cells, double-byte characters,
// windows, boxes, the key labels), the station's own screen drawn into it, the keys it
// lets through, and a smoke test on a pseudo-terminal.
#define NCURSES_NOMACROS
#include "platform/host_tui.hpp"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "station/station.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {
namespace {

using platform::ScreenModel;

// The u8 literals are char8_t, which std::string does not accept; the cast reads the same UTF-8
// bytes as plain char.
std::string u8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// The length goes along with the pointer, so control bytes in the string reach the model as they
// are.
void put(ScreenModel& m, const std::string& bytes) {
    m.write(bytes.data(), bytes.size());
}

// Picks glyphs by the column they start in: a wide glyph that begins just before from is left out,
// even though its second cell lies in the range.
std::vector<std::string> glyph_texts(const ScreenModel& m, int line, int from, int n) {
    std::vector<std::string> out;
    for (const ScreenModel::Glyph& g : m.glyphs(line))
        if (g.column >= from && g.column < from + n) out.push_back(g.utf8);
    return out;
}

// ---------------------------------------------------------------- the cells
TEST(TuiScreen, DoubleByteCharactersTakeTwoCellsAndShowAsOneWideGlyph) {
    ScreenModel m;
    m.move_cursor(5, 1);
    // The bytes are Shift-JIS. The literal is cut before the A because a hex escape takes every
    // hex digit that follows, so \x7bA would be read as one number.
    put(m,
        "\x93\xfa\x96\x7b"
        "A\xb1");  // 日本, A, half-width katakana ｱ
    EXPECT_EQ(m.cell(5, 1).part, ScreenModel::Part::lead);
    EXPECT_EQ(m.cell(5, 2).part, ScreenModel::Part::trail);
    // An index into the glyphs is not a column: a wide glyph is one entry for two cells, so g[1]
    // already stands in column 3.
    std::vector<ScreenModel::Glyph> g = m.glyphs(5);
    ASSERT_GE(g.size(), 4u);
    EXPECT_EQ(g[0].utf8, u8(u8"日"));
    EXPECT_EQ(g[0].width, 2);
    EXPECT_EQ(g[1].utf8, u8(u8"本"));
    EXPECT_EQ(g[1].column, 3);
    EXPECT_EQ(g[2].utf8, "A");
    EXPECT_EQ(g[2].column, 5);
    EXPECT_EQ(g[3].utf8, u8(u8"ｱ"));
    EXPECT_EQ(g[3].width, 1);
    EXPECT_EQ(g.size(), 80u - 2u);  // each wide glyph stands for two cells
    int line, column;
    // Two double-byte characters and two single bytes fill six cells, which takes the cursor from
    // column 1 to 7.
    m.cursor(line, column);
    EXPECT_EQ(column, 7);  // the station counts columns in bytes
}

TEST(TuiScreen, CharacterCutBetweenTwoWritesStillJoins) {
    ScreenModel m;
    // The lead byte comes alone, so the model has to remember it from one write to the next.
    put(m, "\x93");
    put(m, "\xfa");
    EXPECT_EQ(m.text(1), u8(u8"日"));
}

TEST(TuiScreen, DoubleByteCharacterNeverSplitsOverTwoLines) {
    ScreenModel m;
    m.move_cursor(3, 80);
    put(m, "\x93\xfa");
    EXPECT_EQ(m.cell(3, 80).byte, ' ');
    EXPECT_EQ(m.cell(4, 1).part, ScreenModel::Part::lead);
    EXPECT_EQ(m.text(4), u8(u8"日"));
}

TEST(TuiScreen, HalfOfAnOverwrittenCharacterShowsBlank) {
    ScreenModel m;
    put(m, "\x93\xfa\x96\x7b");  // 日本 in columns 1 to 4
    m.move_cursor(1, 2);
    put(m, "x");  // over the second half of 日
    m.move_cursor(1, 4);
    put(m, "\x8c\xea");  // 語 over the second half of 本 and column 5
    // Column 1 is blank because x took the trail of the first character, and column 3 is blank
    // because the new character took the trail of the second. The new one fills columns 4 and 5.
    EXPECT_EQ(m.text(1), " x " + u8(u8"語"));
}

TEST(TuiScreen, LeadByteWithoutItsSecondHalfShowsBlank) {
    ScreenModel m;
    // The line feed comes where a trail byte is due. It must still act as a line feed and not be
    // swallowed as half of a character.
    put(m, "a\x93\nb");
    EXPECT_EQ(m.text(1), "a");
    EXPECT_EQ(m.text(2), "b");
}

TEST(TuiScreen, ControlBytesMoveTheCursorOrRingAndShowNothing) {
    ScreenModel m;
    // CR goes back to column 1, so X replaces a and the cursor stands in column 2. The bells and
    // the two other control bytes leave it there, and TAB takes it to column 9, past the old b and
    // c, which stay.
    put(m, "abc\rX\a\a\x01\x1b\tY\nZ");
    EXPECT_EQ(m.text(1), "Xbc     Y");  // TAB to the next stop of 8
    EXPECT_EQ(m.text(2), "Z");
    // Taking the bells also resets their count, so each ring is reported once.
    EXPECT_EQ(m.take_bells(), 2);
    EXPECT_EQ(m.take_bells(), 0);
}

TEST(TuiScreen, EightiethColumnMovesOnAndTheWindowScrollsItsTextOnly) {
    ScreenModel m;
    m.fill_box(0, 17, 639, 337, 1);  // the echo area, blue
    m.set_window(3, 20);
    m.set_colour(4);
    m.move_cursor(3, 1);
    put(m, "top");
    // Empties the list of changed lines, so that what is taken later comes from the long write
    // alone.
    m.take_dirty();
    m.move_cursor(20, 1);
    put(m, std::string(80, 'x'));  // the 80th column ends the window's last line
    EXPECT_EQ(m.text(3), "");
    EXPECT_EQ(m.text(19), std::string(80, 'x'));
    EXPECT_EQ(m.cell(19, 1).colour, 4);
    EXPECT_EQ(m.text(20), "");
    // The line freed by the scroll goes back to colour 7 and does not take the colour 4 that is
    // set for writing.
    EXPECT_EQ(m.cell(20, 1).colour, 7);
    EXPECT_EQ(m.cell(20, 1).background, 1);  // the graphics plane stays
    EXPECT_EQ(m.cell(2, 1).background, 1);
    std::vector<int> dirty = m.take_dirty();
    EXPECT_EQ(dirty.front(), 3);
    EXPECT_EQ(dirty.back(), 20);
    EXPECT_EQ(dirty.size(), 18u);
    int line, column;
    m.cursor(line, column);
    EXPECT_EQ(line, 20);
    EXPECT_EQ(column, 1);
}

TEST(TuiScreen, BoxColoursTheCellsWhoseCentresItCovers) {
    ScreenModel m;
    EXPECT_FALSE(m.has_boxes());
    m.fill_box(4, 348, 227, 372, 2);  // the status box
    EXPECT_TRUE(m.has_boxes());
    EXPECT_EQ(m.cell(23, 1).background, 2);
    EXPECT_EQ(m.cell(23, 28).background, 2);
    EXPECT_EQ(m.cell(23, 29).background, 0);
    EXPECT_EQ(m.cell(22, 1).background, 0);
    EXPECT_EQ(m.cell(24, 1).background, 0);
    // Unlike a scroll, a clear takes the boxes away together with the text.
    m.clear();
    EXPECT_FALSE(m.has_boxes());
    EXPECT_EQ(m.cell(23, 1).background, 0);
}

TEST(TuiScreen, KeyBoxesShowTheLabelsInTheirEmptyCells) {
    ScreenModel m;
    m.move_cursor(25, 1);
    m.set_colour(0);
    put(m, std::string(35, ' ') + "MAINTENANCE" + std::string(33, ' '));
    EXPECT_EQ(m.text(25), std::string(35, ' ') + "MAINTENANCE");  // no boxes, no labels
    const int boxes[5][2] = {{0, 105}, {135, 240}, {270, 375}, {405, 510}, {540, 639}};
    for (const auto& b : boxes) m.fill_box(b[0], 384, b[1], 399, 6);
    auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
    // Each box covers 13 cells and its label stands in the middle: the 10 characters of F1 CUT OFF
    // start at column 2 of 1 to 13, the 7 of F5 ECHO at column 71 of 68 to 80. The third box holds
    // written text, which is shown instead of a label.
    EXPECT_EQ(m.text(25), " F1 CUT OFF" + blanks(7) + "F2 RESTART" + blanks(7) + "MAINTENANCE" +
                              blanks(6) + "F4 TERMINAL" + blanks(7) + "F5 ECHO");
    // Painting the same area again changes the background only; the label has to survive it.
    m.fill_box(540, 384, 639, 399, 4);  // the echo filter off
    EXPECT_EQ(glyph_texts(m, 25, 71, 7),
              (std::vector<std::string>{"F", "5", " ", "E", "C", "H", "O"}));
    EXPECT_EQ(m.glyphs(25)[71].colour, 0);
    EXPECT_EQ(m.glyphs(25)[71].background, 4);
}

// ---------------------------------------------------------------- the station's screen
// A console that is nothing but the terminal console's picture.
class ModelConsole : public platform::Console {
  public:
    void clear_screen() override { model.clear(); }
    void write(const char* bytes, std::size_t n) override { model.write(bytes, n); }
    void set_colour(int colour) override { model.set_colour(colour); }
    void set_window(int top, int bottom) override { model.set_window(top, bottom); }
    void move_cursor(int line, int column) override { model.move_cursor(line, column); }
    void cursor(int& line, int& column) override { model.cursor(line, column); }
    void fill_box(int x0, int y0, int x1, int y1, int colour) override {
        model.fill_box(x0, y0, x1, y1, colour);
    }
    void show_key_line(bool) override {}
    void show_cursor(bool) override {}
    bool key_waiting() override { return !keys.empty(); }
    // Taking from an empty queue is undefined, so key_waiting() must have answered true first.
    int read_key() override {
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    // The caller's array is left untouched, so nothing may count on it being filled.
    void read_key_table(std::uint8_t[platform::kKeyTableSize]) override {}
    void write_key_table(const std::uint8_t[platform::kKeyTableSize]) override {}
    ScreenModel model;
    std::deque<int> keys;
};

class TuiStationScreen : public ::testing::Test {
  protected:
    TestPlatform tp;
    ModelConsole con;
    void SetUp() override {
        // The station's state is global, so it is reset before the test's own setting goes in. The
        // console must be in the door before the install, and the install must come before
        // setup_console(), which draws through it.
        reset_config_state();
        reset_console_state();
        station_settings.def[1] = "JA1ZRV ZORVIK BBS";
        tp.door.console = &con;
        tp.install();
        setup_console();
    }
    void TearDown() override {
        reset_config_state();
        reset_console_state();
    }
    int background(int line, int column) const { return con.model.cell(line, column).background; }
};

TEST_F(TuiStationScreen, SetUpDrawsTheLaidOutScreen) {
    const ScreenModel& m = con.model;
    EXPECT_EQ(m.text(1),
              "  JA1ZRV ZORVIK BBS MULTI PORT RADIO BULLITEN BOARD SYSTEM <ZOR-VIK> Ver10.00");
    // Column 3 is the first letter of the name set in def[1], after two blanks.
    EXPECT_EQ(m.cell(1, 3).colour, 0);
    struct Region {
        int line, column, colour;
    };
    const Region regions[] = {
        {1, 1, 3},   {1, 80, 3},  {2, 1, 1},   {20, 80, 1}, {21, 1, 1},  {22, 40, 7}, {23, 1, 2},
        {23, 28, 2}, {23, 29, 7}, {24, 1, 7},  {25, 1, 6},  {25, 13, 6}, {25, 14, 0}, {25, 18, 6},
        {25, 35, 6}, {25, 47, 6}, {25, 52, 6}, {25, 68, 6}, {25, 80, 6},
    };
    for (const Region& r : regions)
        EXPECT_EQ(background(r.line, r.column), r.colour) << r.line << "," << r.column;
    // Only the first 22 characters are compared, so the rest of the line may hold anything.
    EXPECT_EQ(m.text(23).substr(0, 22), "      RBBS STANDING BY");
    EXPECT_EQ(m.text(22),
              std::string(30, ' ') + "------- 10 PREVIOUS STATIONS CONNECTED TO -------");
    EXPECT_NE(m.text(25).find("F1 CUT OFF"), std::string::npos);
    EXPECT_NE(m.text(25).find("MAINTENANCE"), std::string::npos);
}

TEST_F(TuiStationScreen, FifthKeyBoxTurnsRedWhileTheEchoFilterIsOffAndEchoKeepsScrolling) {
    // Starts with the filter on, so the first F5 turns it off and the second turns it on again.
    traffic.echo_filter = 1;
    con.keys.push_back(platform::kKeyF5);
    sysop_key();
    EXPECT_EQ(background(25, 68), 4);
    EXPECT_EQ(background(25, 80), 4);
    // Column 64 is the last cell of the fourth box, which must keep its colour.
    EXPECT_EQ(background(25, 64), 6);
    con.keys.push_back(platform::kKeyF5);
    sysop_key();
    EXPECT_EQ(background(25, 68), 6);
    for (int i = 0; i < 30; ++i) console_print("\033[33m日本語の行\033[m\n");
    EXPECT_EQ(con.model.text(19), u8(u8"日本語の行"));
    EXPECT_EQ(con.model.cell(19, 1).colour, 6);
    EXPECT_EQ(background(19, 1), 1);
    EXPECT_EQ(con.model.text(23).substr(0, 22), "      RBBS STANDING BY");
}

// ---------------------------------------------------------------- keys
TEST(TuiKeys, OnlyTheFunctionKeysAndEscAct) {
    struct Case {
        int terminal_key;
        int station_code;
    };
    // A station code of 0 means that the key is dropped. Enter is tried as CR, as LF and as the
    // key code of curses, since it can arrive in each of these forms.
    const Case cases[] = {
        {KEY_F(1), platform::kKeyF1},
        {KEY_F(2), platform::kKeyF2},
        {KEY_F(3), platform::kKeyF3},
        {KEY_F(4), platform::kKeyF4},
        {KEY_F(5), platform::kKeyF5},
        {27, platform::kKeyEsc},
        {'\r', 0},
        {'\n', 0},
        {KEY_ENTER, 0},
        {KEY_F(6), 0},
        {0x04, 0},
        {0x05, 0},
        {'a', 0},
        {KEY_UP, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::tui::station_key(c.terminal_key), c.station_code) << c.terminal_key;
}

// ---------------------------------------------------------------- on a pseudo-terminal
// Waits for the far side are bounded: this many rounds of 10 ms at most.
constexpr int kTries = 500;

// The far side of a pseudo-terminal: what the console paints is collected by a thread
// (so the console never blocks on a full buffer), keys are typed into it.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The far side can be opened only after grantpt and unlockpt. A failure here leaves both
        // streams null, which ready() reports.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        // A new pseudo-terminal has no size yet, so it gets one before the console can ask for it.
        resize(80, 25);
        int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        out = ::fdopen(slave, "w");
        in = ::fdopen(::dup(slave), "r");
        // Started last, in the constructor's body, when the mutex and the string that the thread
        // uses exist, although they are declared after it.
        reader_ = std::thread([this] { collect(); });
    }
    ~PseudoTerminal() {
        // The thread is stopped and joined before the descriptor it polls is closed. It notices
        // the flag within one poll of 20 ms.
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (out) std::fclose(out);
        if (in) std::fclose(in);
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return out && in; }
    // A failed ASSERT leaves only this function; the calling test records the failure and goes on.
    void type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void resize(int columns, int lines) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(lines);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    // True once text arrived after what was seen before (waits at most a few seconds);
    // meanwhile the console may be asked to go on.
    bool shows(const std::string& text, const std::function<void()>& meanwhile = {}) {
        for (int tries = 0; tries < kTries; ++tries) {
            // Runs before the lock is taken, so the thread can go on collecting while the console
            // paints.
            if (meanwhile) meanwhile();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The search starts behind the last match, so a text painted earlier does not
                // count again. A text that arrives in several reads is still found, as they all
                // end up in one string.
                std::size_t at = seen_.find(text, checked_);
                if (at != std::string::npos) {
                    checked_ = at + text.size();
                    return true;
                }
            }
            ::poll(nullptr, 0, 10);
        }
        return false;
    }
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;

  private:
    void collect() {
        char buf[4096];
        while (!stop_) {
            // The timeout lets the loop look at stop_ even when nothing is painted.
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.append(buf, static_cast<std::size_t>(n));
        }
    }
    int master_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    // Guards seen_, which the thread extends and shows() searches; checked_ is used by shows()
    // alone.
    std::mutex mutex_;
    std::string seen_;
    std::size_t checked_ = 0;
};

// The keys the console lets through once what was typed has arrived.
std::vector<int> keys_after(platform::Console& con, std::size_t expected) {
    std::vector<int> keys;
    // With none expected this loop is skipped, and only the 50 ms below watch for stray keys.
    for (int tries = 0; tries < kTries && keys.size() < expected; ++tries) {
        while (con.key_waiting()) keys.push_back(con.read_key());
        ::poll(nullptr, 0, 10);
    }
    // Anything more that arrives is a key that should not have acted.
    for (int i = 0; i < 5; ++i) {
        ::poll(nullptr, 0, 10);
        while (con.key_waiting()) keys.push_back(con.read_key());
    }
    return keys;
}

TEST(TuiTerminal, PaintsTakesTheKeysFollowsResizesAndGivesTheTerminalBack) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    const char* old_term = std::getenv("TERM");
    // A copy, because setenv may overwrite what getenv pointed to; afterwards old_term only tells
    // whether TERM was set.
    std::string saved_term = old_term ? old_term : "";
    ::setenv("TERM", "xterm", 1);
    std::string error;
    std::unique_ptr<platform::Console> con = platform::make_tui_console(pty.out, pty.in, error);
    ASSERT_TRUE(con) << error;

    con->write("\x93\xfa\x96\x7b\x8c\xea", 6);  // 日本語
    EXPECT_TRUE(pty.shows(u8(u8"日本語")));

    pty.type("\033OP\rx\n\033[15~");  // F1, Enter, x, LF, F5 as xterm sends them
    EXPECT_EQ(keys_after(*con, 2), (std::vector<int>{platform::kKeyF1, platform::kKeyF5}));
    // A lone ESC is also how the sequences of the function keys begin, so it can count as a key
    // only once nothing has followed it.
    pty.type("\033");
    EXPECT_EQ(keys_after(*con, 1), (std::vector<int>{platform::kKeyEsc}));
    pty.type("\033x");  // Alt-x is no ESC
    EXPECT_EQ(keys_after(*con, 0), (std::vector<int>{}));

    auto poll_keys = [&] { con->key_waiting(); };  // where the console notices a resize
    pty.resize(60, 20);
    // The resize sends this process no signal, as the pseudo-terminal is not its controlling
    // terminal, so the test raises it itself.
    std::raise(SIGWINCH);
    EXPECT_TRUE(pty.shows("zorvik needs 80 x 25 (this terminal: 60 x 20)", poll_keys));
    // Nothing is written again after this, so the text can return only from the picture the
    // console kept while the terminal was too small.
    pty.resize(80, 25);
    std::raise(SIGWINCH);
    EXPECT_TRUE(pty.shows(u8(u8"日本語"), poll_keys));

    con->restore();  // a screen without boxes leaves its text in the terminal
    // This sequence leaves the alternate screen of xterm. The text has to come after it, or it
    // would vanish together with that screen.
    EXPECT_TRUE(pty.shows("\033[?1049l"));
    EXPECT_TRUE(pty.shows(u8(u8"日本語")));
    con->write("!", 1);  // a failed chain: the station goes on and takes the terminal back
    EXPECT_TRUE(pty.shows("\033[?1049h"));
    // The console ends while its streams are still open and TERM still names the terminal it was
    // made for.
    con.reset();
    if (old_term)
        ::setenv("TERM", saved_term.c_str(), 1);
    else
        ::unsetenv("TERM");
}

TEST(TuiTerminal, NoTerminalNoConsole) {
    // A regular file is an open stream but no terminal, so the maker has to answer with null and a
    // reason.
    std::FILE* file = std::tmpfile();
    std::string error;
    EXPECT_FALSE(platform::make_tui_console(file, file, error));
    EXPECT_FALSE(error.empty());
    std::fclose(file);
}

}  // namespace
}  // namespace zorvik::test

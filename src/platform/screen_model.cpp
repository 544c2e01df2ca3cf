// The picture of the screen, and the console that keeps one beside the console it shows.
#include "platform/screen_model.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

bool is_half_width_kana(unsigned char b) {
    return b >= 0xA1 && b <= 0xDF;
}

// A half-width katakana is looked up with lead 0. The converter is opened per call, and a screen is
// repainted from the same few hundred characters over and over.
const std::string& character_utf8(unsigned char lead, unsigned char trail) {
    // The cache is never emptied, and an unordered_map keeps its elements in place when it grows,
    // so a returned reference stays good while later characters are added.
    static std::unordered_map<unsigned, std::string> converted;
    // Lead 0x82 with trail 0xA0 gives key 0x82A0. A single byte has lead 0 and so a key below
    // 0x100, which no pair with a real lead can share.
    unsigned key = lead << 8 | trail;
    auto found = converted.find(key);
    if (found != converted.end()) return found->second;
    char sjis[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    std::string_view bytes = lead ? std::string_view(sjis, 2) : std::string_view(sjis + 1, 1);
    return converted.emplace(key, cp932_to_utf8(bytes)).first->second;
}

// The station labels only the third key box (MAINTENANCE, F3's shutdown); the terminal
// names the other keys in the empty cells of their boxes, which lie on line 25 at these
// columns (the cells whose centres the station's boxes cover).
struct KeyLabel {
    int first_column, last_column;
    const char* text;
};
constexpr KeyLabel kKeyLabels[] = {
    {1, 13, "F1 CUT OFF"},
    {18, 30, "F2 RESTART"},
    {52, 64, "F4 TERMINAL"},
    {68, 80, "F5 ECHO"},
};
constexpr int kKeyLine = 25;
constexpr int kBlack = 0, kRed = 4, kYellow = 6;

// The label character for an empty cell of line 25, or 0.
char key_label_at(int column, int background) {
    // A label shows only where a yellow or red box lies under the cell, so none appears before the
    // boxes are drawn or after clear().
    if (background != kYellow && background != kRed) return 0;
    for (const KeyLabel& label : kKeyLabels) {
        if (column < label.first_column || column > label.last_column) continue;
        int width = label.last_column - label.first_column + 1;
        int length = static_cast<int>(std::char_traits<char>::length(label.text));
        // Centres the text, rounding left: "F5 ECHO" has 7 characters in 13 columns, so (13 - 7) /
        // 2 = 3 cells stay empty and the F lands in column 71.
        int at = column - label.first_column - (width - length) / 2;
        return at >= 0 && at < length ? label.text[at] : 0;
    }
    return 0;
}

}  // namespace

ScreenModel::ScreenModel() {
    clear();
}

// Text and boxes both go, but the current colour, the text window and the count of bells carry
// over.
void ScreenModel::clear() {
    for (auto& row : cells_)
        for (Cell& c : row) c = Cell{};
    line_ = column_ = 1;
    lead_pending_ = false;
    boxes_drawn_ = false;
    mark_all_dirty();
}

void ScreenModel::write(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(static_cast<unsigned char>(bytes[i]));
}

void ScreenModel::put(unsigned char b) {
    // The flag outlives a call of write(), so a character whose two bytes arrive in separate
    // writes is still joined. A byte that is no trail falls through and is handled as if it came
    // fresh.
    if (lead_pending_) {
        lead_pending_ = false;
        if (sjis_trail_byte(b)) {
            place(b, Part::trail);
            return;
        }
        // Not the second half of anything: the lead stands alone and shows blank.
    }
    switch (b) {
        case '\a':
            ++bells_;
            return;
        case '\r':
            column_ = 1;
            return;
        case '\n':
            new_line();
            return;
        case '\t':
            // Stops are at columns 9, 17 and so on: column 8 goes to 9, column 9 to 17, and from
            // 73 on the cursor stops at 80. The cells passed over keep their text.
            column_ = std::min(kScreenColumns, (column_ - 1) / 8 * 8 + 9);
            return;
        case '\b':
            if (column_ > 1) --column_;
            return;
        default:
            break;
    }
    if (b < 0x20 || b == 0x7F) return;  // nothing to show, and nothing for a terminal
    if (sjis_lead_byte(b)) {
        // A lead in column 80 would leave its trail on the next line, so the pair moves down whole
        // and column 80 keeps what it held.
        if (column_ == kScreenColumns) new_line();
        lead_pending_ = true;
        place(b, Part::lead);
        return;
    }
    place(b, Part::single);
}

void ScreenModel::place(unsigned char b, Part part) {
    // The background is left alone, so text written over a box keeps the box's colour. The indexes
    // need no check because every cursor move keeps line_ and column_ within the screen.
    Cell& cell = cells_[line_ - 1][column_ - 1];
    cell.byte = b;
    cell.colour = colour_;
    cell.part = part;
    dirty_[line_ - 1] = true;
    if (++column_ > kScreenColumns) new_line();
}

void ScreenModel::new_line() {
    column_ = 1;
    if (line_ == bottom_)
        scroll();
    else if (line_ < kScreenLines)
        ++line_;
}

void ScreenModel::scroll() {
    for (int l = top_; l <= bottom_; ++l) {
        for (int c = 0; c < kScreenColumns; ++c) {
            Cell& to = cells_[l - 1][c];
            // cells_[l] is the line below l, since l counts from 1. Going from the top down reads
            // each line before it is overwritten; the bottom line gets blanks in the default
            // colour.
            Cell from = l < bottom_ ? cells_[l][c] : Cell{};
            // Copied member by member because assigning the whole cell would carry the box's
            // background along with the text.
            to.byte = from.byte;
            to.colour = from.colour;
            to.part = from.part;
        }
        dirty_[l - 1] = true;
    }
}

void ScreenModel::set_window(int top, int bottom) {
    top_ = std::clamp(top, 1, kScreenLines);
    // The lower limit is the top already clamped, so the window always has at least one line: 10
    // and 5 give 10 to 10. The cursor stays where it is.
    bottom_ = std::clamp(bottom, top_, kScreenLines);
}

// Positions count from the corner of the screen, not of the window. A pending lead is dropped, so
// the next byte cannot be taken as its trail at the new place.
void ScreenModel::move_cursor(int line, int column) {
    line_ = std::clamp(line, 1, kScreenLines);
    column_ = std::clamp(column, 1, kScreenColumns);
    lead_pending_ = false;
}

void ScreenModel::cursor(int& line, int& column) const {
    line = line_;
    column = column_;
}

void ScreenModel::fill_box(int x0, int y0, int x1, int y1, int colour) {
    boxes_drawn_ = true;
    for (int l = 0; l < kScreenLines; ++l)
        for (int c = 0; c < kScreenColumns; ++c) {
            // Box corners are in pixels, with cells 8 wide and 16 high, and a cell takes the
            // colour when its centre lies inside or on the edge. From x 0 to 103 that is columns 1
            // to 13, the last centre being 100.
            int x = c * 8 + 4, y = l * 16 + 8;
            if (x < x0 || x > x1 || y < y0 || y > y1) continue;
            cells_[l][c].background = colour;
            dirty_[l] = true;
        }
}

// Taking the lines also resets their marks, so two callers would each see only part of the
// changes.
std::vector<int> ScreenModel::take_dirty() {
    std::vector<int> lines;
    for (int l = 0; l < kScreenLines; ++l)
        if (dirty_[l]) {
            lines.push_back(l + 1);
            dirty_[l] = false;
        }
    return lines;
}

void ScreenModel::mark_all_dirty() {
    for (bool& d : dirty_) d = true;
}

int ScreenModel::take_bells() {
    int n = bells_;
    bells_ = 0;
    return n;
}

// The character that starts at a cell, and how many cells it covers.
std::string ScreenModel::glyph_text(int line, int column, int& width) const {
    const Cell& c = cell(line, column);
    width = 1;
    // A lead counts as whole only with a trail right after it; overwriting either cell leaves the
    // other as a one-column blank.
    if (c.part == Part::lead && column < kScreenColumns &&
        cell(line, column + 1).part == Part::trail) {
        width = 2;
        return character_utf8(c.byte, cell(line, column + 1).byte);
    }
    if (c.part != Part::single) return " ";  // half of a character written over
    if (c.byte >= 0x20 && c.byte < 0x7F) return std::string(1, static_cast<char>(c.byte));
    if (is_half_width_kana(c.byte)) return character_utf8(0, c.byte);
    return " ";
}

std::vector<ScreenModel::Glyph> ScreenModel::glyphs(int line) const {
    std::vector<Glyph> out;
    out.reserve(kScreenColumns);  // one allocation for the line, however it is filled
    for (int column = 1; column <= kScreenColumns;) {
        const Cell& c = cell(line, column);
        Glyph g;
        g.column = column;
        g.colour = c.colour;
        g.background = c.background;
        g.utf8 = glyph_text(line, column, g.width);
        if (line == kKeyLine && g.utf8 == " ") {
            if (char label = key_label_at(column, c.background)) {
                g.utf8 = std::string(1, label);
                g.colour = kBlack;
            }
        }
        column += g.width;
        out.push_back(std::move(g));
    }
    return out;
}

std::string ScreenModel::text(int line) const {
    std::string out;
    for (const Glyph& g : glyphs(line)) out += g.utf8;
    std::size_t end = out.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

// ---------------------------------------------------------------- the watched console

WatchedConsole::WatchedConsole(std::unique_ptr<Console> shown) : shown_(std::move(shown)) {}

// The new console gets only the calls made from now on; the picture so far is not replayed to it,
// and queued keys stay queued.
void WatchedConsole::show(std::unique_ptr<Console> shown) {
    shown_.reset();
    shown_ = std::move(shown);
}

Console& WatchedConsole::shown() {
    return shown_ ? *shown_ : silent_console();
}

bool WatchedConsole::push_key(int key) {
    // A full queue refuses the new key and keeps the older ones.
    if (keys_.size() >= kKeysKept) return false;
    keys_.push_back(key);
    return true;
}

void WatchedConsole::clear_screen() {
    model_.clear();
    ++revision_;
    shown().clear_screen();
}

void WatchedConsole::write(const char* bytes, std::size_t n) {
    model_.write(bytes, n);
    ++revision_;
    shown().write(bytes, n);
}

// Neither the colour nor the window changes a cell by itself, so the revision waits for the write
// that uses them.
void WatchedConsole::set_colour(int colour) {
    model_.set_colour(colour);
    shown().set_colour(colour);
}

void WatchedConsole::set_window(int top, int bottom) {
    model_.set_window(top, bottom);
    shown().set_window(top, bottom);
}

void WatchedConsole::move_cursor(int line, int column) {
    model_.move_cursor(line, column);
    // Counted although no line becomes dirty, so a watcher can follow the cursor too.
    ++revision_;
    shown().move_cursor(line, column);
}

void WatchedConsole::fill_box(int x0, int y0, int x1, int y1, int colour) {
    model_.fill_box(x0, y0, x1, y1, colour);
    ++revision_;
    shown().fill_box(x0, y0, x1, y1, colour);
}

// The sysop at the terminal goes first; a key from beside waits its turn behind it.
bool WatchedConsole::key_waiting() {
    return shown().key_waiting() || !keys_.empty();
}

int WatchedConsole::read_key() {
    // The queue is read only when the shown console has nothing waiting, so its read_key() is not
    // called without a key. With both empty the result is 0 at once.
    if (shown().key_waiting()) return shown().read_key();
    if (keys_.empty()) return 0;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace zorvik::platform

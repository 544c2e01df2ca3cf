// The terminal console's picture of the station's screen: the 80 x 25 cells with their
// Shift-JIS bytes, text colours and the colour of the graphics box under each, the text
// windows and the cursor. The terminal is painted from this picture alone, so a resize or
// a terminal taken back after a failed chain is repainted whole. Only the terminal
// console and its tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace zorvik::platform::tui {

class ScreenModel {
  public:
    // Which half of a double-byte character a cell holds.
    enum class Part : std::uint8_t { single, lead, trail };
    struct Cell {
        unsigned char byte = ' ';
        int colour = 7;      // text colour value (0-7, +8 reverse, +16 blink)
        int background = 0;  // colour of the graphics box under the cell
        Part part = Part::single;
    };
    // One thing to paint: a character (UTF-8) one or two cells wide at a column.
    struct Glyph {
        std::string utf8;
        int column = 1;
        int width = 1;
        int colour = 7;
        int background = 0;
    };

    ScreenModel();

    // The Console operations. write() counts the bells instead of ringing them.
    void clear();
    void write(const char* bytes, std::size_t n);
    void set_colour(int colour) { colour_ = colour; }
    void set_window(int top, int bottom);
    void move_cursor(int line, int column);
    void cursor(int& line, int& column) const;
    void fill_box(int x0, int y0, int x1, int y1, int colour);

    const Cell& cell(int line, int column) const { return cells_[line - 1][column - 1]; }
    // Lines changed since the last take_dirty(); every line after clear().
    std::vector<int> take_dirty();
    void mark_all_dirty();
    int take_bells();
    // False once the screen was cleared and until a box is drawn: plain text only, as
    // before the station draws its screen and after it ends.
    bool has_boxes() const { return boxes_drawn_; }

    // Line (1-25) as the terminal shows it: each double-byte character one glyph two
    // cells wide, a half left over from an overwritten character blank, and the labels
    // of the sysop's keys in the empty cells of the key boxes.
    std::vector<Glyph> glyphs(int line) const;
    // The glyphs of a line joined, trailing blanks dropped.
    std::string text(int line) const;

  private:
    void put(unsigned char b);
    void place(unsigned char b, Part part);
    void new_line();
    void scroll();
    std::string glyph_text(int line, int column, int& width) const;
    Cell cells_[kScreenLines][kScreenColumns];
    bool dirty_[kScreenLines] = {};
    bool lead_pending_ = false;
    bool boxes_drawn_ = false;
    int bells_ = 0;
    int colour_ = 7;
    int top_ = 1, bottom_ = kScreenLines;
    int line_ = 1, column_ = 1;
};

// The key the sysop pressed, from what the terminal reported (ncurses key codes): the
// station's code for F1 to F5 and a lone ESC, 0 for every other key.
int station_key(int terminal_key);

}  // namespace zorvik::platform::tui

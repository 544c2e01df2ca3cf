// The picture of the station's screen that the terminal console paints and the web
// console shows: the 80 x 25 cells with their Shift-JIS bytes, text colours and the
// colour of the graphics box under each, the text windows and the cursor. It behaves as
// the station's own console did: writing the 80th column moves the cursor on to the next
// line, a double-byte character never splits over two lines, a window scrolls its text
// while the boxes (a graphics plane under the text) stay where they were drawn.
//
// WatchedConsole shows the station's console calls on another console and keeps a
// picture of them, and takes keys pushed from beside the station (the web console's
// buttons) on the same path as the sysop's own keys. Host-side code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.hpp"

namespace zorvik::platform {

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

class WatchedConsole : public Console {
  public:
    // Without a console to show, the station's calls only reach the picture.
    explicit WatchedConsole(std::unique_ptr<Console> shown);
    // Shows the station's screen on another console from now on (the old one goes first).
    void show(std::unique_ptr<Console> shown);

    const ScreenModel& model() const { return model_; }
    // Counts every change to the picture, so a watcher knows when to look again.
    std::uint64_t revision() const { return revision_; }
    // A key the station reads with key_waiting/read_key after the shown console's own.
    // Returns false when the queue is full.
    bool push_key(int key);
    Console& shown();

    void clear_screen() override;
    void write(const char* bytes, std::size_t n) override;
    void set_colour(int colour) override;
    void set_window(int top, int bottom) override;
    void move_cursor(int line, int column) override;
    void cursor(int& line, int& column) override { model_.cursor(line, column); }
    void fill_box(int x0, int y0, int x1, int y1, int colour) override;
    void show_key_line(bool on) override { shown().show_key_line(on); }
    void show_cursor(bool on) override { shown().show_cursor(on); }
    bool key_waiting() override;
    int read_key() override;
    void read_key_table(std::uint8_t table[kKeyTableSize]) override {
        shown().read_key_table(table);
    }
    void write_key_table(const std::uint8_t table[kKeyTableSize]) override {
        shown().write_key_table(table);
    }
    void restore() override { shown().restore(); }
    void flush() override { shown().flush(); }
    int wait_descriptor() const override { return shown_ ? shown_->wait_descriptor() : -1; }

  private:
    static constexpr std::size_t kKeysKept = 16;
    std::unique_ptr<Console> shown_;
    ScreenModel model_;
    std::deque<int> keys_;
    std::uint64_t revision_ = 0;
};

}  // namespace zorvik::platform

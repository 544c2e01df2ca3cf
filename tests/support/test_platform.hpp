// Test doubles of the platform door: a virtual clock with its idle call, in-memory serial
// channels, a capture console, files under a temporary station directory with fault
// injection, and a chainer that ends the run. TestPlatform installs them all.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/screen_model.hpp"
#include "support/disk_journal.hpp"

namespace zorvik::test {

// Thrown by the test chainer to end a station run: a chain that succeeded, or an exit.
struct RunEnded {
    bool exited = false;  // exit_program was called
    int status = 0;       // its status
    std::string program;  // the chained program, when not exited
};

// Virtual time. Calendar and monotonic seconds advance together; the calendar time can be
// set to any date. Time is kept in milliseconds so the idle quantum can be small.
// It starts at 2025-04-01 09:00:00 with the monotonic count at 0; local time is the
// calendar seconds read as UTC, so tests do not depend on the host's time zone.
class VirtualClock : public platform::Clock {
  public:
    VirtualClock();
    std::int64_t calendar_seconds() override;
    std::int64_t monotonic_seconds() override;
    platform::CalendarTime local_time() override;
    // Sets the calendar (local) time; the monotonic count is not changed.
    void set(int year, int month, int day, int hour, int minute, int second);
    void advance_ms(std::int64_t ms);
    void advance(std::int64_t seconds) { advance_ms(seconds * 1000); }
    std::int64_t now_ms() const { return mono_ms_; }
    std::int64_t monotonic_ms() override { return mono_ms_; }

  private:
    std::int64_t calendar_base_ = 0;  // calendar seconds at mono_ms_ == start
    std::int64_t calendar_start_ms_ = 0;
    std::int64_t mono_ms_ = 0;
};

// Every idle call advances the virtual clock, pumps the installed channels (as the host's
// idle call does) and then runs the hooks, so test doubles (a scripted TNC, a key pressed
// at a given time) can act. A hook may add hooks. A guard fails the test (throws RunEnded
// with status -1) after too many idle calls without progress, so a station that hangs
// ends the test instead of hanging it.
//
// The clock moves as the host's idle call waits: to the next thing due (a channel's or a
// service's next_due_ms(), at the latest the next whole second, as every station timer
// counts seconds), in whole quanta and at least one. Hooks see every quantum: while any
// is installed the clock steps one quantum per call, unless the test says its hooks
// need no call of their own (hooks_keep_pace false: they act on what the station did or
// at due times only).
class TestIdler : public platform::Idler {
  public:
    explicit TestIdler(VirtualClock& clock) : clock_(clock) {}
    void idle() override;
    std::int64_t quantum_ms = 10;
    std::int64_t max_idle_calls = 50'000'000;
    std::int64_t idle_calls = 0;
    std::vector<std::function<void()>> hooks;
    bool hooks_keep_pace = true;

  private:
    std::int64_t step_ms() const;
    VirtualClock& clock_;
};

// A serial channel played by the test byte by byte: the test feeds what the TNC sends and
// reads what the station sent.
class QueueChannel : public platform::Channel {
  public:
    void initialise(std::uint16_t mode_word) override;
    bool receive_available() override;
    std::uint8_t read() override;
    void send(std::uint8_t byte) override;
    bool transmit_busy() override { return false; }
    bool carrier() override { return carrier_; }

    void feed(const std::string& bytes);  // bytes the TNC sends to the station
    std::string take_sent();              // everything the station sent since the last take
    const std::string& sent() const { return sent_; }
    void set_carrier(bool on) { carrier_ = on; }
    bool initialised = false;
    std::uint16_t mode_word = 0;
    std::deque<std::uint8_t> incoming;
    // Called after each byte the station sends (a test can answer a command here).
    std::function<void(QueueChannel&, std::uint8_t)> on_send;

  private:
    std::string sent_;
    std::size_t taken_ = 0;
    bool carrier_ = false;
};

// A console that passes everything to another one: the base of test consoles that watch
// or copy what the station draws, each overriding only what it adds.
class ForwardingConsole : public platform::Console {
  public:
    explicit ForwardingConsole(platform::Console& inner) : inner_(inner) {}
    void clear_screen() override { inner_.clear_screen(); }
    void write(const char* bytes, std::size_t n) override { inner_.write(bytes, n); }
    void set_colour(int colour) override { inner_.set_colour(colour); }
    void set_window(int top, int bottom) override { inner_.set_window(top, bottom); }
    void move_cursor(int line, int column) override { inner_.move_cursor(line, column); }
    void cursor(int& line, int& column) override { inner_.cursor(line, column); }
    void fill_box(int x0, int y0, int x1, int y1, int colour) override {
        inner_.fill_box(x0, y0, x1, y1, colour);
    }
    void show_key_line(bool shown) override { inner_.show_key_line(shown); }
    void show_cursor(bool shown) override { inner_.show_cursor(shown); }
    bool key_waiting() override { return inner_.key_waiting(); }
    int read_key() override { return inner_.read_key(); }
    void read_key_table(std::uint8_t table[platform::kKeyTableSize]) override {
        inner_.read_key_table(table);
    }
    void write_key_table(const std::uint8_t table[platform::kKeyTableSize]) override {
        inner_.write_key_table(table);
    }
    void restore() override { inner_.restore(); }
    void flush() override { inner_.flush(); }

  protected:
    platform::Console& inner_;
};

// The 80 x 25 screen with each cell's byte and colours, the text windows, the cursor,
// the boxes drawn, and the keys the test queues for the sysop. As on the PC-98 screen,
// writing the 80th column moves the cursor on to the next line at once, a Shift-JIS
// character never splits over two lines, a TAB moves to the next tab stop of 8, and a
// window scrolls its text while the boxes (a graphics plane) stay. A box sets the
// background of every cell whose centre pixel it covers.
class CaptureConsole : public platform::Console {
  public:
    struct Cell {
        char byte = ' ';
        int colour = 7;      // text colour value (0-7, +8 reverse, +16 blink)
        int background = 0;  // colour of the graphics box under the cell
    };
    struct Box {
        int x0, y0, x1, y1, colour;
    };

    CaptureConsole();
    void clear_screen() override;
    void write(const char* bytes, std::size_t n) override;
    void set_colour(int colour) override {
        colour_ = colour;
        screen_.set_colour(colour);
    }
    void set_window(int top, int bottom) override;
    void move_cursor(int line, int column) override;
    void cursor(int& line, int& column) override;
    void fill_box(int x0, int y0, int x1, int y1, int colour) override;
    void show_key_line(bool shown) override { key_line_shown = shown; }
    void show_cursor(bool shown) override { cursor_shown = shown; }
    bool key_waiting() override { return !keys.empty(); }
    int read_key() override;
    void read_key_table(std::uint8_t table[platform::kKeyTableSize]) override;
    void write_key_table(const std::uint8_t table[platform::kKeyTableSize]) override;

    // The bytes of line (1-25) from column (1-80), n cells (trailing blanks kept).
    std::string text_at(int line, int column, int n) const;
    std::string line(int l) const { return text_at(l, 1, 80); }
    Cell cell(int line, int column) const {
        const platform::ScreenModel::Cell& c = screen_.cell(line, column);
        return {static_cast<char>(c.byte), c.colour, c.background};
    }
    int colour() const { return colour_; }
    int window_top() const { return top_; }
    int window_bottom() const { return bottom_; }

    std::string transcript;  // every byte written, in order
    std::vector<Box> boxes;
    int bells = 0;
    bool key_line_shown = true;
    bool cursor_shown = true;
    std::deque<int> keys;
    std::uint8_t key_table[platform::kKeyTableSize] = {};

  private:
    // The screen the sysop's terminal paints, so that what the tests read is what the
    // sysop sees.
    platform::ScreenModel screen_;
    int colour_ = 7;
    int top_ = 1, bottom_ = 25;
};

// The host file layer rooted at a fresh temporary station directory, with fault
// injection: the n-th open, seek, rename, close, sync or directory sync from now on (1 =
// the next one) fails. A failed close still closes the file, as one whose buffered bytes
// found no room does; a refused sync hands the data over all the same, as a disk that
// reports an I/O error may keep it or not.
class TestFiles : public platform::Files {
  public:
    TestFiles();
    ~TestFiles() override;
    platform::FileHandle open(const char* dos_path, const char* mode) override;
    std::size_t read(platform::FileHandle f, void* buf, std::size_t n) override;
    std::size_t write(platform::FileHandle f, const void* buf, std::size_t n) override;
    int seek(platform::FileHandle f, long offset, platform::Whence whence) override;
    long tell(platform::FileHandle f) override;
    int close(platform::FileHandle f) override;
    void close_all() override;
    int rename(const char* from_dos, const char* to_dos) override;
    int remove(const char* dos_path) override;
    bool exists(const char* dos_path) override;
    long file_size(const char* dos_path) override { return host_->file_size(dos_path); }
    int make_directory(const char* dos_path) override;
    // Positions as a seek does, so it fails where the n-th seek is to fail.
    long read_at(platform::FileHandle f, long offset, void* buf, std::size_t n) override;
    // Hand the data over to the host without waiting for its disk; a journal notes them.
    int sync(platform::FileHandle f) override;
    int sync_directory_of(const char* dos_path) override;
    // A refused sync reads "<path>: Input/output error", the path relative to the root
    // (the same in every run).
    const char* refusal() override { return refusal_.c_str(); }
    int truncate(platform::FileHandle f, long length) override;
    // The host's version with the file's contents in place of its change time, settled
    // at once: what a test changes within one tick of the file system's clock shows too.
    platform::FileVersion version(platform::FileHandle f) override;

    const std::string& root() const { return root_; }
    // From now on every change to the files and every sync goes into journal (nullptr:
    // none), for the power cuts of disk_journal.hpp; the files there are now its start.
    void keep_journal(DiskJournal* journal) {
        journal_ = journal;
        if (journal_) journal_->begin(root_);
    }
    // Host-side helpers for tests (host paths relative to the root, '/' separators).
    void write_file(const std::string& rel, const std::string& bytes);
    std::string read_file(const std::string& rel) const;
    bool has_file(const std::string& rel) const;
    // The host path a DOS path maps to (empty when it maps nowhere).
    std::string host_path(const char* dos_path) { return host_->host_path(dos_path); }
    void make_dir(const std::string& rel);
    // DOS drive letter X ("X:\...") is the directory rel under the root (made when missing).
    void map_drive(char letter, const std::string& rel);
    void fail_open_at(int n) { open_fail_ = n; }
    void fail_seek_at(int n) { seek_fail_ = n; }
    void fail_rename_at(int n) { rename_fail_ = n; }
    void fail_close_at(int n) { close_fail_ = n; }
    void fail_sync_at(int n) { sync_fail_ = n; }
    void fail_sync_directory_at(int n) { sync_directory_fail_ = n; }
    // After this many more bytes written, every write writes nothing (a full disk).
    void fill_disk_after(long bytes) { disk_left_ = bytes; }
    int open_files() const;

  private:
    std::string relative(const char* dos_path);
    std::string relative_host(const std::string& host) const;
    void note_write(platform::FileHandle f, const void* buf, std::size_t done);
    std::string root_;
    std::unique_ptr<platform::HostFiles> host_;
    int open_fail_ = 0, seek_fail_ = 0, rename_fail_ = 0, close_fail_ = 0;
    int sync_fail_ = 0, sync_directory_fail_ = 0;
    std::string refusal_;
    long disk_left_ = -1;
    DiskJournal* journal_ = nullptr;
    std::vector<bool> text_mode_;          // by handle, for the bytes a write puts on the disk
    std::vector<std::string> host_paths_;  // by handle
};

// Files that pass every call to other files: the base of test file layers that watch a
// few calls, each overriding only what it adds. read_at is left to its default, so every
// positioning passes this layer's seek().
class ForwardingFiles : public platform::Files {
  public:
    explicit ForwardingFiles(platform::Files& inner) : inner_(inner) {}
    platform::FileHandle open(const char* dos_path, const char* mode) override {
        return inner_.open(dos_path, mode);
    }
    std::size_t read(platform::FileHandle f, void* buf, std::size_t n) override {
        return inner_.read(f, buf, n);
    }
    std::size_t write(platform::FileHandle f, const void* buf, std::size_t n) override {
        return inner_.write(f, buf, n);
    }
    int seek(platform::FileHandle f, long offset, platform::Whence whence) override {
        return inner_.seek(f, offset, whence);
    }
    long tell(platform::FileHandle f) override { return inner_.tell(f); }
    int close(platform::FileHandle f) override { return inner_.close(f); }
    void close_all() override { inner_.close_all(); }
    int rename(const char* from_dos, const char* to_dos) override {
        return inner_.rename(from_dos, to_dos);
    }
    int remove(const char* dos_path) override { return inner_.remove(dos_path); }
    bool exists(const char* dos_path) override { return inner_.exists(dos_path); }
    long file_size(const char* dos_path) override { return inner_.file_size(dos_path); }
    int make_directory(const char* dos_path) override { return inner_.make_directory(dos_path); }
    int sync(platform::FileHandle f) override { return inner_.sync(f); }
    int sync_directory_of(const char* dos_path) override {
        return inner_.sync_directory_of(dos_path);
    }
    const char* refusal() override { return inner_.refusal(); }
    int truncate(platform::FileHandle f, long length) override {
        return inner_.truncate(f, length);
    }
    platform::FileVersion version(platform::FileHandle f) override { return inner_.version(f); }

  protected:
    platform::Files& inner_;
};

// Records chains and exits. By default a chain succeeds and ends the run (throws
// RunEnded); with chain_fails set it returns, as a failed exec does. exit_program always
// throws RunEnded{exited=true}.
class TestChainer : public platform::Chainer {
  public:
    void chain(const char* program) override;
    [[noreturn]] void exit(int status) override;
    bool chain_fails = false;
    std::vector<std::string> chains;
};

// Keeps every message the station tells its service manager, in order.
class RecordingNotifier : public platform::Notifier {
  public:
    void send(const char* message) override;
    std::vector<std::string> messages;
    // Called with each message as it comes, to look at the station at that moment.
    std::function<void(const std::string&)> on_message;
};

// The operating system's stop requests as the test raises them (SIGTERM: kKeyF3, SIGINT:
// kKeyEsc), from a hook at the moment it chooses; a raised ESC overrides F3 as the host's
// does.
class TestStop : public platform::StopRequests {
  public:
    int requested() override { return key_; }
    void raise(int key) {
        if (key == platform::kKeyEsc || key_ == 0) key_ = key;
    }

  private:
    int key_ = 0;
};

// Everything above, installed on construction with the queue channels attached to the
// three channels, uninstalled (and the temporary directory removed) on destruction.
// Construction also resets the station's shared state.
class TestPlatform {
  public:
    TestPlatform();
    ~TestPlatform();
    void install();  // installs this door again (after a test swapped a channel)
    VirtualClock clock;
    TestIdler idler{clock};
    QueueChannel channel[platform::kChannels];
    CaptureConsole console;
    TestFiles files;
    TestChainer chainer;
    RecordingNotifier notifier;
    TestStop stop;
    platform::Door door;
};

// Shift-JIS text of a UTF-8 string (for readable expectations in tests), and back.
// Literals in test sources are compiled to Shift-JIS already; a u8"" literal stays UTF-8.
std::string sjis(const std::string& utf8);
std::string sjis(const char8_t* utf8);
std::string utf8(const std::string& sjis_bytes);

}  // namespace zorvik::test

// The one door between the station and the host: serial channels and carrier, the idle
// call, the clock, the sysop's console and keys, files and paths, chaining and exit.
// Everything behind these interfaces is replaceable: the real host, the simulated TNC,
// and the test doubles under tests/support.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvik::platform {

// ---------------------------------------------------------------- serial channels
// One channel of the serial driver: a TNC on a tty, a simulated TNC, or a test queue.
class Channel {
public:
    virtual ~Channel() = default;
    virtual void initialise(std::uint16_t mode_word) = 0;
    virtual bool receive_available() = 0;
    // Next received byte; only called after receive_available() said one waits.
    virtual std::uint8_t read() = 0;
    virtual void send(std::uint8_t byte) = 0;
    virtual bool transmit_busy() = 0;
    virtual bool carrier() = 0;
    // Lets the channel advance on every idle call (a simulated TNC runs here).
    virtual void pump() {}
    // A descriptor the real idle call may wait on, or -1.
    virtual int wait_descriptor() const { return -1; }
};

constexpr int kChannels = 3;

// The station's view of the driver. Channels never initialised, or with nothing attached,
// answer that no byte waits and no carrier is present.
void serial_initialise(int channel, std::uint16_t mode_word);
bool serial_receive_available(int channel);
std::uint8_t serial_read(int channel);
void serial_send(int channel, std::uint8_t byte);
bool serial_transmit_busy(int channel);
bool serial_carrier(int channel);

// ---------------------------------------------------------------- clock
struct CalendarTime {
    int year = 0;  // full year, e.g. 2026
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Calendar seconds (for stamps and the date and time texts).
    virtual std::int64_t calendar_seconds() = 0;
    // Monotonic seconds (for timers and pauses): never steps with the system clock.
    virtual std::int64_t monotonic_seconds() = 0;
    virtual CalendarTime local_time() = 0;
};

std::int64_t calendar_seconds();
std::int64_t monotonic_seconds();
CalendarTime local_time();

// ---------------------------------------------------------------- idle
// The one call every empty poll of every wait loop makes: the real host sleeps a few
// milliseconds (or until a descriptor is ready), a virtual host advances its clock.
class Idler {
public:
    virtual ~Idler() = default;
    virtual void idle() = 0;
};

void idle();

// ---------------------------------------------------------------- console
// Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow, 7 white;
// a text colour adds 8 for reverse and 16 for blink.
constexpr int kScreenLines = 25;
constexpr int kScreenColumns = 80;
constexpr std::size_t kKeyTableSize = 386;

// Key codes the station acts on, as the programmed function keys produce them.
enum KeyCode : int {
    kKeyEsc = 0x1B,
    kKeyF1 = 0x04,
    kKeyF2 = 0x12,
    kKeyF3 = 0x0D,
    kKeyF4 = 0x14,
    kKeyF5 = 0x05,
};

class Console {
public:
    virtual ~Console() = default;
    virtual void clear_screen() = 0;
    // Bytes (Shift-JIS) at the cursor of the current text window in the current colour.
    // BEL rings, CR returns to the window's first column, LF starts a new line; the
    // window scrolls past its bottom line.
    virtual void write(const char* bytes, std::size_t n) = 0;
    virtual void set_colour(int colour) = 0;
    // Text window over lines top..bottom (1-based, all 80 columns).
    virtual void set_window(int top, int bottom) = 0;
    virtual void move_cursor(int line, int column) = 0;
    virtual void cursor(int& line, int& column) = 0;
    // Graphics box in pixels of the 640 x 400 plane (one cell is 8 x 16), filled.
    virtual void fill_box(int x0, int y0, int x1, int y1, int colour) = 0;
    // Function-key line ("\033[>1h" off, "\033[>1l" on) and the cursor ("\033[>5h" off).
    virtual void show_key_line(bool shown) = 0;
    virtual void show_cursor(bool shown) = 0;
    virtual bool key_waiting() = 0;
    virtual int read_key() = 0;
    virtual void read_key_table(std::uint8_t table[kKeyTableSize]) = 0;
    virtual void write_key_table(const std::uint8_t table[kKeyTableSize]) = 0;
    // Before a chain or an exit: give the host terminal back.
    virtual void restore() {}
    virtual int wait_descriptor() const { return -1; }
};

Console& console();

// ---------------------------------------------------------------- files
// Paths are DOS paths from the settings: backslashes, an optional drive letter. They are
// mapped onto the host (see set_station_directory and map_drive) and an existing name is
// found whatever its letter case. Modes are those of C's fopen ("r", "w", "a", "r+",
// "w+", "a+", each with "b" for binary or "t"/nothing for text). Text mode is DOS text
// mode: LF is written as CR LF and CR LF is read as LF.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;
enum class Whence { set, current, end };

class Files {
public:
    virtual ~Files() = default;
    virtual FileHandle open(const char* dos_path, const char* mode) = 0;
    virtual std::size_t read(FileHandle f, void* buf, std::size_t n) = 0;
    virtual std::size_t write(FileHandle f, const void* buf, std::size_t n) = 0;
    // 0 on success, -1 on failure, like fseek.
    virtual int seek(FileHandle f, long offset, Whence whence) = 0;
    virtual long tell(FileHandle f) = 0;
    virtual int close(FileHandle f) = 0;
    virtual void close_all() = 0;
    // Never replaces an existing file; 0 on success, -1 on failure.
    virtual int rename(const char* from_dos, const char* to_dos) = 0;
    virtual int remove(const char* dos_path) = 0;
    virtual bool exists(const char* dos_path) = 0;
    virtual int make_directory(const char* dos_path) = 0;
};

Files& files();

// Reads one line like fgets: at most n-1 bytes up to and including LF, terminated.
// Returns false at end of file with nothing read.
bool file_gets(FileHandle f, char* buf, std::size_t n);
// Writes a zero-terminated text.
std::size_t file_puts(FileHandle f, const char* text);

// ---------------------------------------------------------------- chaining and exit
class Chainer {
public:
    virtual ~Chainer() = default;
    // Replaces the station by program ("reset.com", "TRM_MODE.EXE"). Returns only when
    // the chain failed.
    virtual void chain(const char* program) = 0;
    [[noreturn]] virtual void exit(int status) = 0;
};

void chain(const char* program);
[[noreturn]] void exit_program(int status);

// ---------------------------------------------------------------- installation
struct Door {
    Channel* channels[kChannels] = {nullptr, nullptr, nullptr};
    Clock* clock = nullptr;
    Idler* idler = nullptr;
    Console* console = nullptr;
    Files* files = nullptr;
    Chainer* chainer = nullptr;
};

// Installs the implementations the station runs on; clears the channels' initialised
// state. Each pointer must stay valid until the next install.
void install(const Door& door);
const Door& installed();

}  // namespace zorvik::platform

// The one door between the station and the host: serial channels and carrier, the idle
// call, the clock, the sysop's console and keys, files and paths, chaining and exit.
// Everything behind these interfaces is replaceable: the real host, the simulated TNC,
// and the test doubles under tests/support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The first byte, then each next one while transmit_busy() is false before it; returns
    // how many went. A channel that can take a run at once may say so here.
    virtual std::size_t send_run(const std::uint8_t* bytes, std::size_t n) {
        if (n == 0) return 0;
        send(bytes[0]);
        std::size_t sent = 1;
        while (sent < n && !transmit_busy()) send(bytes[sent++]);
        return sent;
    }
    virtual bool carrier() = 0;
    // Lets the channel advance on every idle call (a simulated TNC runs here).
    virtual void pump() {}
    // Just before pump(), when the idle call's poll() looked at wait_descriptor(): whether
    // it found the descriptor ready (readable, writable as asked, or hung up). A channel
    // told it was not need not ask its descriptor again before the next idle call; without
    // the note a pump asks.
    virtual void descriptor_polled(bool ready) { (void)ready; }
    // A descriptor the real idle call may wait on, or -1.
    virtual int wait_descriptor() const { return -1; }
    // The monotonic millisecond (platform::monotonic_ms) at which the channel next needs a
    // pump although no descriptor is ready (a beacon, a link timer), or -1 for none.
    virtual std::int64_t next_due_ms() const { return -1; }
    // Before the station's process ends or is replaced: what the channel still holds to
    // send goes to the line, within the time the line's speed needs for it and a few
    // seconds for a line that takes nothing.
    virtual void flush_output() {}
};

constexpr int kChannels = 3;

// How long a read on an empty queue waits for the next byte before it gives up and
// returns a NUL byte (monotonic seconds, waited through idle()).
constexpr std::int64_t kReadWaitSeconds = 10;

// The station's view of the driver. Channels never initialised, or with nothing attached,
// answer that no byte waits and no carrier is present, take every byte sent and drop it,
// and are never busy. serial_read waits (through idle()) when no byte waits, at most
// kReadWaitSeconds.
void serial_initialise(int channel, std::uint16_t mode_word);
bool serial_receive_available(int channel);
std::uint8_t serial_read(int channel);
void serial_send(int channel, std::uint8_t byte);
bool serial_transmit_busy(int channel);
// The first byte (the caller waited until the channel was not busy), then each next one
// while the channel is not busy before it: as serial_send after serial_transmit_busy for
// every byte. Returns how many went (at least one; all of them on an absent channel).
std::size_t serial_send_run(int channel, const std::uint8_t* bytes, std::size_t n);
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
    // The monotonic count in milliseconds, for the timers of links and servers.
    virtual std::int64_t monotonic_ms() { return monotonic_seconds() * 1000; }
};

std::int64_t calendar_seconds();
std::int64_t monotonic_seconds();
std::int64_t monotonic_ms();
CalendarTime local_time();

// ---------------------------------------------------------------- idle
// The one call every empty poll of every wait loop makes: the real host sleeps until a
// descriptor is ready or something falls due, a virtual host advances its clock.
class Idler {
  public:
    virtual ~Idler() = default;
    virtual void idle() = 0;
};

void idle();

// ---------------------------------------------------------------- services
// Work that lives beside the station in its one thread (the web console's server): every
// idle call waits on the services' descriptors with the channels' and then runs each
// service once. A service never calls back into a wait loop.
class Service {
  public:
    virtual ~Service() = default;
    // Writes up to max descriptors to wait on for reading; returns how many.
    virtual int wait_descriptors(int* fds, int max) const {
        (void)fds;
        (void)max;
        return 0;
    }
    // The monotonic millisecond at which the service next needs to run, or -1 for none.
    virtual std::int64_t next_due_ms() const { return -1; }
    // Just before run(), when the idle call's poll() looked at the descriptors: whether it
    // found any of them ready; as descriptor_polled of a channel.
    virtual void descriptors_polled(bool any_ready) { (void)any_ready; }
    virtual void run() = 0;
};

constexpr int kServices = 4;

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
    // Before every wait of the idle call: what the console holds back is written out.
    virtual void flush() {}
    virtual int wait_descriptor() const { return -1; }
};

Console& console();
// What the door answers without a console: shows nothing, has no keys.
Console& silent_console();

// ---------------------------------------------------------------- files
// Paths are DOS paths from the settings: backslashes, an optional drive letter. They are
// mapped onto the host (see set_station_directory and map_drive) and an existing name is
// found whatever its letter case. Modes are those of C's fopen ("r", "w", "a", "r+",
// "w+", "a+", each with "b" for binary or "t"/nothing for text, and "p" for a file only
// its owner may read and write, created so and made so when it exists). Text mode is DOS
// text mode: LF is written as CR LF and CR LF is read as LF.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;
enum class Whence { set, current, end };

// A mode taken apart, for the file layers; ok is false for one they refuse.
struct FileMode {
    bool ok = false, text = true, readable = false, writable = false;
    bool create = false, truncate = false, append = false;
    bool owner_only = false;  // "p"
};
FileMode parse_file_mode(const char* mode);

// What an open file holds, as far as the host can tell without reading it: two `known`
// versions with the same stamp mean nothing changed the file between them. File systems
// stamp a change with a coarse clock, so a change within the tick of an earlier one may
// leave the stamp as it was: a version is `settled` once that tick is over, and only a
// settled version vouches for what is read after it. A host that cannot tell gives
// versions that are never known.
struct FileVersion {
    bool known = false;
    bool settled = false;
    std::int64_t stamp[5] = {};
};
bool same_version(const FileVersion& a, const FileVersion& b);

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
    // The size in bytes of the regular file at dos_path, found without opening it; -1 when
    // there is none there, or the layer cannot tell without opening it.
    virtual long file_size(const char* dos_path) {
        (void)dos_path;
        return -1;
    }
    virtual int make_directory(const char* dos_path) = 0;
    // Up to n bytes from offset (from the start of the file), as a seek and a read would
    // give, in one call where the host can (index walks read their records in blocks);
    // -1 when the file cannot be positioned there. The position afterwards is unspecified.
    virtual long read_at(FileHandle f, long offset, void* buf, std::size_t n) {
        if (seek(f, offset, Whence::set) != 0) return -1;
        return static_cast<long>(read(f, buf, n));
    }
    // Durability. What write() hands over reaches the disk some time later, and a power
    // cut loses what has not: sync() puts the data written to the file so far on the disk,
    // sync_directory_of() the directory entry of a path (a file created there, renamed to
    // or from it, or removed). Nothing else orders writes: an unsynced write may reach the
    // disk before an earlier one or never. 0 on success, -1 when the disk refused. A layer
    // with flushing turned off hands the data over and answers 0. What depends on a sync
    // must not be taken for stored when it was refused, so neither answer may be ignored.
    [[nodiscard]] virtual int sync(FileHandle f) {
        (void)f;
        return 0;
    }
    [[nodiscard]] virtual int sync_directory_of(const char* dos_path) {
        (void)dos_path;
        return 0;
    }
    // The last refused sync for the sysop: the host path and the disk's reason, as
    // "<path>: <reason>"; empty before the first. Kept until the next refusal.
    virtual const char* refusal() { return ""; }
    // Shortens the open file to length bytes (a record appended but not stored is taken
    // back); 0 on success, -1 on failure.
    virtual int truncate(FileHandle f, long length) {
        (void)f;
        (void)length;
        return -1;
    }
    // The version of an open file, after what the layer still holds to write has gone to
    // the host.
    virtual FileVersion version(FileHandle f) {
        (void)f;
        return {};
    }
};

Files& files();

// A commit point: the file's data, then the directory entry of its path, on the disk. True
// when both are there; the file stays open. False: files().refusal() says why.
[[nodiscard]] bool commit_file(FileHandle f, const char* dos_path);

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

// A chain with a stop request pending (stop_requested) ends the run with kStoppedStatus
// instead.
void chain(const char* program);
[[noreturn]] void exit_program(int status);

// ---------------------------------------------------------------- stop requests
// The operating system asks the station to stop: a service manager's SIGTERM asks for
// F3's shutdown, Ctrl-C's SIGINT at the terminal for ESC's exit. A request is never lost:
// once made it stays for the rest of the run, every wait looks at it, also those that
// serve no key, and a chain ends the run instead of replacing it.
class StopRequests {
  public:
    virtual ~StopRequests() = default;
    // kKeyEsc once an exit was asked for (it overrides a shutdown), else kKeyF3 once a
    // shutdown was, else 0.
    virtual int requested() = 0;
};

int stop_requested();
// The status of a run that the sysop or the operating system ended (ESC, F3).
constexpr int kStoppedStatus = 1;

// ---------------------------------------------------------------- randomness
// Fresh random bits, for the secrets a new station is laid out with (--init) and the web
// console's tokens and passwords: the installed source's, else the host's.
class Randomness {
  public:
    virtual ~Randomness() = default;
    virtual std::uint32_t next() = 0;
};

std::uint32_t random_u32();

// ---------------------------------------------------------------- installation
struct Door {
    Channel* channels[kChannels] = {nullptr, nullptr, nullptr};
    Clock* clock = nullptr;
    Idler* idler = nullptr;
    Console* console = nullptr;
    Files* files = nullptr;
    Chainer* chainer = nullptr;
    Service* services[kServices] = {nullptr, nullptr, nullptr, nullptr};
    StopRequests* stop = nullptr;
    Randomness* random = nullptr;
};

// Installs the implementations the station runs on; clears the channels' initialised
// state. Each pointer must stay valid until the next install.
void install(const Door& door);
const Door& installed();

// ---------------------------------------------------------------- the service manager
// Where the station stands, told to the service manager that runs it (systemd's notify
// protocol): ready once its ports stand by, a status line, reloading while it chains to
// the restart program (chain() tells it, and ready again when the chain failed), stopping
// when it ends (exit_program() tells it). The host's idle call feeds the manager's
// watchdog. Without a manager nothing is told.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // One message of the protocol: "KEY=value" lines ("READY=1\nSTATUS=standing by").
    virtual void send(const char* message) = 0;
    // Host milliseconds until the watchdog wants its next ping, or -1 without a watchdog.
    virtual std::int64_t watchdog_wait_ms() const { return -1; }
    // Pings the watchdog when its time has come.
    virtual void feed_watchdog() {}
};

// Installs the notifier (nullptr: none) and starts a new run: the next stand-by is ready.
void install_notifier(Notifier* notifier);
Notifier* installed_notifier();

enum class RunState { starting, standing_by, serving, restarting, stopping };
// The state with its status line (ASCII, as "caller JA1ABC on port 1").
void notify_state(RunState state, const char* status);

// The weight of what the console writes from now on, for a log that sorts its lines by it
// (the journal's priorities, syslog's numbers): a line weighs as its heaviest part.
// Traffic is info; the station weighs a few lines heavier and then sets info again.
enum class LineWeight : int { error = 3, warning = 4, notice = 5, info = 6, debug = 7 };
void weigh_console_output(LineWeight weight);
LineWeight console_output_weight();

// ---------------------------------------------------------------- text for people
// CP932 (Shift-JIS) and UTF-8, by the host's converter (glibc's iconv). A byte that
// starts no CP932 character becomes U+FFFD; a character CP932 lacks, or invalid UTF-8,
// becomes '?'.
std::string cp932_to_utf8(std::string_view sjis);
// The same appended to out: nothing is allocated once out has the room.
void append_cp932_as_utf8(std::string& out, std::string_view sjis);
std::string utf8_to_cp932(std::string_view utf8);

}  // namespace zorvik::platform

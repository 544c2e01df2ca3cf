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

// The host's notifier, from the environment systemd gives a service (NOTIFY_SOCKET, an
// AF_UNIX datagram socket, abstract when it begins with '@'; WATCHDOG_USEC, WATCHDOG_PID):
// a ping at half the watchdog's time. Without NOTIFY_SOCKET it sends nothing. An exec
// keeps the environment and the process, so a restarted station goes on telling.
std::unique_ptr<Notifier> make_host_notifier();
// One for the process, made on first use.
Notifier& host_notifier();
// Whether out is the journal's stream (JOURNAL_STREAM names its device and inode): the
// log console then begins each line with its weight ("<3>").
bool is_journal_stream(std::FILE* out);

// ================================================================ host implementations
// What the program entry builds the door from on Linux, and the helpers host-side code
// (the simulated TNC, the consoles) shares. The station itself calls only the door above.

// Fresh random bits from the host's random source, for the secrets a new station is laid
// out with (--init).
std::uint32_t random_u32();

// The host file layer, with the mapping of DOS paths onto host directories. Names are
// found whatever their letter case: in a directory larger than kListedDirectoryBytes (as
// the host's stat gives its size) a name of few letters is asked for spelling by
// spelling, so the directory is never listed for it; a smaller one is listed once.
constexpr long kListedDirectoryBytes = 64 * 1024;
class HostFiles : public Files {
  public:
    // A path without a drive letter (a leading backslash included) is relative to this
    // directory and never reaches outside it. Default: the working directory at creation.
    virtual void set_station_directory(const std::string& host_dir) = 0;
    // "X:" paths go to this directory; a letter never mapped makes its paths fail.
    virtual void map_drive(char letter, const std::string& host_dir) = 0;
    // The host path of a DOS path (existing components in their stored letter case), or
    // an empty string when the path cannot be mapped (unmapped drive, escaping "..").
    virtual std::string host_path(const char* dos_path) = 0;
    virtual int open_count() const = 0;
    // On by default: sync() and sync_directory_of() wait for the disk (fdatasync, fsync of
    // the directory). Off they return at once, for test stations and sysops who trade the
    // last seconds before a power cut for speed.
    virtual void set_flushing(bool on) = 0;
};
std::unique_ptr<HostFiles> make_host_files();

// The host's clocks. rate > 1 makes the station's time run that many times as fast as
// the host's from the moment of creation (for demonstrations); both counts are scaled.
std::unique_ptr<Clock> make_host_clock(double rate = 1.0);

// Waits in one poll() on the wait descriptors of the installed channels, console and
// services until one is ready, the earliest next_due_ms() of a channel or a service, or
// the next whole second of the monotonic clock; then pumps every installed channel and
// runs every service. clock_rate is the host clock's (the wait is in host time).
std::unique_ptr<Idler> make_host_idler(double clock_rate = 1.0);

// Consoles for headless runs. The log console writes what the station shows as UTF-8
// lines, each with a time stamp, to out; control and escape bytes are spelled ("<ESC>").
// The off console shows nothing. Both take the sysop's keys from signals while they live:
// SIGHUP F2, SIGUSR1 F1, SIGUSR2 F5 (SIGINT and SIGTERM are stop requests).
std::unique_ptr<Console> make_log_console(std::FILE* out);
std::unique_ptr<Console> make_off_console();

// The sysop's console in a terminal (ncursesw): the station's 80 x 25 screen with its
// colours and boxes, Shift-JIS shown as UTF-8 in double-width cells. F1 to F5 and ESC
// give the key codes above and no other key does anything; the signals of the log
// console press keys as well, and Ctrl-C stays SIGINT. A terminal smaller than 80 x 25 shows a
// one-line notice until it is made large enough. restore() gives the terminal back; the next
// drawing takes it again. nullptr with the reason when the terminal cannot be driven (no terminal,
// an unknown TERM).
std::unique_ptr<Console> make_tui_console(std::FILE* out, std::FILE* in, std::string& error);

// Chaining on the host. "reset.com" runs restart_command when one is given, else the
// station again (/proc/self/exe) with argv; "TRM_MODE.EXE" runs terminal_command and
// fails when there is none; any other program fails. A command is split into words at
// blanks (quotes keep blanks in a word) and run without a shell; one whose program is
// not found fails the chain. Before the exec the open files are closed, the console is
// restored, every channel's output is flushed and every descriptor but 0 to 2 is closed on
// exec. exit() closes the files, restores the console, flushes the channels and exits.
// The stop signals are held from the last look at stop_requested() through the exec: the
// station run again takes one that came meanwhile as soon as it has its handlers, any
// other program gets them with their default action.
struct ChainOptions {
    std::vector<std::string> argv;  // the station's own arguments, argv[0] included
    std::string restart_command;    // empty: run the station again
    std::string terminal_command;   // empty: no terminal program
};
std::unique_ptr<Chainer> make_host_chainer(const ChainOptions& options);

// A TNC on a serial tty: raw 8N1 at the given speed, optionally RTS/CTS, opened
// exclusively; carrier is DCD. A device that cannot be opened, fails or vanishes acts
// like a TNC that never answers (no bytes, no carrier, sends dropped), and the console is
// told why on a line of its own; reopen is tried at initialise(). error() tells why the
// device is not in use (empty when it is).
struct SerialOptions {
    std::string device;  // "/dev/ttyUSB0"
    int baud = 9600;
    bool rtscts = false;
    int port_number = 0;  // 1-3 names the port on the console
};
class SerialChannel : public Channel {
  public:
    virtual bool is_open() const = 0;
    virtual std::string error() const = 0;
};
std::unique_ptr<SerialChannel> make_serial_channel(const SerialOptions& options);
// The port option "serial:DEVICE[,BAUD][,rtscts]"; false with the reason in error.
bool parse_serial_spec(const std::string& spec, SerialOptions& out, std::string& error);

// ---------------------------------------------------------------- host stop requests
// SIGTERM asks for F3, SIGINT for ESC, from creation on (a request before it is none); the
// two signals are unblocked once the handlers are in, so one held through the exec of a
// restart is taken then. Made before any console: ncurses then leaves both signals to it.
// The handlers of before are put back when it goes.
std::unique_ptr<StopRequests> make_signal_stop_requests();
// Blocks SIGINT and SIGTERM while it lives (a look at stop_requested() and the step that
// depends on it are then one); unblocks them after unless it was released.
class HeldStopSignals {
  public:
    HeldStopSignals();
    ~HeldStopSignals();
    HeldStopSignals(const HeldStopSignals&) = delete;
    HeldStopSignals& operator=(const HeldStopSignals&) = delete;
    // Gives both signals their default action and unblocks them, for a program that
    // replaces the station: one that comes before it runs ends the process.
    void release_to_default();

  private:
    bool held_ = true;
};

// A line of its own on the sysop's console (after a line break when the cursor is not at
// the first column), for what host code reports: a port's modem or device that is gone.
void console_notice(const std::string& text);

// Everything above for one station run. The entry fills the options, creates the
// platform (which installs its door), may put channels into `channels` or swap the
// console, then calls install() again.
struct HostOptions {
    std::string station_directory;                     // empty: the working directory
    std::vector<std::pair<char, std::string>> drives;  // drive letter, host directory
    double clock_rate = 1.0;
    // tui falls back to log (with a line on stderr) when the terminal cannot be driven.
    enum class ConsoleKind { tui, log, off } console = ConsoleKind::log;
    std::FILE* log = stdout;  // where the log console writes
    ChainOptions chain;
    bool flush_writes = true;  // HostFiles::set_flushing
};
struct HostPlatform {
    std::unique_ptr<HostFiles> files;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Idler> idler;
    std::unique_ptr<Console> console;
    std::unique_ptr<Chainer> chainer;
    std::unique_ptr<Channel> channels[kChannels];
    Service* services[kServices] = {nullptr, nullptr, nullptr, nullptr};  // owned elsewhere
    std::unique_ptr<StopRequests> stop;
    Door door() const;  // pointers to the members above
    void install() const { platform::install(door()); }
};
std::unique_ptr<HostPlatform> install_host_platform(const HostOptions& options);
// The console of the options' kind, as install_host_platform makes it.
std::unique_ptr<Console> make_host_console(const HostOptions& options);

// CP932 (Shift-JIS) and UTF-8. A byte that starts no CP932 character becomes U+FFFD;
// a character CP932 lacks, or invalid UTF-8, becomes '?'.
std::string cp932_to_utf8(std::string_view sjis);
// The same appended to out: nothing is allocated once out has the room.
void append_cp932_as_utf8(std::string& out, std::string_view sjis);
std::string utf8_to_cp932(std::string_view utf8);

}  // namespace zorvik::platform

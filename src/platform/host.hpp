// The host implementations behind the door, on Linux: what the program entry builds the
// door from, and what host-side code (the simulated TNC, the consoles, the web console)
// shares. The station's rooms see only the door (platform.hpp); this header is for the
// program entry, the platform's own host files, the emulator and the web console.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace zorvik::platform {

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

// Fresh random bits from the host's random source (getrandom), what random_u32() gives
// when no other source is installed.
std::uint32_t host_random_u32();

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
// SIGHUP F2, SIGUSR1 F1, SIGUSR2 F5 (SIGINT and SIGTERM are stop requests); the three are
// unblocked once their handlers are in, so one held through the exec of a restart is
// pressed then.
std::unique_ptr<Console> make_log_console(std::FILE* out);
std::unique_ptr<Console> make_off_console();
// Blocks the three key signals (held) or unblocks them.
void hold_key_signals(bool held);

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

// A tty for a TNC, opened as every TNC's line is: without waiting, exclusively (flock and
// TIOCEXCL: a second station or a terminal program on the same TNC would steal its
// answers), raw 8N1 at the given speed with RTS/CTS only when asked, DCD no hang-up
// (CLOCAL), no XON/XOFF, and what the line held from before thrown away. The descriptor,
// or -1 with the reason in why: the open's own error, "in use by another program",
// "unsupported speed N", "not a serial line", "cannot set the line: ...".
struct TtyLine {
    std::string device;  // "/dev/ttyUSB0"
    int baud = 9600;
    bool rtscts = false;
};
int open_tty(const TtyLine& line, std::string& why);

// A TNC on a serial tty, its line as open_tty sets it; carrier is DCD. A device that
// cannot be opened, fails or vanishes acts like a TNC that never answers (no bytes, no
// carrier, sends dropped), and the console is told why on a line of its own; reopen is
// tried at initialise(). error() tells why the device is not in use (empty when it is).
struct SerialOptions : TtyLine {
    int port_number = 0;  // 1-3 names the port on the console
};
class SerialChannel : public Channel {
  public:
    virtual bool is_open() const = 0;
    virtual std::string error() const = 0;
};
std::unique_ptr<SerialChannel> make_serial_channel(const SerialOptions& options);
// A tty speed as the command line writes it ("9600"), one of those the host sets a line
// to; tty_speed_list() names them all ("1200, 2400, ...").
bool parse_tty_speed(std::string_view text, int& baud);
std::string tty_speed_list();
// The port option "serial:DEVICE[,BAUD][,rtscts]"; false with the reason in error.
bool parse_serial_spec(const std::string& spec, SerialOptions& out, std::string& error);

// ---------------------------------------------------------------- host stop requests
// SIGTERM asks for F3, SIGINT for ESC, from creation on (a request before it is none); the
// two signals are unblocked once the handlers are in, so one held through the exec of a
// restart is taken then. Made before any console: ncurses then leaves both signals to it.
// The handlers of before are put back when it goes.
std::unique_ptr<StopRequests> make_signal_stop_requests();
// A write to a pipe or socket whose reader is gone (the log console's standard output
// piped to a program that ended) fails with EPIPE instead of ending the station.
void ignore_broken_pipes();
// Blocks SIGINT and SIGTERM, and the key signals, while it lives (a look at
// stop_requested() and the step that depends on it are then one; a signal that comes
// through the exec of a restart waits for the station run again, where the default action
// of a signal not yet handled would have ended it); unblocks them after unless it was
// released.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    // Gives both stop signals (and SIGPIPE) their default action and unblocks every held
    // one, for a program that replaces the station: a stop signal that comes before it
    // runs ends the process, a key signal is one more key of this run.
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

// The sysop's control socket (zorvikctl): a Unix-domain stream socket made at path with
// mode 0600, so only the station's user may connect. One found there is replaced when no
// station answers on it (a run killed or restarted); a file that is no socket, or a live
// station's socket, refuses the new one (nullptr with the reason). Each connection sends one
// request line (at most 512 bytes) and gets answer's reply as one line; answer returns false
// while the station cannot take the request yet, and it is asked again at the next idle
// call, the requests behind it waiting in their order. The socket's file goes when the
// service goes and at exit(); its descriptor is closed on exec.
using ControlAnswer = std::function<bool(const std::string& request, std::string& reply)>;
std::unique_ptr<Service> make_control_socket(const std::string& path, ControlAnswer answer,
                                             std::string& error);

}  // namespace zorvik::platform

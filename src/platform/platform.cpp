// The door's dispatch: every station call goes to the implementation installed last.
// Nothing installed (or a channel with nothing attached) behaves like absent hardware:
// no bytes, no carrier, no keys, no files, a clock that stands still.
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/host.hpp"
#include "platform/service_manager.hpp"

namespace zorvik::platform {

namespace {

// Each free function picks its target at the moment of the call: the pointer in door_in_use, or
// the static Absent object of that kind when the pointer is null, so one part can be installed
// without the others. Serial calls go through live_channel(), which also wants serial_initialise()
// to have run since the last install(). The door and the initialised flags are the state shared
// here, both reset by install(). On top of the dispatch sit a bounded serial read, line reading,
// mode parsing and the commit of a file, built from the same calls.
class AbsentClock : public Clock {
  public:
    std::int64_t calendar_seconds() override { return 0; }
    std::int64_t monotonic_seconds() override { return 0; }
    CalendarTime local_time() override { return CalendarTime{1980, 1, 1, 0, 0, 0}; }
};

class AbsentIdler : public Idler {
  public:
    void idle() override {}
};

class AbsentConsole : public Console {
  public:
    void clear_screen() override {}
    void write(const char*, std::size_t) override {}
    void set_colour(int) override {}
    void set_window(int, int) override {}
    void move_cursor(int, int) override {}
    // Lines and columns count from 1, so the home position is 1,1 and not 0,0.
    void cursor(int& line, int& column) override { line = column = 1; }
    void fill_box(int, int, int, int, int) override {}
    void show_key_line(bool) override {}
    void show_cursor(bool) override {}
    bool key_waiting() override { return false; }
    int read_key() override { return 0; }
    void read_key_table(std::uint8_t table[kKeyTableSize]) override {
        std::memset(table, 0, kKeyTableSize);
    }
    void write_key_table(const std::uint8_t[kKeyTableSize]) override {}
};

class AbsentFiles : public Files {
  public:
    FileHandle open(const char*, const char*) override { return kNoFile; }
    std::size_t read(FileHandle, void*, std::size_t) override { return 0; }
    std::size_t write(FileHandle, const void*, std::size_t) override { return 0; }
    int seek(FileHandle, long, Whence) override { return -1; }
    long tell(FileHandle) override { return -1; }
    int close(FileHandle) override { return -1; }
    void close_all() override {}
    int rename(const char*, const char*) override { return -1; }
    int remove(const char*) override { return -1; }
    bool exists(const char*) override { return false; }
    int make_directory(const char*) override { return -1; }
};

class AbsentChainer : public Chainer {
  public:
    void chain(const char*) override {}
    [[noreturn]] void exit(int status) override { std::exit(status); }
};

// These live as long as the program because console(), files() and clock_in_use() hand out
// references to them.
AbsentClock absent_clock;
AbsentIdler absent_idler;
AbsentConsole absent_console;
AbsentFiles absent_files;
AbsentChainer absent_chainer;

Door door_in_use;
// Kept apart from the door: an attached channel still counts as absent until its flag is set.
bool initialised[kChannels] = {false, false, false};

// The channel when it exists and the station initialised it; otherwise nullptr.
Channel* live_channel(int channel) {
    // The range test must come first, since the number indexes both arrays below.
    if (channel < 0 || channel >= kChannels) return nullptr;
    if (!initialised[channel]) return nullptr;
    return door_in_use.channels[channel];
}

Clock& clock_in_use() {
    return door_in_use.clock ? *door_in_use.clock : absent_clock;
}

}  // namespace

// Copies pointers only, so the caller keeps ownership. Installing the same door again also clears
// the flags, and its channels stay silent until serial_initialise() is called anew.
void install(const Door& door) {
    door_in_use = door;
    for (bool& flag : initialised) flag = false;
}

const Door& installed() {
    return door_in_use;
}

// ---------------------------------------------------------------- serial channels
void serial_initialise(int channel, std::uint16_t mode_word) {
    // A bad number or an empty slot leaves the flag false. A channel attached by a later install()
    // therefore needs its own call.
    if (channel < 0 || channel >= kChannels) return;
    Channel* ch = door_in_use.channels[channel];
    if (!ch) return;
    ch->initialise(mode_word);
    initialised[channel] = true;
}

bool serial_receive_available(int channel) {
    Channel* ch = live_channel(channel);
    return ch && ch->receive_available();
}

std::uint8_t serial_read(int channel) {
    Channel* ch = live_channel(channel);
    if (!ch) return 0;
    // The driver's read waits for a byte (the reader takes the TNC's LF after a CR without
    // asking first). A TNC that falls silent or a line that is gone must not hang the
    // station there, so the wait is bounded and then yields a NUL byte instead.
    // A stop the operating system asked for ends the wait as well.
    if (!ch->receive_available()) {
        std::int64_t start = monotonic_seconds();
        while (!ch->receive_available()) {
            if (monotonic_seconds() - start >= kReadWaitSeconds || stop_requested()) return 0;
            idle();
        }
    }
    return ch->read();
}

void serial_send(int channel, std::uint8_t byte) {
    if (Channel* ch = live_channel(channel)) ch->send(byte);
}

bool serial_transmit_busy(int channel) {
    Channel* ch = live_channel(channel);
    return ch && ch->transmit_busy();
}

// An absent channel reports all n bytes as gone, so a caller that advances by the result finishes
// instead of retrying forever.
std::size_t serial_send_run(int channel, const std::uint8_t* bytes, std::size_t n) {
    Channel* ch = live_channel(channel);
    return ch ? ch->send_run(bytes, n) : n;
}

bool serial_carrier(int channel) {
    Channel* ch = live_channel(channel);
    return ch && ch->carrier();
}

// ---------------------------------------------------------------- clock and idle
std::int64_t calendar_seconds() {
    return clock_in_use().calendar_seconds();
}
std::int64_t monotonic_seconds() {
    return clock_in_use().monotonic_seconds();
}
std::int64_t monotonic_ms() {
    return clock_in_use().monotonic_ms();
}
CalendarTime local_time() {
    return clock_in_use().local_time();
}

void idle() {
    (door_in_use.idler ? *door_in_use.idler : absent_idler).idle();
}

// ---------------------------------------------------------------- console and files
Console& silent_console() {
    // Returns the silent console even while another one is installed, unlike console().
    return absent_console;
}

Console& console() {
    return door_in_use.console ? *door_in_use.console : absent_console;
}

Files& files() {
    return door_in_use.files ? *door_in_use.files : absent_files;
}

// A line longer than the buffer comes in pieces: with n = 4, "abcdef" and LF are read as "abc",
// "def" and then LF alone. With n = 1 nothing is read and the result is false.
bool file_gets(FileHandle f, char* buf, std::size_t n) {
    if (!buf || n == 0) return false;
    std::size_t len = 0;
    Files& fs = files();
    while (len + 1 < n) {
        char c;
        // A failed read looks like the end of the file. Bytes gathered before it still count as a
        // line, so a last line without LF is returned.
        if (fs.read(f, &c, 1) != 1) break;
        buf[len++] = c;
        if (c == '\n') break;
    }
    buf[len] = '\0';
    return len > 0;
}

// The terminating zero is not written. The result is the count the file layer reports, and a null
// text gives 0.
std::size_t file_puts(FileHandle f, const char* text) {
    if (!text) return 0;
    return files().write(f, text, std::strlen(text));
}

// The first character picks the kind and the rest may follow in any order; of "b" and "t" the last
// one wins. "a+b" gives readable, writable, create and append with text false, while "r+" gives
// readable and writable without create. Test ok before the other fields, since a refused mode may
// already have changed text or owner_only.
FileMode parse_file_mode(const char* mode) {
    FileMode m;
    if (!mode || !*mode) return m;
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p == 'b')
            m.text = false;
        else if (*p == 't')
            m.text = true;
        else if (*p == 'p')
            m.owner_only = true;
        else
            return m;
    }
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return m;
    m.ok = true;
    m.readable = mode[0] == 'r' || plus;
    m.writable = mode[0] != 'r' || plus;
    m.create = mode[0] != 'r';
    m.truncate = mode[0] == 'w';
    m.append = mode[0] == 'a';
    return m;
}

// An unknown version equals nothing, not even itself, so doubt counts as a change. The settled
// flag is not compared; a caller relying on it must test it separately.
bool same_version(const FileVersion& a, const FileVersion& b) {
    if (!a.known || !b.known) return false;
    for (std::size_t i = 0; i < sizeof a.stamp / sizeof a.stamp[0]; ++i)
        if (a.stamp[i] != b.stamp[i]) return false;
    return true;
}

// The data goes first, and when its sync fails the directory is not tried. The path must be the
// one f was opened under, as nothing here checks that they belong together.
bool commit_file(FileHandle f, const char* dos_path) {
    Files& fs = files();
    return fs.sync(f) == 0 && fs.sync_directory_of(dos_path) == 0;
}

// ---------------------------------------------------------------- chaining and exit
void chain(const char* program) {
    if (stop_requested()) exit_program(kStoppedStatus);
    const bool told = tell_chaining(program);
    (door_in_use.chainer ? *door_in_use.chainer : absent_chainer).chain(program);
    if (told) tell_chain_failed();
}

void exit_program(int status) {
    tell_exiting(status);
    (door_in_use.chainer ? *door_in_use.chainer : absent_chainer).exit(status);
    std::exit(status);  // not reached: every chainer's exit ends the run
}

// ---------------------------------------------------------------- stop requests
// ---------------------------------------------------------------- randomness
std::uint32_t random_u32() {
    return door_in_use.random ? door_in_use.random->next() : host_random_u32();
}

int stop_requested() {
    return door_in_use.stop ? door_in_use.stop->requested() : 0;
}

}  // namespace zorvik::platform

// Consoles for a station without a screen: the log console turns what the station shows
// into time-stamped UTF-8 lines, the off console shows nothing. Both take the sysop's
// keys from signals, so an operator's kill(1) can press them; SIGINT and SIGTERM, which
// ask for ESC's and F3's action, are the platform's stop requests (host_stop.cpp).
#include <signal.h>

#include <cstring>
#include <string_view>

#include "platform/host.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::platform {

namespace {

// ---------------------------------------------------------------- keys from signals
struct SignalKey {
    int signal;
    int key;
};
constexpr SignalKey kSignalKeys[] = {
    {SIGHUP, kKeyF2},
    {SIGUSR1, kKeyF1},
    {SIGUSR2, kKeyF5},
};
constexpr int kSignalKeyCount = sizeof kSignalKeys / sizeof kSignalKeys[0];

volatile sig_atomic_t key_pressed[kSignalKeyCount];

sigset_t key_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalKey& k : kSignalKeys) sigaddset(&set, k.signal);
    return set;
}

extern "C" void on_key_signal(int sig) {
    for (int i = 0; i < kSignalKeyCount; ++i)
        if (kSignalKeys[i].signal == sig) key_pressed[i] = 1;
}

// Installs the key handlers for its lifetime and puts the previous ones back after.
class SignalKeys {
  public:
    SignalKeys() {
        struct sigaction sa {};
        sa.sa_handler = on_key_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int i = 0; i < kSignalKeyCount; ++i) {
            key_pressed[i] = 0;
            ::sigaction(kSignalKeys[i].signal, &sa, &previous_[i]);
        }
        hold_key_signals(false);
    }
    ~SignalKeys() {
        for (int i = 0; i < kSignalKeyCount; ++i)
            ::sigaction(kSignalKeys[i].signal, &previous_[i], nullptr);
    }
    bool waiting() const {
        for (int i = 0; i < kSignalKeyCount; ++i)
            if (key_pressed[i]) return true;
        return false;
    }
    int take() {
        for (int i = 0; i < kSignalKeyCount; ++i)
            if (key_pressed[i]) {
                key_pressed[i] = 0;
                return kSignalKeys[i].key;
            }
        return 0;
    }

  private:
    struct sigaction previous_[kSignalKeyCount];
};

// ---------------------------------------------------------------- spelling bytes
const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

void spell(std::string& out, unsigned char b) {
    char name[8];
    if (b < 0x20)
        std::snprintf(name, sizeof name, "<%s>", kControlNames[b]);
    else if (b == 0x7F)
        std::snprintf(name, sizeof name, "<DEL>");
    else
        std::snprintf(name, sizeof name, "<x%02X>", b);
    out += name;
}

// Shift-JIS bytes as UTF-8 safe for a terminal, appended to out: printable characters
// converted, every control byte, ESC included, and every byte that starts no character
// spelled out.
void append_printable_utf8(std::string& out, std::string_view raw) {
    std::size_t run = 0;  // where the printable characters not yet converted begin
    auto flush_run = [&](std::size_t end) {
        if (end > run) append_cp932_as_utf8(out, raw.substr(run, end - run));
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto b = static_cast<unsigned char>(raw[i]);
        if (b >= 0x20 && b < 0x7F) continue;
        if (b >= 0xA1 && b <= 0xDF) continue;  // half-width katakana
        if (sjis_lead_byte(b) && i + 1 < raw.size() &&
            sjis_trail_byte(static_cast<unsigned char>(raw[i + 1]))) {
            ++i;
            continue;
        }
        flush_run(i);
        spell(out, b);
        run = i + 1;
    }
    flush_run(raw.size());
}

// A number as printf's "%0<width>d" writes it, at p; returns where it ends.
char* put_padded(char* p, int value, int width) {
    char digits[12];
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) {
        *p++ = '-';
        --width;
    }
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

// "YYYY-MM-DD hh:mm:ss " before every line of the log, written without a format string: the
// log writes one for every line the station shows.
void append_time_stamp(std::string& out, const CalendarTime& t) {
    char stamp[96];  // six numbers of at most twelve characters and their separators
    char* p = put_padded(stamp, t.year, 4);
    *p++ = '-';
    p = put_padded(p, t.month, 2);
    *p++ = '-';
    p = put_padded(p, t.day, 2);
    *p++ = ' ';
    p = put_padded(p, t.hour, 2);
    *p++ = ':';
    p = put_padded(p, t.minute, 2);
    *p++ = ':';
    p = put_padded(p, t.second, 2);
    *p++ = ' ';
    out.append(stamp, static_cast<std::size_t>(p - stamp));
}

// ---------------------------------------------------------------- the consoles
// The log's line being written, kept apart from the console's interface: a plain struct,
// as the station's bytes come through here one by one. A message is one line of the log
// however long it is: the screen's 80 columns only tell where the cursor stands.
struct LogLine {
    static constexpr std::size_t kLongestLine = 1024;
    // The line has its room from the start: a line written is no allocation.
    explicit LogLine(std::FILE* to) : out(to), weighed(is_journal_stream(to)) {
        shown.reserve(kLongestLine * 4 + 4);
    }
    void write(const char* bytes, std::size_t n);
    void write_single_bytes(const char* bytes, std::size_t n);
    void write_byte(char c);
    void append(const char* bytes, std::size_t n);
    void wrap_if_past_end();
    void move_to(int to_line, int to_column);
    void end();
    void flush();

    std::FILE* out;
    bool weighed;                // the journal reads the line's weight from its start ("<3>")
    char pending[kLongestLine];  // the line being written, Shift-JIS as the station wrote it
    std::size_t length = 0;
    bool blank = true;  // pending holds nothing but blanks
    std::string shown;  // the line as the log shows it
    // Lines written to out since it was last flushed: a burst of them leaves in one write
    // at the next idle call, each line whole (never more than a stream's buffer holds).
    std::size_t unflushed = 0;
    static constexpr std::size_t kHeldBytes = 4096;
    int line = 1, column = 1;
    bool in_pair = false;  // the last byte began a double-byte character
    int writing_weight = static_cast<int>(LineWeight::info);  // of the bytes written now
    int heaviest = static_cast<int>(LineWeight::debug);       // of the bytes in pending
};

class LogConsole : public Console {
  public:
    explicit LogConsole(std::FILE* out) : line_(out) {}
    ~LogConsole() override {
        line_.end();
        line_.flush();
    }

    void clear_screen() override { line_.end(); }
    void write(const char* bytes, std::size_t n) override { line_.write(bytes, n); }
    void set_colour(int) override {}
    void set_window(int, int) override {}
    void move_cursor(int line, int column) override { line_.move_to(line, column); }
    void cursor(int& line, int& column) override {
        line = line_.line;
        column = line_.column;
    }
    void fill_box(int, int, int, int, int) override {}
    void show_key_line(bool) override {}
    void show_cursor(bool) override {}
    bool key_waiting() override { return keys_.waiting(); }
    int read_key() override { return keys_.take(); }
    void read_key_table(std::uint8_t table[kKeyTableSize]) override {
        std::memcpy(table, key_table_, kKeyTableSize);
    }
    void write_key_table(const std::uint8_t table[kKeyTableSize]) override {
        std::memcpy(key_table_, table, kKeyTableSize);
    }
    void restore() override {
        line_.end();
        line_.flush();
    }
    void flush() override { line_.flush(); }

  private:
    LogLine line_;
    SignalKeys keys_;
    std::uint8_t key_table_[kKeyTableSize] = {};
};

// How many bytes from the start are neither a line end nor a double-byte lead byte: such a
// run only fills the line.
std::size_t single_bytes(const char* bytes, std::size_t n) {
    std::size_t k = 0;
    while (k < n && bytes[k] != '\n' && bytes[k] != '\r' &&
           !sjis_lead_byte(static_cast<unsigned char>(bytes[k])))
        ++k;
    return k;
}

void LogLine::write(const char* bytes, std::size_t n) {
    writing_weight = static_cast<int>(console_output_weight());
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = single_bytes(bytes + i, n - i);
        if (run > 0) {
            write_single_bytes(bytes + i, run);
            i += run;
        } else {
            write_byte(bytes[i++]);
        }
    }
}

// As write_byte does with each, a screen line at a time.
void LogLine::write_single_bytes(const char* bytes, std::size_t n) {
    while (n > 0) {
        wrap_if_past_end();
        std::size_t k = static_cast<std::size_t>(kScreenColumns + 1 - column);
        if (k > n) k = n;
        if (k > kLongestLine - length) k = kLongestLine - length;
        append(bytes, k);
        column += static_cast<int>(k);
        in_pair = false;
        bytes += k;
        n -= k;
        if (length >= kLongestLine) end();
    }
}

// A CR or LF ends the line in the log; the screen would overwrite or scroll instead.
void LogLine::write_byte(char c) {
    if (c == '\n' || c == '\r') {
        end();
        if (c == '\n' && line < kScreenLines) ++line;
        column = 1;
        return;
    }
    // A double-byte character never splits, on the screen nor in the log.
    const bool lead = sjis_lead_byte(static_cast<unsigned char>(c));
    const bool starts_pair = lead && !in_pair;
    if (starts_pair && column == kScreenColumns) column = kScreenColumns + 1;
    wrap_if_past_end();
    if (starts_pair && length + 1 >= kLongestLine) end();
    in_pair = starts_pair;
    append(&c, 1);
    ++column;
    if (length >= kLongestLine) end();
}

void LogLine::append(const char* bytes, std::size_t n) {
    std::memcpy(pending + length, bytes, n);
    length += n;
    for (std::size_t i = 0; i < n && blank; ++i) blank = bytes[i] == ' ';
    if (writing_weight < heaviest) heaviest = writing_weight;
}

// Past the last column the screen goes on at its next line while the log's line goes on:
// only a line of blanks ends there, so clear_echo's blank lines stay blank and what
// follows them starts a line of its own.
void LogLine::wrap_if_past_end() {
    if (column <= kScreenColumns) return;
    if (blank) {
        length = 0;
        heaviest = static_cast<int>(LineWeight::debug);
    }
    column = 1;
}

// Positioned writes further along the same screen line join it (the previous stations
// on one line); anything else starts a line of its own.
void LogLine::move_to(int to_line, int to_column) {
    if (to_line == line && to_column >= column && length > 0) {
        for (int i = column; i < to_column; ++i) {
            if (length >= kLongestLine) end();
            pending[length++] = ' ';
        }
    } else {
        end();
    }
    line = to_line;
    column = to_column;
}

void LogLine::end() {
    std::size_t last = length;
    while (last > 0 && pending[last - 1] == ' ') --last;
    if (out && last > 0) {
        shown.clear();
        if (weighed) {
            shown += '<';
            shown += static_cast<char>('0' + heaviest);
            shown += '>';
        }
        append_time_stamp(shown, local_time());
        append_printable_utf8(shown, std::string_view(pending, last));
        shown += '\n';
        if (unflushed + shown.size() > kHeldBytes) flush();
        std::fwrite(shown.data(), 1, shown.size(), out);
        unflushed += shown.size();
    }
    length = 0;
    blank = true;
    heaviest = static_cast<int>(LineWeight::debug);
}

void LogLine::flush() {
    if (out && unflushed > 0) std::fflush(out);
    unflushed = 0;
}

}  // namespace

std::unique_ptr<Console> make_log_console(std::FILE* out) {
    return std::make_unique<LogConsole>(out);
}

std::unique_ptr<Console> make_off_console() {
    return std::make_unique<LogConsole>(nullptr);
}

void hold_key_signals(bool held) {
    const sigset_t set = key_signal_set();
    ::sigprocmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace zorvik::platform

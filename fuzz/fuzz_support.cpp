#include "fuzz_support.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "station/station.hpp"
#include "tnc/tnc.hpp"
#include "users/users.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::fuzz {

namespace fs = std::filesystem;

namespace {

// The settings, texts and TNC parameters as read from the laid-out station.
struct Loaded {
    StationSettings settings;
    MessageTexts texts;
    TncParams params;
};
Loaded& loaded() {
    static Loaded l;
    return l;
}

bool quit_line() {
    return session.command_line[0] == 'Q' || session.command_line[0] == 'q';
}

}  // namespace

GuardConsole::GuardConsole() {
    out_ =
        ::fopencookie(this, "w", cookie_io_functions_t{nullptr, check_written, nullptr, nullptr});
    if (!out_) std::abort();
    // The log console takes the sysop's keys from signals; the fuzzer keeps its own.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};
    struct sigaction kept[5];
    for (int i = 0; i < 5; ++i) ::sigaction(signals[i], nullptr, &kept[i]);
    log_ = platform::make_log_console(out_);
    for (int i = 0; i < 5; ++i) ::sigaction(signals[i], &kept[i], nullptr);
}

GuardConsole::~GuardConsole() {
    log_.reset();
    std::fclose(out_);
}

void GuardConsole::check_and_clear() {
    log_->restore();  // ends the line being written
    std::fflush(out_);
}

ssize_t GuardConsole::check_written(void* self, const char* bytes, std::size_t n) {
    auto* guard = static_cast<GuardConsole*>(self);
    bool after_c2 = guard->after_c2_;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {  // the most of the log: no control at all
            after_c2 = false;
            continue;
        }
        const bool c0 = (b < 0x20 && b != '\n') || b == 0x7F;
        // C1 controls (U+0080 to U+009F) in UTF-8.
        const bool c1 = after_c2 && b >= 0x80 && b <= 0x9F;
        if (c0 || c1) {
            std::fprintf(stderr, "a raw control byte %02X reached the sysop's terminal\n",
                         c1 ? 0xC2 : b);
            std::abort();
        }
        after_c2 = b == 0xC2;
    }
    guard->after_c2_ = after_c2;
    return static_cast<ssize_t>(n);
}

std::uint8_t FuzzChannel::read() {
    return receive_available() ? static_cast<std::uint8_t>(incoming_[next_++]) : 0;
}

// Only a CR or a Ctrl-C is answered; every other byte passes without a look at the rest.
void FuzzChannel::send(std::uint8_t byte) {
    if (byte != '\r' && byte != kCtrlC) return;
    if (answers_lines_) {
        if (byte == '\r' && answered_ < pieces_.size()) feed(pieces_[answered_++]);
    } else if (byte == kCtrlC) {
        incoming_.insert(next_, "\r\ncmd:");
    }
}

// Never busy: the whole run goes, and only the bytes answered are looked at closer.
std::size_t FuzzChannel::send_run(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] == '\r' || bytes[i] == kCtrlC) send(bytes[i]);
    return n;
}

void FuzzChannel::clear() {
    incoming_.clear();
    next_ = 0;
    pieces_.clear();
    answered_ = 0;
    answers_lines_ = false;
    carrier_ = false;
}

void FuzzChannel::answer_lines_with(std::vector<std::string> pieces) {
    pieces_ = std::move(pieces);
    answered_ = 0;
    answers_lines_ = true;
}

// The station lives as long as the fuzzer; its temporary directory goes at exit.
FuzzStation& FuzzStation::get() {
    static FuzzStation* station = new FuzzStation();
    static const std::string root = station->tp.files.root();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
    }
    return *station;
}

FuzzStation::FuzzStation() {
    // Each idle call is a tenth of a second: the answer and hold times pass quickly.
    tp.idler.quantum_ms = 100;
    tp.door.console = &console;
    tp.door.files = &files;
    tp.install();
    if (init_station(tp.files.root().c_str()) != 0) std::abort();
    read_definition_file();
    read_message_file();
    read_tnc_file();
    loaded().settings = station_settings;
    loaded().texts = message_texts;
    loaded().params = tnc_params;
    files.snapshot();
    seed_records();
}

void FuzzStation::check_end(const test::RunEnded& end) {
    if (end.status == -1) {
        std::fprintf(stderr, "the station hangs: %s\n", end.program.c_str());
        std::abort();
    }
    if (end.exited) {
        std::fprintf(stderr, "the station exited with status %d\n", end.status);
        std::abort();
    }
}

void FuzzStation::begin_input() {
    console.check_and_clear();
    files.restore();
    reset_station_state();
    station_settings = loaded().settings;
    message_texts = loaded().texts;
    tnc_params = loaded().params;
    tp.idler.hooks.clear();
    tp.idler.idle_calls = 0;
    tp.idler.max_idle_calls = 200'000;
    tp.chainer.chains.clear();
    tp.clock.set(2026, 5, 1, 10, 0, 0);
    channel_.clear();
    tp.door.channels[0] = &channel_;
    tp.door.console = &console;
    tp.door.files = &files;
    tp.install();
    platform::serial_initialise(0, 0x4D);
    channel_.set_carrier(true);
    // A caller who has sent everything leaves, and so does a TNC that said everything.
    tp.idler.hooks.push_back([this] {
        if (channel_.said_everything()) channel_.set_carrier(false);
    });
    station_settings.def[99] = "1";
    traffic.current_port = 0;
    traffic.current_port_name = "144M";
    caller.caller_call = kCaller;
    caller.user_record_no = 1;
    caller.last_access_date = "26/04/30";
    caller.last_access_time = "21:05:00";
    session_init();
    session.menu_level = "C";
    session.connected = 1;
    clock_state.session_start_time = now_seconds();
    reset_hold_timer();
}

void FuzzStation::type(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) channel().feed(line + "\r\n");
}

void FuzzStation::run_session(int max_cycles) {
    for (int i = 0; i < max_cycles && !quit_line(); ++i) run_command_cycle();
}

// Two registered callers with profiles, two bulletins on B, a mail each way, a login
// macro and the access log lines of the visits.
void FuzzStation::seed_records() {
    auto visit = [this](const char* call, const std::vector<std::string>& registration,
                        const std::vector<std::string>& commands) {
        begin_input();
        caller.caller_call = call;
        caller.user_record_no = 0;
        type(registration);
        type(commands);
        type({"Q"});
        ends_normally([&] {
            send_opening_banner();
            user_login();
            run_session();
            session.end_reason = "NORMAL END  ";
            logout_update();
            access_log_append();
        });
        files.snapshot();
    };
    visit("JA1ABC", {"YAMADA TARO", "TOKYO MINATO-KU 1-2-3", "My station: 10 W", "."},
          {"W", "First bulletin", "Hello all", ".", "W", "Second", "73", ".", "SP JA1XYZ", "Hello",
           "Mail body", ".", "Y", "AT", "FN,L 3"});
    tp.clock.advance(600);
    visit("JA1XYZ", {"SUZUKI HANAKO", "OSAKA KITA-KU 4-5-6", "Portable station", "."},
          {"SP JA1ABC", "Reply", "Thanks", ".", "Y", "M", "R 1", "B", "R 1"});
}

// What the input made goes within the input: libFuzzer looks for leaks (a costly scan)
// after every input that allocated more than it freed.
void FuzzStation::end_input(bool files_whole) {
    console.check_and_clear();
    if (files_whole) check_files_whole();
    files.restore();
    channel_.clear();
    tp.idler.hooks.clear();
    tp.chainer.chains.clear();
}

// The seeded files are whole: only those the input changed are looked at.
void FuzzStation::check_files_whole() {
    for (const std::string& key : files.changed()) {
        const long size = files.size_of(key);
        if (size < 0) continue;  // removed, renamed away, or a directory
        const std::size_t dot = key.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : key.substr(dot);
        const std::size_t slash = key.rfind('/');
        const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
        bool torn = ((ext == ".IDX" || ext == ".LOG") && size % 256 != 0) ||
                    (name == "LOG.DAT" && size % 80 != 0);
        if (torn) {
            std::fprintf(stderr, "a torn record: %s (%ld bytes)\n", key.c_str(), size);
            std::abort();
        }
    }
}

std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace zorvik::fuzz

// The access log LOG.DAT: one line of 78 characters and CR LF for every ordinary visit,
// so line k always starts at byte (k - 1) x 80 and the count of lines is the size / 80.
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "platform/platform.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

namespace {

constexpr std::size_t kLineWidth = kLogLineWidth;
// The serial number keeps its eight positions: after the last it starts again at 1.
constexpr long kLastSerial = 99999999;
constexpr std::int32_t kDefaultLines = 20;
constexpr long kSecondsPerDay = 24L * 3600;

// The log's path, built where the failure reports and the error dump find it.
const char* log_path() {
    board.message_file_name.format("%s\\LOG.DAT", board.message_dir_name.c_str());
    return board.message_file_name.c_str();
}

// Seeks to the start of line k (1-based; k = count + 1 is the place of a new line).
void seek_line(platform::FileHandle f, std::int32_t k) {
    if (platform::files().seek(f, static_cast<long>(k - 1) * kLogLineSize, platform::Whence::set) !=
        0)
        file_failure("\aSEEK ERROR_LOG !", nullptr, nullptr);
}

// "HH:MM:SS" in seconds from the start of its day.
long seconds_of(const char* time, int& hour) {
    hour = clock_field(time, 0);
    return hour * 3600L + clock_field(time, 3) * 60L + clock_field(time, 6);
}

// The serial number of the log's last line, 0 for an empty log.
long last_serial(std::int32_t count) {
    const char* path = log_path();
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(path, "r+");
    if (f == platform::kNoFile) {
        traffic.buff.format("message_file_name=%s\n", path);
        console_print(traffic.buff);
        file_failure("\a***04-64", nullptr, nullptr);
    }
    long serial = 0;
    if (count >= 1) {
        seek_line(f, count);
        char line[kLogLineSize + 1] = {};
        platform::file_gets(f, line, sizeof line);
        Text<9> digits;
        digits.assign(line + 1, 8);
        serial = decimal_value(digits);
    }
    files.close(f);
    return serial;
}

// The port's label in its four positions, never cutting a double-byte character.
Text<5> port_label() {
    return column_text(traffic.current_port_name, 4);
}

void format_log_line(Text<kLineWidth + 2>& line, long serial) {
    const VisitTimes& v = visit_times;
    line.format(" %08ld %-8.8s  %-8.8s → %-8.8s  %2.2s:%2.2s:%2.2s  %-6.6s  %s  %-12.12s\n", serial,
                v.login_date.c_str(), v.login_time.c_str(), caller.logout_time.c_str(),
                v.connect_hours.c_str(), v.connect_minutes.c_str(), v.connect_seconds.c_str(),
                caller.caller_call.c_str(), port_label().c_str(), session.end_reason.c_str());
}

// A new line goes at the end of the last whole line, over a line a crash left torn.
void write_log_line(std::int32_t count, const char* line) {
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(log_path(), "r+");
    if (f == platform::kNoFile) file_failure("\a***04-105", nullptr, nullptr);
    seek_line(f, count + 1);
    platform::file_puts(f, line);
    files.close(f);
}

// The line as stored, with the duration (positions 42 to 49) coloured by its minutes.
void send_log_line(const Text<kLineWidth + 1>& line) {
    const std::int32_t minutes = decimal_value(Text<3>(line.c_str() + 45));
    const char* colour = minutes <= 15 ? ZORVIK_CYAN : (minutes <= 25 ? ZORVIK_YELLOW : ZORVIK_RED);
    const std::size_t n = line.size();
    // The call sign in it came from the caller's station.
    traffic.buff = caller_text(Text<43>().assign(line, n < 42 ? n : 42));
    traffic.buff.append(colour);
    if (n > 42) traffic.buff.append(line.c_str() + 42, 8);
    traffic.buff.append(ZORVIK_NORMAL);
    if (n > 50) traffic.buff.append(caller_text(line.c_str() + 50));
    send_line(traffic.buff);
}

// Reads line k (its 78 characters, without the line end).
void read_log_line(platform::FileHandle f, std::int32_t k, Text<kLineWidth + 1>& line) {
    seek_line(f, k);
    char raw[kLineWidth] = {};
    std::size_t got = platform::files().read(f, raw, kLineWidth);
    std::size_t n = 0;
    while (n < got && raw[n] != '\n' && raw[n] != '\r' && raw[n] != '\0') ++n;
    line.assign(raw, n);
}

// Board L puts the log directory into message_dir_name; the caller's board comes back
// afterwards.
Text<9> enter_log_board() {
    const Text<9> kept = board.board_letter;
    board.board_letter = "L";
    select_board();
    return kept;
}

void leave_log_board(const Text<9>& kept) {
    board.board_letter = kept;
    select_board();
}

}  // namespace

std::int32_t get_last_log() {
    records.record_count = 0;
    const char* path = log_path();
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(path, "r+");
    if (f == platform::kNoFile) f = files.open(path, "a");
    if (f == platform::kNoFile) file_failure("\a***04-349", nullptr, nullptr);
    if (files.seek(f, 0, platform::Whence::end) != 0) {
        files.close(f);
        console_print_weighted(platform::LineWeight::error, "\aSEEK ERROR1 ! in get_last_log()");
        fatal_report(kFatalDumpAndRestart);
    }
    const long size = files.tell(f);
    files.close(f);
    records.record_count = size > 0 ? static_cast<std::int32_t>(size / kLogLineSize) : 0;
    return records.record_count;
}

void visit_duration() {
    int login_hour = 0, logout_hour = 0;
    const long login = seconds_of(visit_times.login_time, login_hour);
    long logout = seconds_of(caller.logout_time, logout_hour);
    if (logout_hour < login_hour) logout += kSecondsPerDay;
    long d = logout - login;
    // Within the same hour of the next day: still the time since the arrival.
    if (d < 0) d += kSecondsPerDay;
    visit_times.connect_hours.format("%2ld", d / 3600);
    visit_times.connect_minutes.format("%2ld", d % 3600 / 60);
    visit_times.connect_seconds.format("%2ld", d % 60);
}

void access_log_append() {
    const Text<9> kept = enter_log_board();
    const std::int32_t count = get_last_log();
    long serial = last_serial(count) + 1;
    if (serial < 1 || serial > kLastSerial) serial = 1;
    visit_duration();
    Text<kLineWidth + 2> line;
    format_log_line(line, serial);
    write_log_line(count, line);
    leave_log_board(kept);
}

void access_log_list() {
    if (session.command_number < 0) {
        show_invalid_command();
        return;
    }
    const Text<9> kept = enter_log_board();
    const std::int32_t count = get_last_log();
    platform::Files& files = platform::files();
    platform::FileHandle f = files.open(log_path(), "r+");
    if (f == platform::kNoFile) file_failure("\a***04-159", nullptr, nullptr);
    std::int32_t n = session.command_number == 0 ? kDefaultLines : session.command_number;
    if (n >= count) n = count;
    send_blank_line();
    show_log_heading(n);
    show_log_column_heading();
    for (std::int32_t k = count - n + 1; k <= count; ++k) {
        Text<kLineWidth + 1> line;
        read_log_line(f, k, line);
        send_log_line(line);
        if (!caller_still_watching()) break;
    }
    files.close(f);
    show_log_end();
    leave_log_board(kept);
}

}  // namespace zorvik

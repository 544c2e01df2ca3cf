// The clock texts and the station's time limits. The limits and pauses count monotonic
// seconds, so a step of the system clock (NTP setting it at boot) neither stretches nor
// fires them; the date and time texts and the stamps compared here are calendar time.
#include <cstdint>

#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

constexpr std::int64_t kAnswerLimit = 30;
constexpr std::int64_t kIdleLimit = 1800;
constexpr std::int64_t kReaccessInterval = 180;

struct HoldWarning {
    std::int64_t seconds;
    const char* text;
};
constexpr HoldWarning kHoldWarnings[] = {
    {60, "\n" ZORVIK_RED "::::IPC > 1 MIN::::" ZORVIK_NORMAL "\n"},
    {120, "\n" ZORVIK_RED "::::IPC > 2 MIN::::" ZORVIK_NORMAL "\n"},
    {180, "\n" ZORVIK_RED "::::IPC > 3 MIN::::" ZORVIK_NORMAL "\n"},
    {240, "\n" ZORVIK_RED "::::IPC > 4 MIN::::" ZORVIK_NORMAL "\n"},
};

std::int64_t elapsed_since(std::int64_t stamp) {
    return now_seconds() - stamp;
}

struct StampFields {
    int field[6];  // year (full), month, day, hour, minute, second
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "NN?NN?NN": the three fields are the digit pairs, as clock_field reads them. Tested from
// the front, so a shorter text is never read past its end.
bool plain_clock_text(const char* t) {
    return is_digit(t[0]) && is_digit(t[1]) && t[2] != '\0' && is_digit(t[3]) && is_digit(t[4]) &&
           t[5] != '\0' && is_digit(t[6]) && is_digit(t[7]);
}

int digit_pair(const char* t) {
    return (t[0] - '0') * 10 + (t[1] - '0');
}

StampFields read_stamp(const char* date, const char* time) {
    // Every stamp the station writes has this form; the walks compare one per record.
    if (date && time && plain_clock_text(date) && plain_clock_text(time))
        return {{full_year(digit_pair(date)), digit_pair(date + 3), digit_pair(date + 6),
                 digit_pair(time), digit_pair(time + 3), digit_pair(time + 6)}};
    return {{full_year(clock_field(date, 0)), clock_field(date, 3), clock_field(date, 6),
             clock_field(time, 0), clock_field(time, 3), clock_field(time, 6)}};
}

// Seconds of a stamp on the station's own scale: every month 31 days, every year 12 x 31
// days, counted from 1988. It only ever grows with time, which is all the re-access test
// needs.
std::int64_t stamp_seconds(const char* date, const char* time) {
    StampFields s = read_stamp(date, time);
    std::int64_t days = (std::int64_t{s.field[0]} - 1988) * 12 * 31 + s.field[1] * 31 + s.field[2];
    return days * 86400 + s.field[3] * 3600 + s.field[4] * 60 + s.field[5];
}

bool is_yes(const char* flag) {
    return flag[0] == 'Y';
}

}  // namespace

std::int64_t now_seconds() {
    return platform::monotonic_seconds();
}

int clock_field(const char* text, int at) {
    const char* p = text ? text : "";
    for (int i = 0; i < at; ++i) {
        if (*p == '\0') return 0;
        ++p;
    }
    while (*p == ' ') ++p;
    int value = 0;
    for (int i = 0; i < 2 && *p >= '0' && *p <= '9'; ++i, ++p) value = value * 10 + (*p - '0');
    return value;
}

void read_clock() {
    platform::CalendarTime t = platform::local_time();
    clock_state.date_now.format("%02d/%02d/%02d", t.year % 100, t.month, t.day);
    clock_state.time_now.format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

void reset_hold_timer() {
    clock_state.line_read_start_time = now_seconds();
    clock_state.ipc_warn_level = 0;
}

void reset_idle_timer() {
    clock_state.idle_start_time = now_seconds();
}

int check_hold_time() {
    std::int64_t d = elapsed_since(clock_state.line_read_start_time);
    if (d > kHoldLimit) {
        clock_state.ipc_warn_level = 1;
        return 1;
    }
    for (const HoldWarning& w : kHoldWarnings) {
        if (d == w.seconds && clock_state.ipc_warn_level != w.seconds) {
            console_print(w.text);
            clock_state.ipc_warn_level = static_cast<std::int16_t>(w.seconds);
        }
    }
    return 0;
}

int check_access_time() {
    if (elapsed_since(clock_state.session_start_time) <= kAccessLimit) return 0;
    session.access_time_over = 1;
    return 1;
}

int check_answer_time() {
    return elapsed_since(clock_state.answer_wait_start_time) > kAnswerLimit ? 1 : 0;
}

int check_idle_time() {
    return elapsed_since(clock_state.idle_start_time) > kIdleLimit ? 1 : 0;
}

int access_interval_ok() {
    if (is_yes(caller.caller_is_sysop) || is_yes(caller.caller_is_sysop_ssid) ||
        is_yes(caller.caller_is_privileged)) {
        return 1;
    }
    read_clock();
    std::int64_t since = stamp_seconds(clock_state.date_now, clock_state.time_now) -
                         stamp_seconds(caller.last_access_date, caller.last_access_time);
    // A previous access in the future comes from a wrong clock setting; holding the caller
    // off until the clock catches up would lock every caller out, so it counts as long past.
    if (since < 0) return 1;
    return since >= kReaccessInterval ? 1 : 0;
}

// Each field but the year reads as 0 to 99, so the fields side by side in base 100 order
// the stamps as comparing them field by field from the year on does.
std::int64_t stamp_order(const char* date, const char* time) {
    const StampFields s = read_stamp(date, time);
    std::int64_t order = 0;
    for (int field : s.field) order = order * 100 + field;
    return order;
}

int stamp_is_earlier(const char* date1, const char* time1, const char* date2, const char* time2) {
    // Equal stamps: the first is not earlier.
    return stamp_order(date1, time1) < stamp_order(date2, time2) ? 1 : 0;
}

void pause_seconds(std::int32_t n) {
    read_clock();
    // Whole seconds: started anywhere within second t0, the pause ends when the count
    // passes t0 + n, that is after at least n and at most n + 1 seconds. A stop the
    // operating system asked for ends it at once and is served by what follows (the next
    // wait, or the restart after a file failure's pause, once its dump is written).
    std::int64_t t0 = now_seconds();
    while (now_seconds() <= t0 + n && !platform::stop_requested()) platform::idle();
}

}  // namespace zorvik

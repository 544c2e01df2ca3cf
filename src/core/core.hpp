// Station core: shared state, timers and clock, the fatal-error report and the small text
// operations. What other rooms may call.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/state.hpp"
#include "core/text.hpp"
#include "platform/platform.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {

// ---------------------------------------------------------------- texts
// Full-width Shift-JIS form of each printable ASCII byte, into traffic.conv_buff.
const char* to_fullwidth(const char* text);
// The count wrapped in a colour by its size, into traffic.conv_buff.
const char* colour_count(const char* text);
// The decimal value at the start of a text, as the station reads every number a caller
// types or a record field holds: white space, a sign, digits up to the first other
// character; no digits (or no text) give 0, values beyond 32 bits stop at the limits.
std::int32_t decimal_value(const char* text);

// The lines that end or cancel a multi-line text entry.
inline constexpr const char* end_marker = ".\n";
inline constexpr const char* cancel_marker = "..\n";

// ---------------------------------------------------------------- command numbers
// The number rules of every handler. A single number addresses entries 1..count; a range
// starts at 1 at the earliest and ends at count at the latest.
bool number_in_range(std::int32_t n, std::int32_t count);
// Raises session.range_from to 1 and lowers session.range_to to count. Returns the first
// number as the caller typed it: the range's heading shows that, only the walk starts at 1.
std::int32_t clamp_command_range(std::int32_t count);

// ---------------------------------------------------------------- points of rest
// Work beside the station that changes its files (the sysop's actions) runs only while the
// station rests: standing by between two passes over the ports, or waiting for a caller's
// next command. Nothing of a command is under way then, no working record is held for a
// write-back, and no file is open. A rest lasts while its guard lives; the waits inside it
// (the line reader's idle calls) are where the work may run.
class AtRest {
  public:
    AtRest();
    ~AtRest();
    AtRest(const AtRest&) = delete;
    AtRest& operator=(const AtRest&) = delete;

  private:
    bool before_;
};
bool station_at_rest();

// ---------------------------------------------------------------- timers and clock
// The caller's limits: seconds of silence (the hold time) and of the whole visit.
inline constexpr std::int64_t kHoldLimit = 300;
inline constexpr std::int64_t kAccessLimit = 1800;
void read_clock();  // refreshes clock_state.date_now and time_now
void reset_hold_timer();
void reset_idle_timer();
int check_hold_time();
int check_access_time();
int check_answer_time();
int check_idle_time();
int access_interval_ok();
int stamp_is_earlier(const char* date1, const char* time1, const char* date2, const char* time2);
// A number that orders stamps as stamp_is_earlier does: the first stamp is earlier exactly
// when its number is smaller.
std::int64_t stamp_order(const char* date, const char* time);

// The year a stamp's two digits stand for, read in a window so that data from a station of
// the 1990s orders correctly against today's: 80-99 are 1980-1999, 00-79 are 2000-2079.
constexpr int full_year(int yy) {
    return yy >= 80 ? 1900 + yy : 2000 + yy;
}
// Days since 1970-01-01 of a civil (proleptic Gregorian) date: differences of two are days.
constexpr std::int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// A stamp in the form every stamp the station writes ("YY/MM/DD" and "hh:mm:ss", digit
// pairs with any separator but a zero byte), read where it lies in a record: keys order
// such stamps as stamp_order does, and an index walk compares one per record.
struct StampKey {
    int year = 0;
    std::uint64_t date = 0, time = 0;  // the field's bytes big-endian, its separators zero
};

namespace stamp_bytes {
inline constexpr std::uint64_t kDigits = 0xFFFF00FFFF00FFFFull;  // the same read either way
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull & kDigits;

// The 8 bytes at t as one number whose first byte is the highest, and whether they are a
// field of the plain form. Each digit's lane is checked at once: below 80h, not above '9'
// (adding 46h reaches 80h), not below '0' (taking 30h from it with 80h set keeps 80h).
inline bool plain_field(const unsigned char* t, std::uint64_t& digits) {
    std::uint64_t x;
    std::memcpy(&x, t, sizeof x);
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    digits = x & kDigits;
    return ((digits & kHigh) == 0) & (((digits + (0x4646464646464646ull & kDigits)) & kHigh) == 0) &
           ((((digits | kHigh) - (0x3030303030303030ull & kDigits)) & kHigh) == kHigh) &
           (((x >> 16) & 0xFF) != 0) & (((x >> 40) & 0xFF) != 0);
}
}  // namespace stamp_bytes

// Reads the 8 bytes at date and at time; false when either is not in that form.
inline bool plain_stamp_key(const unsigned char* date, const unsigned char* time, StampKey& key) {
    if (!(stamp_bytes::plain_field(date, key.date) & stamp_bytes::plain_field(time, key.time)))
        return false;
    key.year = full_year((date[0] - '0') * 10 + (date[1] - '0'));
    return true;
}
inline bool stamp_key_later(const StampKey& a, const StampKey& b) {
    if (a.year != b.year) return a.year > b.year;
    return a.date != b.date ? a.date > b.date : a.time > b.time;
}

void pause_seconds(std::int32_t n);
std::int64_t now_seconds();  // the monotonic count the timers use
// The two-digit field at position at of a "YY/MM/DD" or "HH:MM:SS" text, read as far as it
// holds digits (blanks before them skipped); a text too short for it reads as 0.
int clock_field(const char* text, int at);

// ---------------------------------------------------------------- fatal-error report
// The kinds of fatal_report: chain to the restart program; dump to "error.txt", then chain;
// chain without a dump (an impossible port memo); any other kind ends the station with exit
// status 1. A failed chain ends the station with status 75: none of these returns.
constexpr std::int16_t kFatalRestart = 1;
constexpr std::int16_t kFatalDumpAndRestart = 2;
constexpr std::int16_t kFatalRestartWithoutDump = 9;
[[noreturn]] void fatal_report(std::int16_t kind);
// The convention of every file-handling step: the code line (as "\a***02-58"), the object
// line "label=value\n" when label is given, the pause, then
// fatal_report(kFatalDumpAndRestart).
[[noreturn]] void file_failure(const char* code, const char* label, const char* value,
                               int pause = 10);
// Chains to the restart program; when that fails the station ends with status 75. A
// stop the operating system asked for is carried out instead (serve_stop_request).
[[noreturn]] void restart_station();

}  // namespace zorvik

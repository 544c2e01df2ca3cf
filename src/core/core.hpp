// Station core: shared state, timers and clock, the fatal-error report and the small text
// operations. What other rooms may call.
#pragma once

#include <cstdint>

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

// The sysop's actions on a running station: its status, a board's listing, the deletion of
// a bulletin, a mail or a registration, and the expiry of old bulletins. They are asked for
// from beside the station (the control socket, the web console) and run in its one thread
// while it rests (station_at_rest: standing by, or waiting for a caller's command), through
// the very procedures of the commands on the air. What they leave of the shared state (the
// current board, the working records, the counts) is put back as it was, so a caller's
// visit goes on untouched and sees the change at its next command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/text.hpp"

namespace zorvik {

// ---------------------------------------------------------------- the procedures
enum class Outcome { done, refused };

// Where an action says what it did: lines for people (Shift-JIS, as the station's own texts
// are), items of named fields for scripts, and the reason of a refusal (one line, ASCII).
class ActionReport {
  public:
    virtual ~ActionReport() = default;
    virtual void line(const char* text) = 0;
    struct Field {
        const char* name;
        const char* value;
    };
    virtual void item(const Field* fields, int count) = 0;
    virtual void number(const char* name, std::int64_t value) = 0;
    Outcome refuse(const char* reason) {
        refused_because = reason;
        return Outcome::refused;
    }
    Text<160> refused_because;
};

// Whether an action may run now: the station rests and holds no record file open.
bool actions_may_run();

// Each runs only when actions_may_run(); board letters in either case.
Outcome report_status(ActionReport& report);
// The live bulletins of a board from position from to to (0: to the last).
Outcome list_board(char letter, std::int32_t from, std::int32_t to, ActionReport& report);
Outcome delete_bulletin(char letter, std::int32_t n, ActionReport& report);
Outcome delete_mail(const char* call, std::int32_t n, ActionReport& report);
Outcome delete_registration(const char* call, ActionReport& report);
// Deletes the bulletins dated more than days days before today, on one board (letter) or,
// with letter 0, on every board but the restricted ones (P, C, G, A).
Outcome expire_bulletins(char letter, std::int32_t days, ActionReport& report);

// Whole days from the "YY/MM/DD" date to today's date (negative for a later one); false for
// a text that is no date.
bool days_before_today(const char* date, std::int32_t& days);

// ---------------------------------------------------------------- housekeeping
// zorvik.exp beside zorvik.def: a lifetime in days per board letter, in the operator files'
// line format ("EXP_B" and the days on the next line). Read at start-up; no file, no expiry.
constexpr const char* kLifetimeFile = "zorvik.exp";
void read_lifetime_file();
// Once a day, when the station stands by: every board's bulletins past their lifetime are
// deleted and the console says how many. Run from the stand-by loop.
void expire_by_lifetimes();
void reset_actions_state();

// ---------------------------------------------------------------- requests
// What the host adds to the station's own view of its ports: each port's kind and whether
// its TNC answers (as far as the host can tell), and whether the host has a file open.
struct ControlHost {
    std::function<std::string(int port)> port_kind = [](int) { return std::string(); };
    std::function<bool(int port)> port_answers = [](int) { return true; };
    std::function<bool()> files_busy = [] { return false; };
};
void set_control_host(const ControlHost& host);

// One request line (words: "delete B 3", "expire 30", ...) answered as a JSON object:
// "result" "done", "refused" or "usage", "reason" (one line), "lines" (UTF-8) and what the
// action has for scripts ("items", "count"). False, with nothing answered, while the station
// cannot take the action yet: the request waits and is asked again.
bool answer_control_request(const std::string& request, std::string& reply);

}  // namespace zorvik

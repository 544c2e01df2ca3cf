// The station's own housekeeping: the bulletins that outlived their board's lifetime
// (zorvik.exp) are expired once a day while the station stands by.
#include <cstdint>

#include "actions/actions.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"

namespace zorvik {
namespace {

constexpr std::int32_t kNoLifetime = -1;

struct HousekeepingState {
    std::int32_t lifetime[26];  // days per board letter A..Z, kNoLifetime for none
    bool any = false;
    Text<9> expired_on;  // the date ("YY/MM/DD") of the last expiry
};
HousekeepingState housekeeping;

// What the console needs is said by the expiry itself.
class QuietReport : public ActionReport {
  public:
    void line(const char*) override {}
    void item(const Field*, int) override {}
    void number(const char*, std::int64_t) override {}
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// "B 30": a board letter, blanks, the days; anything after them is a comment.
void take_lifetime_line(const char* line) {
    char letter = line[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || !is_blank(line[1])) return;
    const char* p = line + 1;
    while (is_blank(*p)) ++p;
    if (*p < '0' || *p > '9') return;
    housekeeping.lifetime[letter - 'A'] = decimal_value(p);
    housekeeping.any = true;
}

}  // namespace

void reset_actions_state() {
    for (std::int32_t& days : housekeeping.lifetime) days = kNoLifetime;
    housekeeping.any = false;
    housekeeping.expired_on.clear();
}

void read_lifetime_file() {
    reset_actions_state();
    platform::Files& fs = platform::files();
    const platform::FileHandle f = fs.open(kLifetimeFile, "r");
    if (f == platform::kNoFile) return;
    char line[256];
    while (platform::file_gets(f, line, sizeof line)) take_lifetime_line(line);
    fs.close(f);
}

void expire_by_lifetimes() {
    if (!housekeeping.any || session.connected == 1) return;
    read_clock();
    if (housekeeping.expired_on.equals(clock_state.date_now)) return;
    housekeeping.expired_on = clock_state.date_now;
    for (int i = 0; i < 26; ++i) {
        if (housekeeping.lifetime[i] == kNoLifetime) continue;
        QuietReport quiet;
        static_cast<void>(
            expire_bulletins(static_cast<char>('A' + i), housekeeping.lifetime[i], quiet));
    }
}

}  // namespace zorvik

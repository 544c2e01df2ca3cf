#include <gtest/gtest.h>

#include <string>

#include "core/core.hpp"
#include "platform/platform.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// ---------------------------------------------------------------- stamp_is_earlier
TEST(StampIsEarlier, OrdersByTheFirstFieldThatDiffers) {
    struct Case {
        const char *date1, *time1, *date2, *time2;
        int earlier;
    };
    const Case cases[] = {
        {"99/12/31", "23:59:59", "00/01/01", "00:00:00", 1},  // across the century
        {"00/01/01", "00:00:00", "99/12/31", "23:59:59", 0},
        {"25/12/31", "23:59:59", "26/01/01", "00:00:00", 1},  // across a year end
        {"26/01/01", "00:00:00", "25/12/31", "23:59:59", 0},
        {"26/05/01", "10:00:00", "26/05/01", "10:00:01", 1},  // seconds only
        {"26/05/01", "10:00:01", "26/05/01", "10:00:00", 0},
        {"26/05/01", "10:00:00", "26/05/01", "10:00:00", 0},  // equal
        {"26/01/31", "23:00:00", "26/02/01", "01:00:00", 1},  // the day decides, not the hour
        {"95/06/01", "12:00:00", "26/01/01", "00:00:00", 1},  // data moved from the 1990s
        {"79/12/31", "00:00:00", "80/01/01", "00:00:00", 0},  // 2079 is after 1980
        {"", "", "26/01/01", "00:00:00", 1},                  // empty reads as 2000/00/00
        // Texts not of the written form read field by field: blanks before the digits
        // skipped, a field read as far as it holds digits, a short text's missing fields 0.
        {" 5/ 3/ 1", " 9: 0: 0", "05/03/01", "09:00:01", 1},
        {"05/03/01", "09:00:01", " 5/ 3/ 1", " 9: 0: 1", 0},
        {"26/5/1", "10:00:00", "26/05/01", "10:00:00", 1},  // the day's place is past its end
        {"26/05", "10:00:00", "26/05/01", "10:00:00", 1},
        {"26/05/0x", "10:00:00", "26/05/00", "10:00:00", 0},  // "0x" reads as 0
        {"26-05-02", "10.00.00", "26/05/01", "23:59:59", 0},  // any separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stamp_is_earlier(c.date1, c.time1, c.date2, c.time2), c.earlier)
            << c.date1 << " " << c.time1 << " vs " << c.date2 << " " << c.time2;
    }
}

// A walk's key of a stamp in place: taken exactly for the written form, whatever byte
// stands in any place of either field, and ordering those stamps as stamp_order does.
TEST(PlainStampKey, TakesTheWrittenFormOnlyAndOrdersItAsStampOrder) {
    auto written_form = [](const std::string& t) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        return digit(t[0]) && digit(t[1]) && t[2] != '\0' && digit(t[3]) && digit(t[4]) &&
               t[5] != '\0' && digit(t[6]) && digit(t[7]);
    };
    auto key_of = [](const std::string& date, const std::string& time, StampKey& key) {
        return plain_stamp_key(reinterpret_cast<const unsigned char*>(date.data()),
                               reinterpret_cast<const unsigned char*>(time.data()), key);
    };
    const std::string others[][2] = {{"79/12/31", "23:59:59"}, {"80/01/01", "00:00:00"},
                                     {"26/05/01", "10:00:00"}, {"26/05/01", "10:00:01"},
                                     {"99/12/31", "23:59:59"}, {"00/01/01", "00:00:00"}};
    int plain = 0;
    for (const char* base : {"26/05/01", "99-12-31", "00 00 00"}) {
        for (int field = 0; field < 2; ++field) {
            for (int at = 0; at < 8; ++at) {
                for (int byte = 0; byte < 256; ++byte) {
                    std::string date = base, time = "10:00:00";
                    (field == 0 ? date : time)[at] = static_cast<char>(byte);
                    SCOPED_TRACE(testing::Message()
                                 << "field " << field << " place " << at << " byte " << byte);
                    StampKey key;
                    ASSERT_EQ(key_of(date, time, key), written_form(date) && written_form(time));
                    if (!written_form(date) || !written_form(time)) continue;
                    ++plain;
                    for (const auto& o : others) {
                        StampKey other;
                        ASSERT_TRUE(key_of(o[0], o[1], other));
                        const std::string d = date.substr(0, 8), t = time.substr(0, 8);
                        EXPECT_EQ(stamp_key_later(key, other),
                                  stamp_order(d.c_str(), t.c_str()) >
                                      stamp_order(o[0].c_str(), o[1].c_str()));
                        EXPECT_EQ(stamp_key_later(other, key),
                                  stamp_order(o[0].c_str(), o[1].c_str()) >
                                      stamp_order(d.c_str(), t.c_str()));
                    }
                }
            }
        }
    }
    // Of each field's bytes, ten digits in each of six places and any byte but zero in the
    // two between the pairs.
    EXPECT_EQ(plain, 3 * 2 * (6 * 10 + 2 * 255));
}

// ---------------------------------------------------------------- on the virtual clock
class TimersTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;

    std::int64_t mono_ms() { return platform_.clock.now_ms(); }
    // Lets time run on the virtual clock the way a wait loop does.
    void run_for(std::int64_t seconds) {
        // The end is fixed before the first idle call. The loop relies on idle() moving the clock,
        // and stops at the first step that reaches or passes the end.
        std::int64_t end = mono_ms() + seconds * 1000;
        while (mono_ms() < end) platform::idle();
    }
    // Counts overlapping matches too, because each search resumes one character after the last
    // hit: "aa" occurs twice in "aaa".
    int count(const std::string& text) {
        int n = 0;
        const std::string& all = platform_.console.transcript;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

// Entry i belongs to minute i + 1 of the hold time. The warning level reads 60 after the first
// entry and 240 after the last.
const char* const kWarnings[] = {
    "\n\033[31m::::IPC > 1 MIN::::\033[m\n",
    "\n\033[31m::::IPC > 2 MIN::::\033[m\n",
    "\n\033[31m::::IPC > 3 MIN::::\033[m\n",
    "\n\033[31m::::IPC > 4 MIN::::\033[m\n",
};

std::string plain(const char* warning) {
    // The console writer turns the colour sequences into colours; the text stays.
    std::string s(warning);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\033') {
            // Jumps to the closing 'm', which the loop's increment then steps over; each escape
            // must therefore have one. The first warning becomes "\n::::IPC > 1 MIN::::\n".
            i = s.find('m', i);
            continue;
        }
        out += s[i];
    }
    return out;
}

TEST_F(TimersTest, SilentCallerSeesFourWarningsThenExpiresAfterThreeHundredSeconds) {
    reset_hold_timer();
    std::int64_t start = mono_ms();
    while (!check_hold_time()) platform::idle();
    // Whole seconds: the count must pass 300, so the wait ends in the 301st second.
    EXPECT_GT(mono_ms() - start, 300'000);
    // Depending on where in a second the start falls, the wait is a little over 300 s or up to 301
    // s; the remainder leaves room for the last idle step.
    EXPECT_LT(mono_ms() - start, 302'000);
    // Expiry leaves its own mark, neither the 240 of the last warning nor the 0 of a fresh timer.
    EXPECT_EQ(clock_state.ipc_warn_level, 1);
    std::string all = platform_.console.transcript;
    std::size_t at = 0;
    for (const char* w : kWarnings) {
        EXPECT_EQ(count(plain(w)), 1) << w;
        // Searching from the previous warning's position makes a warning that came too early count
        // as not found.
        std::size_t found = all.find(plain(w), at);
        ASSERT_NE(found, std::string::npos) << "in order: " << w;
        at = found;
    }
}

TEST_F(TimersTest, WarningComesAtTheMinuteNotBefore) {
    reset_hold_timer();
    run_for(59);
    EXPECT_EQ(check_hold_time(), 0);
    EXPECT_EQ(count(plain(kWarnings[0])), 0);
    run_for(1);
    EXPECT_EQ(check_hold_time(), 0);
    EXPECT_EQ(check_hold_time(), 0);  // tested again in the same second: shown once
    EXPECT_EQ(count(plain(kWarnings[0])), 1);
    EXPECT_EQ(clock_state.ipc_warn_level, 60);
}

TEST_F(TimersTest, AnswerAtTwoHundredNinetyNineSecondsStartsAFreshHoldTime) {
    reset_hold_timer();
    // Checking every second passes through all four warning minutes without reaching the limit.
    for (int i = 0; i < 299; ++i) {
        run_for(1);
        ASSERT_EQ(check_hold_time(), 0) << i;
    }
    EXPECT_EQ(clock_state.ipc_warn_level, 240);
    reset_hold_timer();  // the caller's line arrived
    EXPECT_EQ(clock_state.ipc_warn_level, 0);
    run_for(60);
    EXPECT_EQ(check_hold_time(), 0);
    // The transcript keeps the first round, so the one-minute warning now stands there twice: once
    // per hold time.
    EXPECT_EQ(count(plain(kWarnings[0])), 2);
    // 60 + 240 makes exactly 300 s, which is still allowed; the next second expires.
    run_for(240);
    EXPECT_EQ(check_hold_time(), 0);
    run_for(1);
    EXPECT_EQ(check_hold_time(), 1);
}

TEST_F(TimersTest, SessionAnswerAndIdleLimits) {
    clock_state.session_start_time = now_seconds();
    clock_state.answer_wait_start_time = now_seconds();
    reset_idle_timer();
    run_for(30);
    EXPECT_EQ(check_answer_time(), 0);
    run_for(1);
    EXPECT_EQ(check_answer_time(), 1);
    // 31 s have already passed, so this brings the total to exactly 1800 s, the last moment that
    // both the session and idle limits accept.
    run_for(1800 - 31);
    EXPECT_EQ(check_access_time(), 0);
    EXPECT_EQ(check_idle_time(), 0);
    EXPECT_EQ(session.access_time_over, 0);
    run_for(1);
    EXPECT_EQ(check_access_time(), 1);
    // check_access_time() also records its result in the session, not just in its return value.
    EXPECT_EQ(session.access_time_over, 1);
    EXPECT_EQ(check_idle_time(), 1);
}

TEST_F(TimersTest, LimitsIgnoreAStepOfTheCalendarClock) {
    reset_hold_timer();
    reset_idle_timer();
    platform_.clock.set(2030, 1, 1, 0, 0, 0);  // NTP sets the clock years ahead
    // Measured by the calendar, both timers would be years past their limits.
    EXPECT_EQ(check_hold_time(), 0);
    EXPECT_EQ(check_idle_time(), 0);
}

// Fields are padded to two digits and the century is dropped. clock_state follows a change of the
// clock once read_clock() is called again.
TEST_F(TimersTest, ReadClockGivesTwoDigitDateAndTime) {
    platform_.clock.set(2026, 5, 1, 9, 3, 7);
    read_clock();
    EXPECT_EQ(std::string(clock_state.date_now), "26/05/01");
    EXPECT_EQ(std::string(clock_state.time_now), "09:03:07");
    platform_.clock.set(1999, 12, 31, 23, 59, 59);
    read_clock();
    EXPECT_EQ(std::string(clock_state.date_now), "99/12/31");
    EXPECT_EQ(std::string(clock_state.time_now), "23:59:59");
}

TEST_F(TimersTest, PauseAcrossAYearEndTakesThreeToFourSeconds) {
    platform_.clock.set(1999, 12, 31, 23, 59, 59);
    platform_.clock.advance_ms(500);  // anywhere inside the last second
    std::int64_t start = mono_ms();
    std::int64_t idles = platform_.idler.idle_calls;
    pause_seconds(3);
    std::int64_t took = mono_ms() - start;
    EXPECT_GE(took, 3000);
    EXPECT_LE(took, 4000);
    EXPECT_GT(platform_.idler.idle_calls, idles);  // it waited through the idle call
    read_clock();
    EXPECT_EQ(std::string(clock_state.date_now), "00/01/01");
}

TEST_F(TimersTest, PauseStartedOnAWholeSecond) {
    platform_.clock.set(2026, 5, 1, 0, 0, 0);
    std::int64_t start = mono_ms();
    pause_seconds(10);
    std::int64_t took = mono_ms() - start;
    EXPECT_GE(took, 10000);
    EXPECT_LE(took, 11000);
}

// A pause serves no key, but a stop the operating system asked for ends it at once: the
// wait or the restart that follows carries the stop out.
TEST_F(TimersTest, AStopRequestEndsAPause) {
    platform_.clock.set(2026, 5, 1, 0, 0, 0);
    std::int64_t start = mono_ms();
    platform_.idler.hooks.push_back([this, start] {
        if (mono_ms() - start == 1500) platform_.stop.raise(platform::kKeyF3);
    });
    pause_seconds(10);
    EXPECT_EQ(mono_ms() - start, 1500);
    pause_seconds(3);
    EXPECT_EQ(mono_ms() - start, 1500);
}

// ---------------------------------------------------------------- access_interval_ok
class AccessIntervalTest : public TimersTest {
  protected:
    // Set the clock before calling this. It leaves the sysop and privilege flags alone, and a "Y"
    // in one of them would decide the answer regardless of the stamps.
    int after(const char* last_date, const char* last_time) {
        caller.last_access_date = last_date;
        caller.last_access_time = last_time;
        return access_interval_ok();
    }
};

TEST_F(AccessIntervalTest, CallerMayComeBackAfterOneHundredEightySeconds) {
    platform_.clock.set(2026, 5, 1, 12, 3, 0);
    EXPECT_EQ(after("26/05/01", "12:00:01"), 0);  // 179 s
    EXPECT_EQ(after("26/05/01", "12:00:00"), 1);  // 180 s
    EXPECT_EQ(after("26/04/30", "23:59:00"), 1);
    EXPECT_EQ(std::string(clock_state.date_now), "26/05/01");  // the clock was read
}

TEST_F(AccessIntervalTest, CountsAcrossTheCenturyWithTheYearWindow) {
    platform_.clock.set(2000, 1, 1, 0, 1, 59);
    // 60 s before midnight plus 119 s after. Without the year window, 99 would lie in the future,
    // which counts as long past and would give 1 here.
    EXPECT_EQ(after("99/12/31", "23:59:00"), 0);  // 179 s
    platform_.clock.set(2000, 1, 1, 0, 2, 0);
    EXPECT_EQ(after("99/12/31", "23:59:00"), 1);  // 180 s
}

TEST_F(AccessIntervalTest, CountsAcrossAYearEnd) {
    platform_.clock.set(2027, 1, 1, 0, 1, 0);
    EXPECT_EQ(after("26/12/31", "23:59:00"), 0);  // 120 s
    platform_.clock.set(2027, 1, 1, 0, 2, 0);
    EXPECT_EQ(after("26/12/31", "23:59:00"), 1);
}

// A stamp ahead of the clock, by 30 seconds or by years, does not keep the caller out.
TEST_F(AccessIntervalTest, PreviousAccessInTheFutureCountsAsLongPast) {
    platform_.clock.set(2026, 5, 1, 12, 0, 0);
    EXPECT_EQ(after("26/05/01", "12:00:30"), 1);
    EXPECT_EQ(after("31/01/01", "00:00:00"), 1);
}

TEST_F(AccessIntervalTest, SysopsAndPrivilegedCallersAlwaysEnter) {
    platform_.clock.set(2026, 5, 1, 12, 0, 0);
    const char* now_date = "26/05/01";
    // Each flag is tried alone with a gap of zero seconds, then cleared so that it cannot carry
    // the next one.
    for (Text<2>* flag :
         {&caller.caller_is_sysop, &caller.caller_is_sysop_ssid, &caller.caller_is_privileged}) {
        *flag = "Y";
        EXPECT_EQ(after(now_date, "12:00:00"), 1);
        *flag = "N";
    }
    // With all three flags at "N" the same zero gap is refused, which shows that the flags made
    // the difference.
    EXPECT_EQ(after(now_date, "12:00:00"), 0);
}

}  // namespace
}  // namespace zorvik

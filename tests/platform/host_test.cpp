// The host clock, the idle call and the door the program entry installs.
#include "platform/host.hpp"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "support/test_platform.hpp"

namespace zorvik {
namespace {

TEST(HostClock, GivesTheHostsCalendarAndLocalTime) {
    auto clock = platform::make_host_clock();
    std::int64_t before = std::time(nullptr);
    std::int64_t now = clock->calendar_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    std::time_t t = static_cast<std::time_t>(clock->calendar_seconds());
    std::tm tm{};
    ::localtime_r(&t, &tm);
    platform::CalendarTime lt = clock->local_time();
    EXPECT_EQ(lt.year, tm.tm_year + 1900);
    EXPECT_EQ(lt.month, tm.tm_mon + 1);
    EXPECT_EQ(lt.day, tm.tm_mday);
    std::int64_t m = clock->monotonic_seconds();
    EXPECT_GE(clock->monotonic_seconds(), m);
}

TEST(HostClock, AFastClockStartsAtTheHostsTime) {
    auto clock = platform::make_host_clock(60.0);
    EXPECT_LE(clock->calendar_seconds() - std::time(nullptr), 1);
}

class CountingChannel : public test::QueueChannel {
  public:
    void pump() override { ++pumps; }
    void descriptor_polled(bool ready) override { notes.push_back(ready ? 'r' : '-'); }
    int wait_descriptor() const override { return fd; }
    std::int64_t next_due_ms() const override { return due_ms; }
    int pumps = 0;
    std::string notes;  // what each idle call told of the descriptor: ready, not ready
    int fd = -1;
    std::int64_t due_ms = -1;
};

// A clock that stands at a given millisecond of its monotonic count.
class StandingClock : public platform::Clock {
  public:
    explicit StandingClock(std::int64_t ms) : ms_(ms) {}
    std::int64_t calendar_seconds() override { return 0; }
    std::int64_t monotonic_seconds() override { return ms_ / 1000; }
    std::int64_t monotonic_ms() override { return ms_; }
    platform::CalendarTime local_time() override { return {}; }

  private:
    std::int64_t ms_;
};

double host_ms_now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One idle call on channels a and c with the clock standing at clock_ms; the host
// milliseconds it took.
double idle_once(CountingChannel& a, CountingChannel& c, std::int64_t clock_ms, double rate = 1.0) {
    StandingClock clock(clock_ms);
    platform::Door door;
    door.channels[0] = &a;
    door.channels[2] = &c;
    door.clock = &clock;
    platform::install(door);
    auto idler = platform::make_host_idler(rate);
    const double start = host_ms_now();
    idler->idle();
    const double took = host_ms_now() - start;
    platform::install(platform::Door{});
    return took;
}

TEST(HostIdler, PumpsEveryInstalledChannelAfterEachWait) {
    CountingChannel a, c;
    idle_once(a, c, 999);
    idle_once(a, c, 1999);
    EXPECT_EQ(a.pumps, 2);
    EXPECT_EQ(c.pumps, 2);
}

// With nothing ready and nothing due the wait lasts until the next whole second of the
// station's clock, in host time at the clock's rate: the station's timers count seconds.
TEST(HostIdler, WaitsForTheNextWholeSecondWhenNothingIsDue) {
    CountingChannel a, c;
    EXPECT_GE(idle_once(a, c, 5'900), 100.0);
    EXPECT_GE(idle_once(a, c, 5'800, 4.0), 50.0);
    c.due_ms = 5'950;  // a channel's due time comes first
    EXPECT_GE(idle_once(a, c, 5'900), 50.0);
}

// A descriptor that is ready, or a channel with work due now, ends the wait at once; a
// second away is far more than any host takes for the call itself.
TEST(HostIdler, AReadyDescriptorOrWorkDueNowEndsTheWaitAtOnce) {
    CountingChannel a, c;
    c.due_ms = 100;
    EXPECT_LT(idle_once(a, c, 100), 900.0);
    c.due_ms = 50;  // overdue
    EXPECT_LT(idle_once(a, c, 100), 900.0);
    c.due_ms = -1;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    a.fd = pipe_fds[0];
    EXPECT_LT(idle_once(a, c, 0), 900.0);
    EXPECT_EQ(a.pumps, 3);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// Each pump hears what the one poll found on the channel's descriptor, also when nothing
// was to be waited for; a channel without a descriptor hears nothing.
TEST(HostIdler, TellsEachChannelWhetherItsDescriptorWasReady) {
    CountingChannel a, c;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    a.fd = pipe_fds[0];
    a.due_ms = 0;  // due: the poll does not wait
    idle_once(a, c, 100);
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    idle_once(a, c, 100);
    EXPECT_EQ(a.notes, "-r");
    EXPECT_EQ(c.notes, "");
    EXPECT_EQ(c.pumps, 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(HostPlatform, InstallsTheHostDoorOnTheStationDirectory) {
    test::TestFiles scratch;  // only for its temporary directory
    scratch.write_file("STATION/ZORVIK.DEF", "DEF_1\n");
    scratch.make_dir("OLD");
    platform::HostOptions options;
    options.station_directory = scratch.root() + "/STATION";
    options.drives = {{'C', scratch.root() + "/OLD"}};
    options.console = platform::HostOptions::ConsoleKind::off;
    auto host = platform::install_host_platform(options);
    const platform::Door& door = platform::installed();
    EXPECT_EQ(door.files, host->files.get());
    EXPECT_EQ(door.console, host->console.get());
    EXPECT_EQ(door.channels[0], nullptr);
    EXPECT_TRUE(platform::files().exists("zorvik.def"));
    EXPECT_EQ(platform::files().make_directory("C:\\LOGS"), 0);
    EXPECT_TRUE(scratch.has_file("OLD/LOGS"));
    EXPECT_FALSE(platform::serial_receive_available(0));
    platform::install(platform::Door{});
}

TEST(HostRandom, GivesDifferentValues) {
    std::uint32_t a = platform::random_u32(), b = platform::random_u32(),
                  c = platform::random_u32();
    EXPECT_FALSE(a == b && b == c);
}

}  // namespace
}  // namespace zorvik

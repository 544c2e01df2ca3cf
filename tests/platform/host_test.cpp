// The host clock, the idle call and the door the program entry installs.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/platform.hpp"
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
    int pumps = 0;
};

TEST(HostIdler, PumpsEveryInstalledChannel) {
    CountingChannel a, c;
    platform::Door door;
    door.channels[0] = &a;
    door.channels[2] = &c;
    platform::install(door);
    auto idler = platform::make_host_idler(0);
    idler->idle();
    idler->idle();
    EXPECT_EQ(a.pumps, 2);
    EXPECT_EQ(c.pumps, 2);
    platform::install(platform::Door{});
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

// The watched console: every drawing call reaches the console it shows and its picture,
// and keys pushed from beside the station reach the station behind the sysop's own.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen_model.hpp"
#include "support/test_platform.hpp"

namespace zorvik::test {
namespace {

using platform::WatchedConsole;

// The shown console: the test's capture console, which the watched console owns a
// forwarder to.
struct Shown {
    test::CaptureConsole capture;
    WatchedConsole watched{std::make_unique<test::ForwardingConsole>(capture)};
};

TEST(WatchedConsole, DrawsOnTheShownConsoleAndInItsPicture) {
    Shown shown;
    WatchedConsole& watched = shown.watched;
    std::uint64_t before = watched.revision();
    watched.clear_screen();
    watched.set_colour(2);
    watched.set_window(3, 20);
    watched.move_cursor(5, 10);
    watched.write("JA1ABC \x93\xfa", 9);
    watched.fill_box(0, 0, 639, 15, 3);
    const test::CaptureConsole& capture = shown.capture;
    EXPECT_EQ(capture.transcript, "JA1ABC \x93\xfa");
    EXPECT_EQ(capture.text_at(5, 10, 9), "JA1ABC \x93\xfa");
    EXPECT_EQ(capture.cell(5, 10).colour, 2);
    EXPECT_EQ(capture.window_top(), 3);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(watched.model().text(5), std::string(9, ' ') + "JA1ABC \xe6\x97\xa5");
    EXPECT_EQ(watched.model().cell(5, 10).colour, 2);
    EXPECT_EQ(watched.model().cell(1, 1).background, 3);
    int line = 0, column = 0;
    watched.cursor(line, column);
    EXPECT_EQ(line, 5);
    EXPECT_EQ(column, 19);
    EXPECT_GT(watched.revision(), before);
}

TEST(WatchedConsole, PushedKeysFollowTheSysopsOwnAndTheQueueIsBounded) {
    Shown shown;
    WatchedConsole& watched = shown.watched;
    EXPECT_FALSE(watched.key_waiting());
    EXPECT_TRUE(watched.push_key(platform::kKeyF1));
    shown.capture.keys.push_back(platform::kKeyF5);
    ASSERT_TRUE(watched.key_waiting());
    EXPECT_EQ(watched.read_key(), platform::kKeyF5);
    ASSERT_TRUE(watched.key_waiting());
    EXPECT_EQ(watched.read_key(), platform::kKeyF1);
    EXPECT_FALSE(watched.key_waiting());
    EXPECT_EQ(watched.read_key(), 0);
    int pushed = 0;
    while (watched.push_key(platform::kKeyF2)) ++pushed;
    EXPECT_EQ(pushed, 16);
}

}  // namespace
}  // namespace zorvik::test

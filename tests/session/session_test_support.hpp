// A caller on port 1 of the test platform, with marker texts in place of the operator's:
// MSG_n reads "<n>", the title of board X reads "tX", the previous access was
// 26/04/30 21:05:00.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_platform.hpp"

namespace zorvik::session_test {

// What the caller receives: a sent text carries its terminating zero byte on the wire.
std::string line(const std::string& text);    // text, zero byte, CR
std::string prompt(const std::string& text);  // text, zero byte
inline const std::string blank = "\r";
std::string marker(int n);  // "<n>"
std::string repeat(const std::string& text, int times);

class SessionTest : public ::testing::Test {
  protected:
    SessionTest();
    // What the station sent to the caller since the last call.
    std::string sent() { return platform.channel[0].take_sent(); }
    // A line typed by the caller, as the TNC delivers it: CR and LF.
    void caller_types(const std::string& text) { platform.channel[0].feed(text + "\r\n"); }
    void set_board(const char* letter, const char* title);
    // The TNC's answer to the Ctrl-C of a refusal screen.
    void answer_ctrl_c_with_cmd();
    test::TestPlatform platform;
};

// A screen and the bytes it sends, for tables of screens.
struct ScreenCase {
    const char* name;
    void (*show)();
    std::string expected;
};
std::string case_name(const ::testing::TestParamInfo<ScreenCase>& info);

class ScreenTableTest : public SessionTest, public ::testing::WithParamInterface<ScreenCase> {
  protected:
    void check() {
        GetParam().show();
        EXPECT_EQ(sent(), GetParam().expected);
    }
};

}  // namespace zorvik::session_test

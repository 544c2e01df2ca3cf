// A caller on port 1 of the test platform, with marker texts in place of the operator's:
// MSG_n reads "<n>", the title of board X reads "tX", the previous access was
// 26/04/30 21:05:00.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"

namespace zorvik::session_test {

using test::blank;
using test::kInvalid;
using test::line;
using test::marker;
using test::prompt;
using test::record_image;

std::string repeat(const std::string& text, int times);

class SessionTest : public test::CallerTest {
  protected:
    SessionTest();
    void set_board(const char* letter, const char* title);
    // The TNC's answer to the Ctrl-C of a refusal screen.
    void answer_ctrl_c_with_cmd();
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

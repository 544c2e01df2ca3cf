// The dispatch table: which handler a line reaches on which board, with which arguments.
#include <climits>
#include <ostream>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik {
void PrintTo(Command command, std::ostream* os) {
    *os << "Command #" << static_cast<int>(command);
}
}  // namespace zorvik

namespace zorvik::session_test {
namespace {

constexpr std::int32_t kAny = INT32_MIN + 1;  // not looked at

struct Route {
    const char* line;
    const char* board;
    Command command;
    const char* board_after = nullptr;  // nullptr: unchanged
    std::int32_t number = kAny, from = kAny, to = kAny;
    const char* argument = nullptr;
    const char* sysop_ssid = "N";
    const char* sysop = "N";
    const char* kill_by_all = "N";
};

void PrintTo(const Route& route, std::ostream* os) {
    *os << '"' << route.line << "\" on " << route.board;
}

class DispatchTest : public SessionTest, public ::testing::WithParamInterface<Route> {};

TEST_P(DispatchTest, TheLineReachesItsHandler) {
    const Route& r = GetParam();
    set_board(r.board, "title");
    caller.caller_is_sysop_ssid = r.sysop_ssid;
    caller.caller_is_sysop = r.sysop;
    station_settings.def[29] = r.kill_by_all;
    session.command_line = r.line;
    session.command_number = session.range_from = session.range_to = -77;

    EXPECT_EQ(decide_command(), r.command);
    EXPECT_STREQ(board.board_letter, r.board_after ? r.board_after : r.board);
    if (r.number != kAny) {
        EXPECT_EQ(session.command_number, r.number);
    }
    if (r.from != kAny) {
        EXPECT_EQ(session.range_from, r.from);
    }
    if (r.to != kAny) {
        EXPECT_EQ(session.range_to, r.to);
    }
    if (r.argument) {
        EXPECT_STREQ(session.command_argument, r.argument);
    }
    EXPECT_EQ(sent(), "");  // deciding shows nothing
}

using C = Command;

INSTANTIATE_TEST_SUITE_P(
    Boards, DispatchTest,
    ::testing::Values(
        Route{.line = "BYE\n", .board = "D", .command = C::board_selected, .board_after = "B"},
        Route{.line = "d\n", .board = "B", .command = C::board_selected, .board_after = "D"},
        Route{.line = "X\n", .board = "B", .command = C::board_selected, .board_after = "X"},
        Route{.line = "G\n", .board = "B", .command = C::board_selected, .board_after = "G"},
        Route{.line = "U\n", .board = "B", .command = C::user_board, .board_after = "U"},
        Route{.line = "A\n", .board = "B", .command = C::board_selected, .board_after = "A"},
        Route{.line = "M\n", .board = "B", .command = C::mail_board, .board_after = "M"},
        Route{.line = "c\n", .board = "B", .command = C::board_selected, .board_after = "C"},
        Route{.line = "B D R 5\n", .board = "S", .command = C::board_selected, .board_after = "D"},
        Route{.line = "B Q\n", .board = "S", .command = C::invalid_command, .board_after = "B"},
        Route{.line = "U R 2\n",
              .board = "B",
              .command = C::show_user_profile,
              .board_after = "U",
              .number = 2},
        Route{.line = "m r 1\n",
              .board = "B",
              .command = C::mail_read,
              .board_after = "M",
              .number = 1},
        Route{.line = "M SP JA1ABC\n",
              .board = "B",
              .command = C::board_selected,
              .board_after = "S"},
        Route{.line = "L R 1\n", .board = "B", .command = C::access_log_list, .number = 0},
        Route{.line = "1\n", .board = "B", .command = C::menu_level},
        Route{.line = "\n", .board = "B", .command = C::invalid_command},
        Route{.line = "", .board = "B", .command = C::invalid_command},
        Route{.line = "?\n", .board = "B", .command = C::invalid_command},
        Route{.line = "Hello\n", .board = "B", .command = C::show_help}));

INSTANTIATE_TEST_SUITE_P(
    MacroAndMail, DispatchTest,
    ::testing::Values(
        Route{.line = "AT\n", .board = "B", .command = C::set_login_macro},
        Route{.line = "AT\r", .board = "B", .command = C::set_login_macro},
        Route{.line = "at\n", .board = "B", .command = C::set_login_macro},
        Route{.line = "AT RN\n", .board = "B", .command = C::nothing},
        Route{.line = "ATX\n", .board = "B", .command = C::nothing},
        Route{.line = "CK 5\n", .board = "B", .command = C::invalid_command},
        Route{.line = "M CK 5\n",
              .board = "B",
              .command = C::sent_mail_list,
              .board_after = "M",
              .number = 5},
        Route{.line = "ck\n", .board = "M", .command = C::sent_mail_list, .number = 0},
        Route{.line = "MR 3\n", .board = "M", .command = C::sent_mail_reread, .number = 3},
        Route{.line = "MR 0\n", .board = "M", .command = C::invalid_command},
        Route{.line = "MR\n", .board = "M", .command = C::invalid_command},
        Route{.line = "MR 3\n", .board = "B", .command = C::invalid_command},
        Route{.line = "SP JA1ABC\n", .board = "B", .command = C::mail_send, .argument = "JA1ABC"},
        Route{.line = "SP JA1 ABC\n", .board = "U", .command = C::mail_send, .argument = "JA1ABC"},
        Route{.line = "sp 7k1ab\n", .board = "B", .command = C::mail_send, .argument = "7k1ab"},
        Route{.line = "SP JA1\n", .board = "B", .command = C::invalid_call},
        Route{.line = "SP JA1ABCD\n", .board = "B", .command = C::invalid_call},
        Route{.line = "SP\n", .board = "B", .command = C::invalid_call}));

INSTANTIATE_TEST_SUITE_P(
    Reading, DispatchTest,
    ::testing::Values(
        Route{.line = "R 0\n", .board = "B", .command = C::invalid_command},
        Route{.line = "R abc\n", .board = "B", .command = C::invalid_command},
        Route{.line = "R -3\n", .board = "B", .command = C::invalid_command},
        Route{.line = "R\n", .board = "B", .command = C::invalid_command},
        Route{.line = "R ,5\n", .board = "B", .command = C::invalid_command},
        Route{.line = "R 3\n", .board = "B", .command = C::message_read, .number = 3},
        Route{.line = "r 3 4\n", .board = "B", .command = C::message_read, .number = 34},
        Route{.line = "R 40000\n", .board = "B", .command = C::message_read, .number = 40000},
        Route{.line = "R 99999999999\n",
              .board = "B",
              .command = C::message_read,
              .number = INT32_MAX},
        Route{.line = "R 3\n", .board = "M", .command = C::mail_read, .number = 3},
        Route{.line = "R 3\n", .board = "U", .command = C::show_user_profile, .number = 3},
        Route{.line = "R 3,5\n",
              .board = "B",
              .command = C::message_read_range,
              .number = 3,
              .from = 3,
              .to = 5},
        Route{.line = "R 3,5\n", .board = "M", .command = C::mail_read_range, .from = 3, .to = 5},
        Route{
            .line = "R 3,5\n", .board = "U", .command = C::show_profile_range, .from = 3, .to = 5},
        Route{.line = "R 3,\n", .board = "B", .command = C::message_read_range, .from = 3, .to = 0},
        Route{.line = "R 3,-9999999999\n",
              .board = "B",
              .command = C::message_read_range,
              .from = 3,
              .to = INT32_MIN},
        Route{.line = "RN\n", .board = "B", .command = C::message_read_new},
        Route{.line = "RN\n", .board = "M", .command = C::mail_read_new},
        Route{.line = "rn\n", .board = "U", .command = C::show_new_profiles},
        Route{.line = "RN 5\n", .board = "B", .command = C::nothing},
        Route{.line = "RX\n", .board = "B", .command = C::read_new_all_boards},
        Route{.line = "RX 1\n", .board = "B", .command = C::nothing}));

INSTANTIATE_TEST_SUITE_P(
    Writing, DispatchTest,
    ::testing::Values(
        Route{.line = "W\n", .board = "B", .command = C::message_post},
        Route{.line = "w\n", .board = "M", .command = C::mail_send},
        Route{.line = "W\n", .board = "U", .command = C::edit_own_entry},
        Route{.line = "W\n", .board = "B", .command = C::write_denied, .sysop_ssid = "Y"},
        Route{.line = "W\n", .board = "B", .command = C::message_post, .sysop = "Y"},
        Route{.line = " w \n", .board = "B", .command = C::message_post, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "M", .command = C::mail_send, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "U", .command = C::invalid_command, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "B", .command = C::write_denied},
        Route{.line = " w x\n", .board = "B", .command = C::invalid_command, .sysop_ssid = "Y"},
        Route{.line = " W \n", .board = "B", .command = C::invalid_command, .sysop_ssid = "Y"}));

INSTANTIATE_TEST_SUITE_P(
    Deleting, DispatchTest,
    ::testing::Values(
        Route{.line = "K 4\n", .board = "B", .command = C::delete_refused, .number = 4},
        Route{.line = "K 4\n", .board = "U", .command = C::delete_refused},
        Route{.line = "K 4\n", .board = "M", .command = C::mail_message_delete, .number = 4},
        Route{.line = "K 4\n", .board = "B", .command = C::message_delete, .kill_by_all = "Yes"},
        Route{.line = "K 4\n", .board = "B", .command = C::message_delete, .kill_by_all = "y"},
        Route{.line = "K 4\n", .board = "U", .command = C::delete_user, .kill_by_all = "Y"},
        Route{.line = "K 4\n", .board = "B", .command = C::message_delete, .sysop = "Y"},
        Route{.line = "K 4\n", .board = "B", .command = C::delete_refused, .sysop_ssid = "Y"},
        Route{.line = "K 4\n", .board = "B", .command = C::delete_refused, .kill_by_all = ""},
        Route{.line = "K 0\n", .board = "M", .command = C::nothing},
        Route{.line = "K 4,5\n", .board = "M", .command = C::mail_message_delete, .number = 4},
        Route{.line = "K -2\n", .board = "M", .command = C::mail_message_delete, .number = -2}));

INSTANTIATE_TEST_SUITE_P(
    Listing, DispatchTest,
    ::testing::Values(
        Route{.line = "FA\n", .board = "B", .command = C::list_all_board},
        Route{.line = "FA\n", .board = "M", .command = C::list_all_mail},
        Route{.line = "fa\n", .board = "U", .command = C::list_all_users},
        Route{.line = "FA 3\n", .board = "B", .command = C::nothing},
        Route{.line = "FN\n", .board = "B", .command = C::list_new},
        Route{.line = "FN\n", .board = "M", .command = C::list_new},
        Route{.line = "FN\n", .board = "U", .command = C::list_new_users},
        Route{.line = "FX\n", .board = "U", .command = C::scan_new_all_boards},
        Route{.line = "FX 1\n", .board = "B", .command = C::nothing},
        Route{.line = "F 5\n", .board = "B", .command = C::list_last, .number = 5},
        Route{.line = "F 5\n", .board = "M", .command = C::list_last, .number = 5},
        Route{.line = "F 5\n", .board = "U", .command = C::list_last_users, .number = 5},
        Route{.line = "F 3,10\n", .board = "B", .command = C::list_range, .from = 3, .to = 10},
        Route{.line = "F 3,10\n", .board = "U", .command = C::list_user_range, .from = 3, .to = 10},
        Route{.line = "F -5,3\n", .board = "U", .command = C::list_user_range, .from = -5, .to = 3},
        Route{.line = "F -5\n", .board = "B", .command = C::list_last, .number = -5},
        Route{.line = "F 0\n", .board = "B", .command = C::invalid_command},
        Route{.line = "F\n", .board = "B", .command = C::invalid_command},
        Route{.line = "L\n", .board = "B", .command = C::access_log_list, .number = 0},
        Route{.line = "L 5\n", .board = "M", .command = C::access_log_list, .number = 5},
        Route{.line = "FT abc\n", .board = "B", .command = C::search_titles, .argument = "abc"},
        Route{.line = "FT a b c\n", .board = "B", .command = C::search_titles, .argument = "abc"},
        Route{.line = "FT abc\n", .board = "M", .command = C::invalid_command},
        Route{.line = "FT abc\n", .board = "U", .command = C::invalid_command},
        Route{.line = "FT \n", .board = "B", .command = C::invalid_command},
        Route{.line = "FC JA1ABC\n", .board = "U", .command = C::search_call, .argument = "JA1ABC"},
        Route{.line = "FC JA1ABC\n", .board = "B", .command = C::invalid_command},
        Route{.line = "FC\n", .board = "U", .command = C::invalid_command}));

TEST_F(SessionTest, TheMenuLevelFollowsTheFirstDigit) {
    for (auto [typed, level] : {std::pair{"1\n", "A"}, {"2\n", "B"}, {"3\n", "C"}, {"12\n", "A"}}) {
        session.menu_level = "X";
        session.command_line = typed;
        EXPECT_EQ(decide_command(), Command::menu_level);
        EXPECT_STREQ(session.menu_level, level) << typed;
    }
}

TEST_F(SessionTest, SelectingABoardShowsItsTitleAndMailHasItsOwn) {
    session.command_line = "d\n";
    decide_command();
    EXPECT_STREQ(board.current_board_title, "tD");
    session.command_line = "M\n";
    decide_command();
    EXPECT_STREQ(board.current_board_title, "\x97\x58\x95\xd6");  // 郵便
}

TEST_F(SessionTest, ALongTitleSettingIsCutTo19Characters) {
    station_settings.def[12] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    session.command_line = "D\n";
    decide_command();
    EXPECT_STREQ(board.current_board_title, "ABCDEFGHIJKLMNOPQRS");
}

TEST_F(SessionTest, AnAddresseeGivenWithSpIsHandedToTheMailSender) {
    session.command_line = "SP JA1 XYZ\n";
    ASSERT_EQ(decide_command(), Command::mail_send);
    EXPECT_STREQ(session.mail_addressee, "JA1XYZ");
    EXPECT_EQ(session.mail_to_given, 1);
}

TEST_F(SessionTest, ALongLineKeepsItsWholeArgument) {
    const std::string text(200, 'x');
    session.command_line = ("FT " + text + "\n").c_str();
    ASSERT_EQ(decide_command(), Command::search_titles);
    EXPECT_EQ(std::string(session.command_argument), text);
}

TEST(NumberRules, SingleNumbersAndRangesStayWithinTheCount) {
    EXPECT_FALSE(number_in_range(0, 5));
    EXPECT_FALSE(number_in_range(-1, 5));
    EXPECT_TRUE(number_in_range(1, 5));
    EXPECT_TRUE(number_in_range(5, 5));
    EXPECT_FALSE(number_in_range(6, 5));
    session.range_from = -5;
    session.range_to = 3;
    EXPECT_EQ(clamp_command_range(10), -5);  // as typed, for the heading
    EXPECT_EQ(session.range_from, 1);
    EXPECT_EQ(session.range_to, 3);
    session.range_from = 4;
    session.range_to = INT32_MAX;
    clamp_command_range(10);
    EXPECT_EQ(session.range_from, 4);
    EXPECT_EQ(session.range_to, 10);
}

}  // namespace
}  // namespace zorvik::session_test

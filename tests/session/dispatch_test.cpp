// The dispatch table: which handler a line reaches on which board, with which arguments.
#include <climits>
#include <ostream>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/interpreter.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"
#include "users/users.hpp"

namespace zorvik::session_test {
namespace {

// INT32_MIN itself cannot serve as the marker: it is a real expected value, for the line "R
// 3,-9999999999".
constexpr std::int32_t kAny = INT32_MIN + 1;  // not looked at

struct Route {
    const char* line;
    const char* board;
    Handler handler;                    // nullptr: nothing is carried out
    const char* board_after = nullptr;  // nullptr: the decision names no board
    std::int32_t number = kAny, from = kAny, to = kAny;
    const char* argument = nullptr;
    const char* menu_level = nullptr;  // nullptr: the decision leaves it
    // The three permission fields default to "N", so a row without them describes an ordinary
    // caller on a station where callers may not delete bulletins.
    const char* sysop_ssid = "N";
    const char* sysop = "N";
    const char* kill_by_all = "N";
};

// Makes a failing row show its line and board; without it GoogleTest would print the raw bytes of
// the struct.
void PrintTo(const Route& route, std::ostream* os) {
    *os << '"' << route.line << "\" on " << route.board;
}

// The board the caller is on once the decision is carried out: the line's own board
// letter, else its prefix; "" when it names none.
std::string board_named(const Decision& decision) {
    char letter = decision.board ? decision.board : decision.prefix_board;
    return letter ? std::string(1, letter) : "";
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
    session.command_argument = "before";
    session.menu_level = "X";
    session.mail_addressee = "";
    session.mail_to_given = 0;
    session.connected = 1;

    const Decision d = decide_command();
    EXPECT_EQ(d.handler, r.handler);
    EXPECT_EQ(board_named(d), r.board_after ? r.board_after : "");
    if (r.number != kAny) {
        EXPECT_EQ(d.arguments.number, r.number);
    }
    if (r.from != kAny) {
        EXPECT_EQ(d.arguments.from, r.from);
    }
    if (r.to != kAny) {
        EXPECT_EQ(d.arguments.to, r.to);
    }
    if (r.argument) {
        EXPECT_STREQ(d.arguments.argument, r.argument);
    }
    if (r.menu_level) {
        EXPECT_STREQ(d.menu_level, r.menu_level);
    } else {
        EXPECT_EQ(d.menu_level, nullptr);
    }
    // Deciding changes nothing and shows nothing.
    EXPECT_STREQ(board.board_letter, r.board);
    EXPECT_STREQ(board.current_board_title, "title");
    EXPECT_STREQ(session.command_line, r.line);
    EXPECT_EQ(session.command_number, -77);
    EXPECT_EQ(session.range_from, -77);
    EXPECT_EQ(session.range_to, -77);
    EXPECT_STREQ(session.command_argument, "before");
    EXPECT_STREQ(session.mail_addressee, "");
    EXPECT_EQ(session.mail_to_given, 0);
    EXPECT_STREQ(session.menu_level, "X");
    EXPECT_EQ(session.connected, 1);
    EXPECT_EQ(sent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, DispatchTest,
    ::testing::Values(
        Route{.line = "BYE\n", .board = "D", .handler = nullptr, .board_after = "B"},
        Route{.line = "d\n", .board = "B", .handler = nullptr, .board_after = "D"},
        Route{.line = "X\n", .board = "B", .handler = nullptr, .board_after = "X"},
        Route{.line = "G\n", .board = "B", .handler = nullptr, .board_after = "G"},
        Route{.line = "U\n", .board = "B", .handler = show_user_board_notice, .board_after = "U"},
        Route{.line = "A\n", .board = "B", .handler = nullptr, .board_after = "A"},
        Route{.line = "M\n", .board = "B", .handler = show_mail_board_notice, .board_after = "M"},
        Route{.line = "c\n", .board = "B", .handler = nullptr, .board_after = "C"},
        Route{.line = "B D R 5\n", .board = "S", .handler = nullptr, .board_after = "D"},
        Route{.line = "B Q\n", .board = "S", .handler = show_invalid_command, .board_after = "B"},
        Route{.line = "U R 2\n",
              .board = "B",
              .handler = show_user_profile,
              .board_after = "U",
              .number = 2},
        Route{
            .line = "m r 1\n", .board = "B", .handler = mail_read, .board_after = "M", .number = 1},
        Route{.line = "M SP JA1ABC\n", .board = "B", .handler = nullptr, .board_after = "S"},
        Route{.line = "L R 1\n", .board = "B", .handler = list_access_log, .number = 0},
        Route{.line = "1\n", .board = "B", .handler = nullptr, .menu_level = "A"},
        Route{.line = "\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "", .board = "B", .handler = show_invalid_command},
        Route{.line = "?\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "Hello\n", .board = "B", .handler = show_help}));

INSTANTIATE_TEST_SUITE_P(
    MacroAndMail, DispatchTest,
    ::testing::Values(
        Route{.line = "AT\n", .board = "B", .handler = set_login_macro},
        Route{.line = "AT\r", .board = "B", .handler = set_login_macro},
        Route{.line = "at\n", .board = "B", .handler = set_login_macro},
        Route{.line = "AT RN\n", .board = "B", .handler = nullptr},
        Route{.line = "ATX\n", .board = "B", .handler = nullptr},
        Route{.line = "CK 5\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "M CK 5\n",
              .board = "B",
              .handler = sent_mail_list,
              .board_after = "M",
              .number = 5},
        Route{.line = "ck\n", .board = "M", .handler = sent_mail_list, .number = 0},
        Route{.line = "MR 3\n", .board = "M", .handler = reread_sent_mail, .number = 3},
        Route{.line = "MR 0\n", .board = "M", .handler = show_invalid_command},
        Route{.line = "MR\n", .board = "M", .handler = show_invalid_command},
        Route{.line = "MR 3\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "SP JA1ABC\n", .board = "B", .handler = mail_send, .argument = "JA1ABC"},
        Route{.line = "SP JA1 ABC\n", .board = "U", .handler = mail_send, .argument = "JA1ABC"},
        Route{.line = "sp 7k1ab\n", .board = "B", .handler = mail_send, .argument = "7k1ab"},
        Route{.line = "SP JA1\n", .board = "B", .handler = show_invalid_call},
        Route{.line = "SP JA1ABCD\n", .board = "B", .handler = show_invalid_call},
        Route{.line = "SP\n", .board = "B", .handler = show_invalid_call}));

INSTANTIATE_TEST_SUITE_P(
    Reading, DispatchTest,
    ::testing::Values(
        Route{.line = "R 0\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "R abc\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "R -3\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "R\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "R ,5\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "R 3\n", .board = "B", .handler = message_read, .number = 3},
        Route{.line = "r 3 4\n", .board = "B", .handler = message_read, .number = 34},
        Route{.line = "R 40000\n", .board = "B", .handler = message_read, .number = 40000},
        Route{
            .line = "R 99999999999\n", .board = "B", .handler = message_read, .number = INT32_MAX},
        Route{.line = "R 3\n", .board = "M", .handler = mail_read, .number = 3},
        Route{.line = "R 3\n", .board = "U", .handler = show_user_profile, .number = 3},
        Route{.line = "R 3,5\n",
              .board = "B",
              .handler = message_read_range,
              .number = 3,
              .from = 3,
              .to = 5},
        Route{.line = "R 3,5\n", .board = "M", .handler = mail_read_range, .from = 3, .to = 5},
        Route{.line = "R 3,5\n", .board = "U", .handler = show_profile_range, .from = 3, .to = 5},
        Route{.line = "R 3,\n", .board = "B", .handler = message_read_range, .from = 3, .to = 0},
        Route{.line = "R 3,-9999999999\n",
              .board = "B",
              .handler = message_read_range,
              .from = 3,
              .to = INT32_MIN},
        Route{.line = "RN\n", .board = "B", .handler = message_read_new},
        Route{.line = "RN\n", .board = "M", .handler = mail_read_new},
        Route{.line = "rn\n", .board = "U", .handler = show_new_profiles},
        Route{.line = "RN 5\n", .board = "B", .handler = nullptr},
        Route{.line = "RX\n", .board = "B", .handler = read_new_all_boards},
        Route{.line = "RX 1\n", .board = "B", .handler = nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Writing, DispatchTest,
    ::testing::Values(
        Route{.line = "W\n", .board = "B", .handler = message_post},
        Route{.line = "w\n", .board = "M", .handler = mail_send},
        Route{.line = "W\n", .board = "U", .handler = edit_own_entry},
        Route{.line = "W\n", .board = "B", .handler = refuse_write, .sysop_ssid = "Y"},
        Route{.line = "W\n", .board = "B", .handler = message_post, .sysop = "Y"},
        Route{.line = " w \n", .board = "B", .handler = message_post, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "M", .handler = mail_send, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "U", .handler = show_invalid_command, .sysop_ssid = "Y"},
        Route{.line = " w \n", .board = "B", .handler = refuse_write},
        Route{.line = " w x\n", .board = "B", .handler = show_invalid_command, .sysop_ssid = "Y"},
        Route{.line = " W \n", .board = "B", .handler = show_invalid_command, .sysop_ssid = "Y"}));

INSTANTIATE_TEST_SUITE_P(
    Deleting, DispatchTest,
    ::testing::Values(
        Route{.line = "K 4\n", .board = "B", .handler = show_delete_refused, .number = 4},
        Route{.line = "K 4\n", .board = "U", .handler = show_delete_refused},
        Route{.line = "K 4\n", .board = "M", .handler = mail_message_delete, .number = 4},
        Route{.line = "K 4\n", .board = "B", .handler = message_delete, .kill_by_all = "Yes"},
        Route{.line = "K 4\n", .board = "B", .handler = message_delete, .kill_by_all = "y"},
        Route{.line = "K 4\n", .board = "U", .handler = delete_user, .kill_by_all = "Y"},
        Route{.line = "K 4\n", .board = "B", .handler = message_delete, .sysop = "Y"},
        Route{.line = "K 4\n", .board = "B", .handler = show_delete_refused, .sysop_ssid = "Y"},
        Route{.line = "K 4\n", .board = "B", .handler = show_delete_refused, .kill_by_all = ""},
        Route{.line = "K 0\n", .board = "M", .handler = nullptr},
        Route{.line = "K 4,5\n", .board = "M", .handler = mail_message_delete, .number = 4},
        Route{.line = "K -2\n", .board = "M", .handler = mail_message_delete, .number = -2}));

INSTANTIATE_TEST_SUITE_P(
    Listing, DispatchTest,
    ::testing::Values(
        Route{.line = "FA\n", .board = "B", .handler = list_all_bulletins},
        Route{.line = "FA\n", .board = "M", .handler = list_all},
        Route{.line = "fa\n", .board = "U", .handler = list_all_users},
        Route{.line = "FA 3\n", .board = "B", .handler = nullptr},
        Route{.line = "FN\n", .board = "B", .handler = list_new},
        Route{.line = "FN\n", .board = "M", .handler = list_new},
        Route{.line = "FN\n", .board = "U", .handler = list_new_users},
        Route{.line = "FX\n", .board = "U", .handler = scan_new_all_boards},
        Route{.line = "FX 1\n", .board = "B", .handler = nullptr},
        Route{.line = "F 5\n", .board = "B", .handler = list_last, .number = 5},
        Route{.line = "F 5\n", .board = "M", .handler = list_last, .number = 5},
        Route{.line = "F 5\n", .board = "U", .handler = list_last_users, .number = 5},
        Route{.line = "F 3,10\n", .board = "B", .handler = list_range, .from = 3, .to = 10},
        Route{.line = "F 3,10\n", .board = "U", .handler = list_user_range, .from = 3, .to = 10},
        Route{.line = "F -5,3\n", .board = "U", .handler = list_user_range, .from = -5, .to = 3},
        Route{.line = "F -5\n", .board = "B", .handler = list_last, .number = -5},
        Route{.line = "F 0\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "F\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "L\n", .board = "B", .handler = list_access_log, .number = 0},
        Route{.line = "L 5\n", .board = "M", .handler = list_access_log, .number = 5},
        Route{.line = "FT abc\n",
              .board = "B",
              .handler = search_titles_for_argument,
              .argument = "abc"},
        Route{.line = "FT a b c\n",
              .board = "B",
              .handler = search_titles_for_argument,
              .argument = "abc"},
        Route{.line = "FT abc\n", .board = "M", .handler = show_invalid_command},
        Route{.line = "FT abc\n", .board = "U", .handler = show_invalid_command},
        Route{.line = "FT \n", .board = "B", .handler = show_invalid_command},
        Route{.line = "FC JA1ABC\n",
              .board = "U",
              .handler = search_call_for_argument,
              .argument = "JA1ABC"},
        Route{.line = "FC JA1ABC\n", .board = "B", .handler = show_invalid_command},
        Route{.line = "FC\n", .board = "U", .handler = show_invalid_command}));

TEST_F(SessionTest, TheMenuLevelFollowsTheFirstDigit) {
    for (auto [typed, level] : {std::pair{"1\n", "A"}, {"2\n", "B"}, {"3\n", "C"}, {"12\n", "A"}}) {
        session.menu_level = "X";
        session.command_line = typed;
        const Decision d = decide_command();
        EXPECT_STREQ(session.menu_level, "X") << typed;
        carry_out(d);
        EXPECT_STREQ(session.menu_level, level) << typed;
    }
    EXPECT_EQ(sent(), "");
}

TEST_F(SessionTest, SelectingABoardShowsItsTitleAndMailHasItsOwn) {
    session.command_line = "d\n";
    carry_out(decide_command());
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_STREQ(board.current_board_title, "tD");
    session.command_line = "M\n";
    carry_out(decide_command());
    EXPECT_STREQ(board.board_letter, "M");
    EXPECT_STREQ(board.current_board_title, "\x97\x58\x95\xd6");  // 郵便
}

TEST_F(SessionTest, ALongTitleSettingIsCutTo19Characters) {
    station_settings.def[12] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    session.command_line = "D\n";
    carry_out(decide_command());
    EXPECT_STREQ(board.current_board_title, "ABCDEFGHIJKLMNOPQRS");
}

// The prefix's board is entered, then the board the rest of the line names, and the rest
// is what the session loop sees afterwards: B Q ends the visit.
TEST_F(SessionTest, ABoardPrefixIsTakenOffTheLineWhenCarriedOut) {
    set_board("S", "title");
    session.command_line = "B D R 5\n";
    const Decision d = decide_command();
    EXPECT_EQ(d.prefix_board, 'B');
    EXPECT_EQ(d.board, 'D');
    carry_out(d);
    EXPECT_STREQ(board.board_letter, "D");
    EXPECT_STREQ(session.command_line, "D R 5\n");

    session.command_line = "b Q\n";
    carry_out(decide_command());
    EXPECT_STREQ(board.board_letter, "B");
    EXPECT_STREQ(session.command_line, "Q\n");
}

TEST_F(SessionTest, AnAddresseeGivenWithSpIsHandedToTheMailSender) {
    session.command_line = "SP JA1 XYZ\n";
    Decision d = decide_command();
    ASSERT_EQ(d.handler, mail_send);
    EXPECT_STREQ(d.arguments.addressee, "JA1XYZ");
    EXPECT_EQ(d.arguments.mail_to_given, 1);
    d.handler = nullptr;  // the arguments alone
    carry_out(d);
    EXPECT_STREQ(session.mail_addressee, "JA1XYZ");
    EXPECT_STREQ(session.command_argument, "JA1XYZ");
    EXPECT_EQ(session.mail_to_given, 1);
}

// The numbers a line sets reach the handler; those it does not set stay as they were.
TEST_F(SessionTest, CarryingOutSetsTheNumbersTheLineGave) {
    session.range_from = 7;
    session.range_to = 9;
    session.command_line = "R 3\n";
    Decision d = decide_command();
    d.handler = nullptr;
    carry_out(d);
    EXPECT_EQ(session.command_number, 3);
    EXPECT_EQ(session.range_from, 7);
    EXPECT_EQ(session.range_to, 9);
    EXPECT_STREQ(session.command_argument, "3\n");
}

TEST_F(SessionTest, ALongLineKeepsItsWholeArgument) {
    const std::string text(200, 'x');
    session.command_line = ("FT " + text + "\n").c_str();
    const Decision d = decide_command();
    ASSERT_EQ(d.handler, search_titles_for_argument);
    EXPECT_EQ(std::string(d.arguments.argument), text);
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

// Every notice and the two board lines, byte for byte.
#include <string>

#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

// Calls the notice functions and compares what the caller is sent with an exact byte string. The
// notices with fixed text run from a table: a row gives a name, a callable and the expected text,
// and NoticeTest hands it to the inherited check(). The board lines depend on board.board_letter,
// so BoardLineTest sets that letter, calls the function and reads sent(), which empties the output
// for the next round.
class NoticeTest : public ScreenTableTest {};

TEST_P(NoticeTest, SendsItsLineInItsLayout) {
    check();
}

// Layouts: line then blank, blank line blank, the line alone.
std::string lb(const std::string& text) {
    // The colour reset stands before the line end, so a notice's colour never runs on into the
    // blank line or the next prompt.
    return line(text + "\033[m") + blank;
}
std::string blb(const std::string& text) {
    return blank + line(text + "\033[m") + blank;
}

// ANSI colour sequences: 33 is yellow, 31 red and 36 cyan. The pairs below put 5, blinking, in
// front of the colour, and that order is part of the expected bytes.
const std::string Y = "\033[33m", R = "\033[31m", C = "\033[36m";
const std::string BY = "\033[5m\033[33m", BR = "\033[5m\033[31m";

// Notices that take an argument are wrapped in a lambda, because a row holds a callable without
// parameters. The count 12 is expected as full-width digits, 82 50 and 82 51 in Shift-JIS, while 0
// selects another text with no number in it.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeTest,
    ::testing::Values(ScreenCase{"mail_board", show_mail_board_notice, lb(Y + "<30>")},
                      ScreenCase{"user_board", show_user_board_notice, lb(Y + "<31>")},
                      ScreenCase{"log", show_log_notice, lb(Y + "<32>")},
                      ScreenCase{"opening", show_opening_notices,
                                 lb(BR + "<33>") + lb(Y + "<34>" + R + "<35>")},
                      ScreenCase{"list_all", show_list_all_notice, lb(Y + "<36>" + R + "<37>")},
                      ScreenCase{"macro", show_macro_notice, lb(Y + "<38>")},
                      ScreenCase{"restricted_board", show_restricted_board_notice, blb(Y + "<39>")},
                      ScreenCase{"range_read_refused", show_range_read_refused, blb(BY + "<40>")},
                      ScreenCase{"read_new_refused", show_read_new_refused, blb(BY + "<41>")},
                      ScreenCase{"read_limit", show_read_limit_notice, blb(BY + "<42>")},
                      ScreenCase{"scan_limit", show_scan_limit_notice, blb(BY + "<43>")},
                      ScreenCase{"invalid_command", show_invalid_command, lb(BY + "<126>")},
                      ScreenCase{"entry_deleted", show_entry_deleted, lb(Y + "<127>")},
                      ScreenCase{"mail_gone", show_mail_gone, lb(Y + "<128>")},
                      ScreenCase{"profile_deleted", show_profile_deleted, lb(Y + "<129>")},
                      ScreenCase{"not_owner", show_not_owner, lb(BY + "<130>")},
                      ScreenCase{"nothing_new_since", show_nothing_new_since,
                                 blb(Y + "<135>" + C + "26/04/30 21:05:00" + Y + "<136>")},
                      ScreenCase{"list_empty", show_list_empty, line(Y + "<137>\033[m")},
                      ScreenCase{"title_not_found", [] { show_title_not_found("ABC"); },
                                 blb(Y + "<138>" + C + "ABC" + Y + "]<139>")},
                      ScreenCase{"call_not_found", [] { show_call_not_found("JA1ABC"); },
                                 blb(Y + "<140>ＪＡ１ＡＢＣ<141>")},
                      ScreenCase{"new_mail_count", [] { show_new_mail_count(12); },
                                 lb(R + "<142>" + C + "<143>\x82\x50\x82\x51<144>")},
                      ScreenCase{"new_mail_count_0", [] { show_new_mail_count(0); },
                                 lb(R + "<145>" + C + "<146>")},
                      ScreenCase{"no_new_mail", show_no_new_mail, lb(Y + "<147>")},
                      ScreenCase{"delete_refused", show_delete_refused, lb(BY + "<237>")},
                      ScreenCase{"invalid_call", show_invalid_call, lb(BY + "<238>")},
                      ScreenCase{"access_time", end_visit_by_access_time, lb(BR + "<235>")}),
    case_name);

class BoardLineTest : public SessionTest {};

TEST_F(BoardLineTest, TheDescriptionOfEachBoardOfTheListFollowsABlankLine) {
    // The order of the letters is the order of the texts: B at index 0 expects marker 96, and A at
    // index 16 expects marker 112.
    const std::string letters = "BDOSEINTVJZYXPCGA";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char letter[2] = {letters[i], '\0'};
        board.board_letter = letter;
        show_board_description();
        EXPECT_EQ(sent(), blank + line("\033[32m" + marker(96 + static_cast<int>(i)) + "\033[m"))
            << letter;
    }
}

TEST_F(BoardLineTest, TheScanHeadingOfAMainBoardAlsoMakesItsTitleCurrent) {
    // P, C, G and A are left out here. The thirteen letters run from marker 113 for B to marker
    // 125 for X.
    const std::string letters = "BDOSEINTVJZYX";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char letter[2] = {letters[i], '\0'};
        board.board_letter = letter;
        show_board_heading();
        EXPECT_EQ(sent(), line("\033[32m" + marker(113 + static_cast<int>(i)) + "\033[m") + blank)
            << letter;
        // The title must follow the letter in each round; for D it becomes "tD".
        EXPECT_EQ(std::string(board.current_board_title), std::string("t") + letters[i]);
    }
}

TEST_F(BoardLineTest, ALetterOutsideTheScanLeavesTheTitleAlone) {
    board.board_letter = "P";
    show_board_heading();
    // With no text for P the colour codes and the blank line are still sent. The title stays at
    // "tB", the one in place before the call.
    EXPECT_EQ(sent(), line("\033[32m\033[m") + blank);
    EXPECT_STREQ(board.current_board_title, "tB");
}

}  // namespace
}  // namespace zorvik::session_test

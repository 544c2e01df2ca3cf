/*
 * Checks the scans that walk over several boards, one listing the new messages and one reading
 * them out. A test stores messages with add, builds the expected text by running the real screen
 * functions through frame, runs the scan and compares the result with sent. Since sent hands over
 * what went out after its last call, the expected frames are built before the scan starts. The
 * tests also look at the read counts in the stored records and at the board the scan leaves
 * behind.
 */
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {
namespace {

class ScanTest : public MessageTest {
  protected:
    // A board line of the interpreter, for the board `letter`.
    std::string board_line(char letter, void (*show)()) {
        // The letter is set before the screen function runs, since that function takes no argument
        // and has to find its board in the shared state. It stays set afterwards, so a test may
        // call on_board again before its scan.
        board.board_letter = std::string(1, letter).c_str();
        return frame(show);
    }
    // Letter and title are separate fields, so a scan that put back just one of them would fail
    // here.
    void expect_back_on_board_b() {
        EXPECT_STREQ(board.board_letter, "B");
        EXPECT_STREQ(board.current_board_title, "tB");
    }
};

TEST_F(ScanTest, EnteringABoardTakesItsTitleAndMailHasItsOwn) {
    // A lower-case letter finds the same board: the letter is kept as given, d, while the title
    // becomes tD.
    enter_board('d');
    EXPECT_STREQ(board.board_letter, "d");
    EXPECT_STREQ(board.current_board_title, "tD");
    enter_board('M');
    EXPECT_STREQ(board.current_board_title, "\x97\x58\x95\xD6");  // 郵便
    EXPECT_STREQ(board.message_dir_name, "MAIL");
}

TEST_F(ScanTest, ListNewOfAllBoardsWithNothingNew) {
    // A message of 24/04/01 counts as old in these tests, one of 24/05/01, the date add gives by
    // default, as new.
    add('B', {.date = "24/04/01"});
    on_board('S');
    const std::string heading = frame(show_board_list_heading);
    std::string descriptions;
    for (const char* l = all_board_letters; *l; ++l)
        descriptions += board_line(*l, show_board_description);
    const std::string nothing = frame(show_nothing_new_since);
    scan_new_all_boards();
    EXPECT_EQ(sent(), blank + heading + descriptions + nothing);
    expect_back_on_board_b();
    for (int n = 96; n <= 112; ++n)
        EXPECT_NE(descriptions.find("\033[32m" + marker(n) + "\033[m"), std::string::npos) << n;
}

TEST_F(ScanTest, ListNewOfAllBoardsIncludesTheRestrictedOnes) {
    add('D', {.date = "24/04/01"});
    add('D', {.subject = "on D"});
    add('P', {.subject = "on P"});
    add('A', {.status = "0"});
    scan_new_all_boards();
    const std::string out = sent();
    const std::string tail = "  \033[37m    10\033[m     0";
    // The subject column is 40 wide: "on D" takes 4 and 36 blanks follow. The number is 0002
    // because the old first message keeps its place in the numbering.
    const std::string on_d = line("  0002  24/05/01 JA1XYZ on D" + std::string(36, ' ') + tail);
    const std::string on_p = line("  0001  24/05/01 JA1XYZ on P" + std::string(36, ' ') + tail);
    const std::size_t d = out.find(on_d), p = out.find(on_p);
    ASSERT_NE(d, std::string::npos);
    ASSERT_NE(p, std::string::npos);
    EXPECT_LT(d, p);
    EXPECT_EQ(out.substr(out.size() - 1), blank);
    EXPECT_EQ(out.find("<135>"), std::string::npos);
    expect_back_on_board_b();
}

TEST_F(ScanTest, ReadNewOfTheMainBoardsSkipsTheOthers) {
    for (char l : std::string("OXPCGAS")) add(l);
    const std::string heading = frame(show_scan_heading);
    std::string expected = blank + heading;
    for (const char* l = main_board_letters; *l; ++l) {
        expected += board_line(*l, show_board_heading);
        // Of the seven boards filled above, S is the one on the main list. The other main boards
        // are empty and give a bare heading.
        if (*l == 'S') expected += shown_message('S', 1, "1");
    }
    expected += blank;
    on_board('D');
    read_new_all_boards();
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(field(record('S', 1), 80, 4), "   1");
    EXPECT_EQ(field(record('O', 1), 80, 4), "   0");
    expect_back_on_board_b();
}

TEST_F(ScanTest, ReadNewStopsAtThirtyAcrossBoards) {
    add_many('B', 20);
    add_many('D', 20);
    add_many('S', 5);
    const std::string heading = frame(show_scan_heading);
    std::string expected = blank + heading + board_line('B', show_board_heading);
    for (int n = 1; n <= 20; ++n) expected += shown_message('B', n, "1");
    expected += board_line('D', show_board_heading);
    // B uses up 20 of the 30, which leaves 10 for D. Message 11 of D and the whole of S must stay
    // unread.
    for (int n = 1; n <= 10; ++n) expected += shown_message('D', n, "1");
    expected += frame(show_scan_limit_notice) + blank;
    read_new_all_boards();
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(field(record('D', 11), 80, 4), "   0");
    EXPECT_EQ(field(record('S', 1), 80, 4), "   0");
}

TEST_F(ScanTest, ReadNewWithNothingNewSaysSince) {
    const std::string heading = frame(show_scan_heading);
    std::string expected = blank + heading;
    for (const char* l = main_board_letters; *l; ++l)
        expected += board_line(*l, show_board_heading);
    expected += frame(show_nothing_new_since);
    read_new_all_boards();
    EXPECT_EQ(sent(), expected);
}

TEST_F(ScanTest, ReadNewCountsTheBodyTheAccessTimeCutAndStaysOnItsBoard) {
    add('B', {.body = "one\r\ntwo\r\n"});
    add('B');
    on_board('S');
    visit_time_is_up();
    read_new_all_boards();
    const std::string out = sent();
    // The cut body still gets its trailer and its reading; no further message follows.
    EXPECT_NE(out.find("one\r" + line("\033[5m\033[31m<235>\033[m") + blank + blank +
                       line("\033[36m<204>tB<205>0001<206>\033[m")),
              std::string::npos);
    // Message 1 counts as read although its body was cut after the first line, whereas a single
    // message_read cut the same way stores no count.
    EXPECT_EQ(field(record('B', 1), 80, 4), "   1");
    EXPECT_EQ(field(record('B', 2), 80, 4), "   0");
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_EQ(out.find("<113>"), out.rfind("<113>"));
    EXPECT_EQ(out.find("<114>"), std::string::npos);

    // The next run starts afresh.
    clock_state.session_start_time = now_seconds();
    read_new_all_boards();
    EXPECT_NE(sent().find(shown_message('B', 2, "1")), std::string::npos);
    expect_back_on_board_b();
}

TEST_F(ScanTest, ReadNewEndsWhenTheCallerIsGone) {
    add_many('B', 3);
    add_many('D', 3);
    caller_leaves();
    read_new_all_boards();
    EXPECT_EQ(field(record('B', 2), 80, 4), "   0");
    EXPECT_EQ(field(record('D', 1), 80, 4), "   0");
    EXPECT_EQ(sent().find("<114>"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::message_test

/*
 * Sets a caller's login macro and runs it at log-in, and checks each half by what it leaves
 * behind. A test stores a user record, queues the caller's answers, calls set_login_macro or
 * offer_login_macro, and then compares the record, the bytes sent, the console transcript and the
 * session fields. The answers must be queued before the call, because the functions take them
 * while they run. The stored text joins the two halves: items parted by commas, the last one
 * closed by an asterisk.
 */
#include <gtest/gtest.h>

#include <string>

#include "users/user_fixture.hpp"

namespace zorvik {
namespace {

using users_test::UserSpec;

class LoginMacroTest : public users_test::UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        board.board_letter = "B";
        board.current_board_title = "MAIN";
        // Level A is none that the macros below select (item 2 gives B, item 3 gives C), so
        // menu_level tells whether an item ran and which was last.
        session.menu_level = "A";
        // Ties the caller to the record that the tests store as number 1; with 0 the caller counts
        // as having no record.
        caller.user_record_no = 1;
    }
    std::string console() { return platform_.console.transcript; }
};

TEST_F(LoginMacroTest, SettingStoresTheItemsWithTheirAsterisk) {
    store_user(1, {});
    feed_lines({"RN,L5"});
    set_login_macro();
    UserRecord u = stored_user(1);
    EXPECT_EQ(u.macro_flag, "Y");
    EXPECT_EQ(u.macro_text, "RN,L5*");
    EXPECT_EQ(u.user_name, "Taro");
    // Work on the user record must leave the caller on the board where he was.
    EXPECT_EQ(board.board_letter, "B");
    // Texts 222 and 223, which frame a macro already stored, are absent because the record starts
    // without one.
    EXPECT_EQ(sent(),
              "\033[33m<217>\033[m\r\r\033[33m<218>\033[m\r\r\033[33m<219>\033[m\r\r"
              "\033[33m<220>\033[m\r\r\033[33m<221>\033[m\r\r"
              "\033[33m<224>\033[m\r\033[33m<225>\033[m\r\r");
}

TEST_F(LoginMacroTest, SettingShowsTheStoredMacroWithoutItsAsterisk) {
    store_user(1, {.macro_flag = "Y", .macro_text = "FA,RN*"});
    feed_lines({""});
    set_login_macro();
    // RN is followed at once by the colour change of 223, so the closing asterisk of the stored
    // text is not shown.
    EXPECT_NE(sent().find("\033[33m<222>\033[36mFA,RN\033[33m<223>\033[m\r\r\033[33m<224>"),
              std::string::npos);
    UserRecord u = stored_user(1);
    // An empty answer removes the macro: the flag goes to N and the text keeps nothing but its
    // asterisk.
    EXPECT_EQ(u.macro_flag, "N");
    EXPECT_EQ(u.macro_text, "*");
}

TEST_F(LoginMacroTest, ALongAnswerKeepsWhatFitsTheFieldWithItsAsterisk) {
    store_user(1, {});
    // Of the 75 characters 49 are kept and the asterisk makes 50. Cutting after the asterisk was
    // added would lose it, and an item without its separator is not run.
    std::string answer(75, 'R');
    feed_lines({answer.c_str()});
    set_login_macro();
    EXPECT_EQ(std::string(stored_user(1).macro_text.c_str()), std::string(49, 'R') + "*");
}

TEST_F(LoginMacroTest, ALinkDroppedAtTheQuestionWritesNothing) {
    store_user(1, {.macro_flag = "Y", .macro_text = "FA*"});
    // The whole index is compared, so a write to a field other than the macro's would show too.
    std::string before = index_file();
    // No answer is queued, so the link goes down while the question is waiting.
    drop_link_when_drained();
    set_login_macro();
    EXPECT_EQ(index_file(), before);
    EXPECT_EQ(sent().find("<225>"), std::string::npos);
}

TEST_F(LoginMacroTest, WithoutARecordSettingTouchesNoFile) {
    caller.user_record_no = 0;
    set_login_macro();
    EXPECT_EQ(sent(), "\033[5m\033[33m<126>\033[m\r\r");
    // The file must not even be created, which a mere look at the record contents would not
    // reveal.
    EXPECT_FALSE(platform_.files.has_file("USERS/USER.IDX"));
}

TEST_F(LoginMacroTest, AnEmptyAnswerRunsTheItemsAtTheNextLogIn) {
    store_user(1, {.macro_flag = "Y", .macro_text = "2,3*"});
    feed_lines({""});
    offer_login_macro();
    std::string out = sent();
    // Text 38 belongs to the run, not to the question: after the answer "no" the output ends with
    // 226.
    const std::string question = "\033[33m<226>\033[m\r\033[33m<38>\033[m\r\r";
    EXPECT_EQ(out.substr(0, question.size()), question);
    EXPECT_NE(console().find(" MACRO_LIST>>2,3*"), std::string::npos);
    // The comma closes item 2 and the asterisk closes item 3, so both are echoed as separate
    // commands.
    EXPECT_NE(console().find(" MACRO>2\r"), std::string::npos);
    EXPECT_NE(console().find(" MACRO>3\r"), std::string::npos);
    // Item 2 selects B and item 3 then C; the level left at the end shows that they ran in order.
    EXPECT_EQ(session.menu_level, "C");
    EXPECT_NE(out.find("\033[33m<227>\033[m\r\r"), std::string::npos);
    EXPECT_EQ(session.macro_running, 0);
    // The command line ends on the board letter, not on the last item, so the main loop has no
    // leftover item to carry out.
    EXPECT_EQ(session.command_line, "B");
    EXPECT_EQ(board.board_letter, "B");
    EXPECT_EQ(board.current_board_title, "MAIN");
}

TEST_F(LoginMacroTest, TheReadNewAndLogItemsRunAsTyped) {
    store_user(1, {});
    feed_lines({"RN,L5"});
    // Here the text is written by the setting dialogue itself instead of store_user, so both
    // halves must agree on its format.
    set_login_macro();
    // Discards the output of the setting dialogue, so that out holds the macro run alone.
    sent();
    feed_lines({"y"});
    offer_login_macro();
    EXPECT_NE(console().find(" MACRO>RN\r"), std::string::npos);
    EXPECT_NE(console().find(" MACRO>L5\r"), std::string::npos);
    std::string out = sent();
    // The items begin on the user area, where the caller's record was read.
    EXPECT_NE(out.find("\033[32m<64>"), std::string::npos);
    EXPECT_NE(out.find("\033[33m<32>"), std::string::npos);  // after the log listing
    EXPECT_NE(out.find("\033[33m<227>\033[m\r\r"), std::string::npos);
    EXPECT_EQ(session.command_line, "B");
}

TEST_F(LoginMacroTest, AnAnswerBeginningWithNDoesNotRunIt) {
    store_user(1, {.macro_flag = "Y", .macro_text = "2*"});
    feed_lines({"no"});
    offer_login_macro();
    // The refusal is silent: nothing follows the question.
    EXPECT_EQ(sent(), "\033[33m<226>\033[m\r");
    EXPECT_EQ(session.menu_level, "A");
    EXPECT_EQ(session.macro_running, 0);
}

TEST_F(LoginMacroTest, NoQuestionWithoutAMacro) {
    // This is the state that an empty answer to the setting question leaves in the record.
    store_user(1, {.macro_flag = "N", .macro_text = "*"});
    offer_login_macro();
    EXPECT_EQ(sent(), "");
}

TEST_F(LoginMacroTest, AQuitItemDoesNotEndTheSession) {
    store_user(1, {.macro_flag = "Y", .macro_text = "Q,2*"});
    feed_lines({"Y"});
    offer_login_macro();
    // Item 2 still runs after Q, and the Q does not stay in the command line, where it would end
    // the visit.
    EXPECT_EQ(session.menu_level, "B");
    EXPECT_EQ(session.command_line, "B");
}

TEST_F(LoginMacroTest, AnItemWithoutItsSeparatorIsNotRun) {
    store_user(1, {.macro_flag = "Y", .macro_text = "2,3"});
    feed_lines({""});
    offer_login_macro();
    // Item 2 is closed by its comma and sets B. Item 3 has neither comma nor asterisk after it;
    // had it run, the level would be C.
    EXPECT_EQ(session.menu_level, "B");
}

TEST_F(LoginMacroTest, ItemsThatReadUserRecordsDoNotDisturbTheMacro) {
    store_user(1, {.macro_flag = "Y", .macro_text = "U,FA,2*"});
    // The listing loads this record while the macro of record 1 is under way. Were the items taken
    // from the record last read, the 3s would leave level C.
    store_user(2, {.call = "JR2XYZ", .macro_flag = "Y", .macro_text = "3,3,3*"});
    feed_lines({""});
    offer_login_macro();
    EXPECT_NE(sent().find(" 0002 JR2XYZ "), std::string::npos);
    EXPECT_EQ(session.menu_level, "B");
}

TEST_F(LoginMacroTest, TheRestrictedReadLogoffStopsTheMacroAndEndsTheVisit) {
    station_settings.def[25] = "PRIV";  // board P
    station_settings.def[50] = "PBBS";
    station_settings.def[69] = "P";
    station_settings.def[89] = "P";
    platform_.files.make_dir("PBBS/TEXT");
    // The text is 8 bytes long, the size given in the index record below, and P1 joins the board's
    // file prefix to message number 1.
    platform_.files.write_file("PBBS/TEXT/P1", "secret\r\n");
    board.board_letter = "P";
    // Board P is selected just to write its index. The letter goes back to B further down, so that
    // the macro's own item P has to make the change.
    select_board();
    board.index_file_name = "PBBS\\P.IDX";
    board_record = BoardRecord{};
    board_record.status = "1";
    board_record.number = "1";
    board_record.size = "8";
    count_records();
    open_record_file("\a***99-1");
    write_board_record(0);
    close_record_file();
    board.board_letter = "B";

    store_user(1, {.macro_flag = "Y", .macro_text = "P,R 1,2*"});
    // The first line accepts the macro; the second is there for a question put during the
    // restricted read.
    feed_lines({"", "any answer"});
    offer_login_macro();
    std::string out = sent();
    EXPECT_NE(out.find("secret"), std::string::npos);
    EXPECT_NE(out.find("<150>"), std::string::npos);
    // Text 227 closes a macro that ran to its end, so its absence shows that this one was broken
    // off.
    EXPECT_EQ(out.find("<227>"), std::string::npos);
    EXPECT_EQ(session.command_line[0], 'Q');
    // Item 2 was never reached, or the level would be B.
    EXPECT_EQ(session.menu_level, "A");
    EXPECT_EQ(session.macro_running, 0);
}

TEST_F(LoginMacroTest, TheSysopClassesAndNewUsersAreNeverOffered) {
    store_user(1, {.macro_flag = "Y", .macro_text = "2*"});
    struct Case {
        const char* sysop;
        const char* sysop_ssid;
        std::int16_t new_user;
    };
    // Each case sets one reason alone while the record holds a macro ready to run, so each must be
    // enough by itself to suppress the question.
    for (const Case& c : {Case{"Y", "N", 0}, Case{"N", "Y", 0}, Case{"N", "N", 1}}) {
        caller.caller_is_sysop = c.sysop;
        caller.caller_is_sysop_ssid = c.sysop_ssid;
        caller.new_user = c.new_user;
        offer_login_macro();
        EXPECT_EQ(sent(), "");
    }
    EXPECT_EQ(session.menu_level, "A");
}

}  // namespace
}  // namespace zorvik

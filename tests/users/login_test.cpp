#include <gtest/gtest.h>

#include <string>

#include "users/user_fixture.hpp"

namespace zorvik {
namespace {

using users_test::UserSpec;

class LoginTest : public users_test::UserTest {};

TEST_F(LoginTest, TheFirstRecordWithTheCallSignDecides) {
    store_user(1, {.call = "JR2XYZ"});
    store_user(2, {.access_count = "7", .last_date = "26/04/30", .last_time = "21:05:00"});
    // Record 3 has the same call sign and is deleted. A search that ran on to the last match would
    // end here and report DEL_OLD instead of OLD.
    store_user(3, {.flag = "0"});
    user_login();
    EXPECT_EQ(users_state.caller_status, "OLD");
    EXPECT_EQ(caller.user_record_no, 2);
    EXPECT_EQ(caller.last_access_date, "26/04/30");
    EXPECT_EQ(caller.last_access_time, "21:05:00");
    EXPECT_EQ(caller.new_user, 0);
    // The eighth visit in full-width digits ("８"), the last access as stored.
    EXPECT_EQ(sent(),
              "\033[36m<175>\x82\x57<176>\033[m\r\r"
              "\033[36m<177>26/04/30 21:05:00<178>\033[m\r\r");
}

TEST_F(LoginTest, ADeletedFirstRecordMakesTheCallerReRegister) {
    store_user(1, {.flag = "0"});
    store_user(2, {});
    // No lines are queued, so the registration would wait at its first question; the dropped link
    // ends it. The active record 2 is not considered, because record 1 matched first.
    drop_link_when_drained();
    user_login();
    EXPECT_EQ(users_state.caller_status, "DEL_OLD");
    EXPECT_EQ(caller.user_record_no, 1);
    EXPECT_EQ(caller.new_user, 1);
}

TEST_F(LoginTest, ADosRecordOfAFiveCharacterCallerHoldsItsLineFeed) {
    // The stored call has a line feed as its sixth character and the caller's has none, yet the
    // two must match.
    store_user(1, {.call = "JA1AB\n"});
    caller.caller_call = "JA1AB";
    user_login();
    EXPECT_EQ(users_state.caller_status, "OLD");
    EXPECT_EQ(caller.user_record_no, 1);
}

TEST_F(LoginTest, AVisitCountAtTheFieldLimitStaysThere) {
    store_user(1, {.access_count = "99999"});
    user_login();
    // One more than 99999 would need a sixth digit, so both the greeting and the record at log-out
    // stay at 99999.
    EXPECT_NE(sent().find(std::string("<175>") + to_fullwidth("99999") + "<176>"),
              std::string::npos);
    logout_update();
    EXPECT_EQ(stored_user(1).access_count, "99999");
}

TEST_F(LoginTest, FirstRegistrationOnAnEmptyIndexWritesRecordOne) {
    // "abc" and "Taro" are refused as names and "Tokyo" as an address, which gives three name
    // prompts and two address prompts below. In the profile ".x" is an ordinary line; only a
    // period alone ends the text.
    feed_lines({"abc", "Taro", "Taro Y", "Tokyo", "Tokyo Chiyoda", "Hello", ".x", "."});
    // The time differs from the noon set in SetUp(), so the stamps checked below must come from
    // the moment of registration.
    platform_.clock.set(2026, 5, 6, 13, 14, 15);
    user_login();
    EXPECT_EQ(caller.new_user, 1);
    EXPECT_EQ(caller.user_record_no, 1);
    std::string out = sent();
    const std::string name_prompt =
        "\033[33m<166>\033[m\033[5m\033[31m<167>\033[m\033[33m<168>\033[m\r";
    const std::string address_prompt =
        "\033[33m<169>\033[m\033[5m\033[31m<170>\033[m\033[33m<171>\033[m\r";
    EXPECT_EQ(out, "\033[33m<164>\033[m\r\r\033[33m<165>\033[m\r\r\033[33m<163>\033[m\r\r" +
                       name_prompt + name_prompt + name_prompt + "\r" + address_prompt +
                       address_prompt + "\r" + "\033[33m<172>\033[m\r" +
                       "\033[33m<173>\033[m\r\r\033[33m<174>\033[m\r\r\r");

    // One record takes 256 bytes, with NULs wherever no text is stored. Comparing the whole file
    // also shows that exactly one record was written and that no stray bytes follow the texts.
    std::string expected(256, '\0');
    // Replaces as many bytes as it inserts, so the string stays 256 long and the later offsets
    // hold.
    auto put = [&](int at, const std::string& s) { expected.replace(at, s.size(), s); };
    put(0, "1");
    put(1, "1");
    put(7, "26/05/06");
    put(15, "JA1ABC");
    // The name has the 30 bytes from 25 to 54 and the address the 50 bytes from 55 to 104, the
    // limits that the next test cuts to.
    put(25, "Taro Y");
    put(55, "Tokyo Chiyoda");
    put(105, "26/05/06");
    put(113, "13:14:15");
    put(121, "1");
    EXPECT_EQ(index_file(), expected);
    EXPECT_EQ(profile("JA1ABC.PFL"), "Hello\r\n.x\r\n");
    EXPECT_FALSE(has_profile("JA1ABC.TMP"));
    // No previous access: the registration stands for it.
    EXPECT_EQ(caller.last_access_date, "26/05/06");
    EXPECT_EQ(caller.last_access_time, "13:14:15");
}

TEST_F(LoginTest, NamesAndAddressesAreCutToTheirFields) {
    std::string name(40, 'n'), address(60, 'a');
    // The single period ends the profile at once, so it stays without a line.
    feed_lines({name.c_str(), address.c_str(), "."});
    user_login();
    UserRecord u = stored_user(1);
    // 40 characters are cut to 30 and, below, 60 to 50, without running over into the field
    // behind.
    EXPECT_EQ(std::string(u.user_name.c_str()), name.substr(0, 30));
    EXPECT_EQ(std::string(u.user_address.c_str()), address.substr(0, 50));
}

TEST_F(LoginTest, ReRegistrationKeepsNumberEntryDateCountAndMacro) {
    // Another caller's record comes first, so the re-registration has to find its way back to
    // record 2 and keep that number.
    store_user(1, {.call = "JR2XYZ"});
    store_user(2, {.flag = "0",
                   .entry_date = "95/01/01",
                   .name = "Old",
                   .access_count = "12",
                   .macro_flag = "Y",
                   .macro_text = "RN*"});
    platform_.files.write_file("USERS/PROFIL/JA1ABC.DLT", "old profile\r\n");
    feed_lines({"Hanako", "Osaka Kita-ku", "new profile", "."});
    user_login();
    // Two records of 256 bytes: the deleted one was overwritten in place and none was appended.
    EXPECT_EQ(index_file().size(), 512u);
    UserRecord u = stored_user(2);
    EXPECT_EQ(u.user_flag, "1");
    EXPECT_EQ(u.user_number, "2");
    EXPECT_EQ(u.entry_date, "95/01/01");
    EXPECT_EQ(u.user_call, "JA1ABC");
    EXPECT_EQ(u.user_name, "Hanako");
    EXPECT_EQ(u.user_address, "Osaka Kita-ku");
    EXPECT_EQ(u.last_date, "26/05/06");
    EXPECT_EQ(u.last_time, "12:00:00");
    // Registering leaves the old count alone; the visit is added at log-out.
    EXPECT_EQ(u.access_count, "12");
    EXPECT_EQ(u.macro_flag, "Y");
    EXPECT_EQ(u.macro_text, "RN*");
    EXPECT_EQ(profile("JA1ABC.PFL"), "new profile\r\n");
    // The profile kept from the earlier deletion is neither overwritten nor removed by the new
    // one.
    EXPECT_EQ(profile("JA1ABC.DLT"), "old profile\r\n");
}

TEST_F(LoginTest, ALinkDroppedDuringTheProfileWritesNoRecord) {
    // No period follows the third line, so the profile is still open when the link goes.
    feed_lines({"Taro Y", "Tokyo Chiyoda", "half a profile"});
    drop_link_when_drained();
    user_login();
    EXPECT_EQ(caller.new_user, 1);
    EXPECT_EQ(index_file(), "");
    EXPECT_FALSE(has_profile("JA1ABC.PFL"));
    EXPECT_FALSE(has_profile("JA1ABC.TMP"));
    // With record number 0 the update at log-out has no record to write, but it still sets the
    // log-out date.
    EXPECT_EQ(caller.user_record_no, 0);
    // The visit's end touches no record.
    logout_update();
    EXPECT_EQ(index_file(), "");
    EXPECT_EQ(caller.logout_date, "26/05/06");
}

TEST_F(LoginTest, ALinkDroppedAtTheNameQuestionEndsTheRegistration) {
    // "abc" is refused, so the question is put again and meets the lost link.
    feed_lines({"abc"});
    drop_link_when_drained();
    user_login();
    EXPECT_EQ(caller.new_user, 1);
    EXPECT_EQ(index_file(), "");
}

TEST_F(LoginTest, TheAccessTimeEndsAQuestionAsALostLinkDoes) {
    feed_lines({"Taro Y"});
    // SetUp() took the session's start from the same clock, so moving it on by 1801 seconds puts
    // the caller over the access time before the first question.
    platform_.clock.advance(1801);
    user_login();
    EXPECT_EQ(index_file(), "");
    EXPECT_EQ(session.command_line, "Q");
    EXPECT_EQ(session.end_reason, "ACS TIME OVR");
    EXPECT_NE(sent().find("\033[5m\033[31m<235>\033[m"), std::string::npos);
}

TEST_F(LoginTest, TheAccessTimeDuringTheProfileSavesItAsThePeriodWould) {
    feed_lines({"Taro Y", "Tokyo Chiyoda", "first line"});
    bool late = false;
    // The caller types the second line after the access time has run out.
    platform_.idler.hooks.push_back([this, &late] {
        // Waits until the first three lines have been read, and acts only once. Without the flag
        // it would move the clock and feed the lines again whenever the queue ran empty.
        if (late || !tnc_.incoming.empty()) return;
        late = true;
        platform_.clock.advance(1801);
        feed_lines({"second line", "not read"});
    });
    user_login();
    EXPECT_EQ(profile("JA1ABC.PFL"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(stored_user(1).user_name, "Taro Y");
    EXPECT_EQ(session.command_line, "Q");
    EXPECT_EQ(session.end_reason, "ACS TIME OVR");
    // "not read" and its CR LF are 8 + 2 = 10 bytes, so the profile ended directly after the
    // second line.
    EXPECT_EQ(tnc_.incoming.size(), 10u);
}

TEST_F(LoginTest, AFourCharacterNameIsAcceptedWhenEditing) {
    store_user(1, {.access_count = "5", .macro_flag = "Y", .macro_text = "FA*"});
    store_profile("JA1ABC", "old\r\n");
    caller.user_record_no = 1;
    // "Jiro" is as long as the "Taro" refused at first registration. The single name prompt
    // counted below shows that it passes here.
    feed_lines({"Jiro", "Nagoya Naka", "new one", "."});
    edit_own_entry();
    UserRecord u = stored_user(1);
    EXPECT_EQ(u.user_name, "Jiro");
    EXPECT_EQ(u.user_address, "Nagoya Naka");
    EXPECT_EQ(u.access_count, "5");
    EXPECT_EQ(u.macro_text, "FA*");
    // An edit is not a visit: the last access and the count stay as they were stored.
    EXPECT_EQ(u.last_date, "26/04/01");
    EXPECT_EQ(profile("JA1ABC.PFL"), "new one\r\n");
    // No .OLD may stay behind, since a later read takes a lone .OLD for an interrupted
    // replacement.
    EXPECT_FALSE(has_profile("JA1ABC.OLD"));
    EXPECT_EQ(board.current_board_title, "USERS");
    std::string out = sent();
    EXPECT_EQ(count_of(out, "<166>"), 1);
    EXPECT_NE(out.find("\033[33m<180>\033[m\r\r"), std::string::npos);
}

TEST_F(LoginTest, AnEditCutOffKeepsTheOldProfileAndRecord) {
    store_user(1, {});
    store_profile("JA1ABC", "old\r\n");
    caller.user_record_no = 1;
    // The raw bytes are kept so that a change to any field would show, not just one to the name or
    // address.
    std::string before = index_file();
    feed_lines({"Jiro", "Nagoya Naka", "new one"});
    drop_link_when_drained();
    edit_own_entry();
    EXPECT_EQ(index_file(), before);
    EXPECT_EQ(profile("JA1ABC.PFL"), "old\r\n");
    EXPECT_FALSE(has_profile("JA1ABC.TMP"));
}

TEST_F(LoginTest, WithoutARecordTheWriteCommandTouchesNoFile) {
    caller.user_record_no = 0;
    edit_own_entry();
    EXPECT_EQ(sent(), "\033[5m\033[33m<126>\033[m\r\r");
    // The index did not exist before, so finding none afterwards shows that the command did not
    // create it.
    EXPECT_FALSE(platform_.files.has_file("USERS/USER.IDX"));
}

TEST_F(LoginTest, AProfileWhoseReplacementWasInterruptedIsRecovered) {
    store_user(1, {});
    // Only the .OLD exists, as when a replacement stops before the new .PFL is in place. Reading
    // the profile shows the old text and makes it the .PFL again.
    platform_.files.write_file("USERS/PROFIL/JA1ABC.OLD", "kept\r\n");
    session.command_number = 1;
    show_user_profile();
    EXPECT_NE(sent().find("kept\r"), std::string::npos);
    EXPECT_EQ(profile("JA1ABC.PFL"), "kept\r\n");
}

TEST_F(LoginTest, LogoutUpdateCountsEveryVisitButADroppedOneKeepsTheLastAccess) {
    struct Case {
        const char* end_reason;
        const char* last_date;
        const char* last_time;
    };
    // The reasons are all twelve characters long, "NORMAL END" with two blanks added. The dropped
    // visit keeps the 26/04/01 10:00:00 that store_user() writes by default.
    const Case cases[] = {
        {"NORMAL END  ", "26/05/06", "12:00:00"},
        {"ACS TIME OVR", "26/05/06", "12:00:00"},
        {"DISCONNECTED", "26/04/01", "10:00:00"},
    };
    for (const Case& c : cases) {
        // Storing the record afresh sets the count back to 7, so each case goes from 7 to 8 on its
        // own.
        store_user(1, {.access_count = "7"});
        caller.user_record_no = 1;
        session.end_reason = c.end_reason;
        logout_update();
        UserRecord u = stored_user(1);
        EXPECT_EQ(u.access_count, "8") << c.end_reason;
        EXPECT_EQ(u.last_date, c.last_date) << c.end_reason;
        EXPECT_EQ(u.last_time, c.last_time) << c.end_reason;
        EXPECT_EQ(caller.logout_time, "12:00:00");
    }
}

// The first record's "1" already holds the registering visit; a record registered into
// again (deleted, or carried over with its count) counts at log-out as every visit does.
TEST_F(LoginTest, TheVisitThatRegisteredIsCountedOnce) {
    struct Case {
        const char* name;
        bool deleted_record;
        const char* stored_count;
        const char* after_logout;
        const char* after_next_visit;
    };
    const Case cases[] = {
        {"first registration", false, "", "1", "2"},
        {"into a deleted record", true, "12", "13", "14"},
    };
    for (const Case& c : cases) {
        // Both cases share one platform, so the record of the first must go before the second
        // starts.
        platform_.files.write_file("USERS/USER.IDX", "");
        if (c.deleted_record) store_user(1, {.flag = "0", .access_count = c.stored_count});
        caller.user_record_no = 0;
        feed_lines({"Taro Y", "Tokyo Chiyoda", "profile", "."});
        user_login();
        // Stops the test here on failure, because the checks below read record 1.
        ASSERT_EQ(caller.user_record_no, 1) << c.name;
        session.end_reason = "NORMAL END  ";
        logout_update();
        // A first registration writes 1 and stays at 1 at log-out, then goes to 2 on the next
        // visit. The deleted record goes from 12 to 13 and then to 14.
        EXPECT_EQ(stored_user(1).access_count, c.after_logout) << c.name;
        // The next visit of the same caller is an ordinary one.
        user_login();
        logout_update();
        EXPECT_EQ(stored_user(1).access_count, c.after_next_visit) << c.name;
    }
}

TEST_F(LoginTest, AnIndexThatCannotBeOpenedIsFatal) {
    store_user(1, {});
    platform_.files.fail_open_at(1);  // the count of an index there opens nothing
    try {
        user_login();
        ADD_FAILURE() << "the run did not end";
    } catch (const test::RunEnded& end) {
        EXPECT_EQ(end.program, "reset.com");
    }
    EXPECT_NE(platform_.console.transcript.find("\a***02-58"), std::string::npos);
    EXPECT_NE(platform_.console.transcript.find("index_file_name=USERS\\USER.IDX"),
              std::string::npos);
}

}  // namespace
}  // namespace zorvik

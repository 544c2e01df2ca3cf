#include <gtest/gtest.h>

#include <string>

#include "users/user_fixture.hpp"

namespace zorvik {
namespace {

using users_test::UserSpec;

// The call sign in Shift-JIS, two bytes for each character: 82 60 is the full-width A, so J, nine
// letters on, is 82 69, and the digit 1 is 82 50.
const std::string kFullWidthJA1ABC = "\x82\x69\x82\x60\x82\x50\x82\x60\x82\x61\x82\x62";

class UserAreaTest : public users_test::UserTest {
  protected:
    // n active users JA101, JA102, ... with profiles "profile of <call>".
    void store_users(int n) {
        for (int i = 1; i <= n; ++i) {
            // 100 + i gives every call three digits up to 99 users, so all the calls are equally
            // long. The string is a named variable because UserSpec holds only a pointer to its
            // text.
            std::string call = "JA" + std::to_string(100 + i);
            store_user(i, {.call = call.c_str()});
            store_profile(call, "profile of " + call + "\r\n");
        }
    }
};

TEST_F(UserAreaTest, ReadingOneProfileSendsHeaderBodyAndTrailer) {
    store_user(1, {.call = "JR2XYZ"});
    store_user(2, {});
    store_profile("JA1ABC", "Hello\r\nWorld\r\n");
    session.command_number = 2;
    show_user_profile();
    // The profile's CR LF line ends go out as a single CR, the call sign in full-width letters and
    // the record number with four digits.
    EXPECT_EQ(sent(),
              "\033[33m<181>\033[m\r\r\033[32m<182>" + kFullWidthJA1ABC +
                  "<183>\033[m\r\rHello\rWorld\r\r\033[36m<204>USERS<205>0002<206>\033[m\r\r");
    EXPECT_NE(platform_.console.transcript.find("World"), std::string::npos);
    // Both the index and the profile must be closed again once the command returns.
    EXPECT_EQ(platform_.files.open_files(), 0);
}

TEST_F(UserAreaTest, ReadingANumberOutsideTheIndexOrADeletedOne) {
    store_user(1, {});
    store_user(2, {.flag = "0"});
    // The index has two records, so 3 is the first number past its end; 0 and -3 lie before its
    // start.
    for (std::int32_t n : {0, -3, 3, 32767}) {
        session.command_number = n;
        show_user_profile();
        EXPECT_EQ(sent(), "\033[5m\033[33m<126>\033[m\r\r") << n;
    }
    // A deleted entry has a valid number and gets a notice of its own, not the one for a wrong
    // number.
    session.command_number = 2;
    show_user_profile();
    EXPECT_EQ(sent(), "\033[33m<195>\033[m\r\r");
}

TEST_F(UserAreaTest, AMissingProfileIsShownAsSuchWithoutTrailer) {
    store_user(1, {});
    session.command_number = 1;
    show_user_profile();
    std::string out = sent();
    EXPECT_NE(out.find("\033[33m<184>\033[m\r\r"), std::string::npos);
    // The trailer belongs to a profile that was read, so the notice for a missing one stands
    // without it.
    EXPECT_EQ(out.find("<204>"), std::string::npos);
}

TEST_F(UserAreaTest, AStoredCallSignThatNamesNoFileHasNoProfile) {
    // The call sign becomes part of the profile's file name. One made of path parts must be
    // treated as a missing profile and not lead out of the directory.
    store_user(1, {.call = "..\\..\\"});
    session.command_number = 1;
    show_user_profile();
    EXPECT_NE(sent().find("<184>"), std::string::npos);
}

TEST_F(UserAreaTest, ARangeStopsAfterThirtyProfiles) {
    store_users(40);
    session.range_from = 1;
    session.range_to = 40;
    show_profile_range();
    std::string out = sent();
    EXPECT_EQ(count_of(out, "<182>"), 30);
    // JA131 is the 31st user, the first one past the limit of thirty.
    EXPECT_EQ(out.find("profile of JA131"), std::string::npos);
    std::string limit = "\r\033[5m\033[33m<42>\033[m\r\r";
    // The notice has to be the very last text, so nothing of the range may follow it.
    EXPECT_EQ(out.substr(out.size() - limit.size()), limit);
    // The first 14 bytes are a colour code of 5, the marker of 4 and "1 - N" of 5.
    EXPECT_EQ(out.substr(0, 14), "\033[32m<60>1 - N");
}

TEST_F(UserAreaTest, ARangeGoesOnPastAMissingProfileAndADeletedUser) {
    store_users(4);
    platform_.files.remove("USERS\\PROFIL\\JA102.PFL");
    store_user(3, {.flag = "0", .call = "JA103"});
    session.range_from = -5;
    session.range_to = 9;
    show_profile_range();
    std::string out = sent();
    EXPECT_EQ(out.substr(0, 18), "\033[32m<60>-5 - NO.4");
    EXPECT_EQ(count_of(out, "<182>"), 3);
    EXPECT_EQ(count_of(out, "<184>"), 1);
    EXPECT_NE(out.find("profile of JA101"), std::string::npos);
    EXPECT_NE(out.find("profile of JA104"), std::string::npos);
    EXPECT_EQ(out.find("profile of JA103"), std::string::npos);
    EXPECT_EQ(out.find("<42>"), std::string::npos);
}

TEST_F(UserAreaTest, TheAccessTimeStopsAProfileAndEndsTheVisit) {
    store_users(3);
    store_profile("JA101", "one\r\ntwo\r\n");
    session.range_from = 1;
    session.range_to = 3;
    platform_.clock.advance(1801);
    show_profile_range();
    std::string out = sent();
    // The access time is already over at the start, yet the first line still goes out; the notice
    // takes the place of the second.
    EXPECT_NE(out.find("one\r\033[5m\033[31m<235>\033[m\r\r"), std::string::npos);
    EXPECT_EQ(out.find("two"), std::string::npos);
    // One header in all: the expired time ends the whole range and not just the profile being
    // sent.
    EXPECT_EQ(count_of(out, "<182>"), 1);
    EXPECT_EQ(session.command_line, "Q");
    EXPECT_EQ(session.end_reason, "ACS TIME OVR");

    // The next caller reads profiles as usual.
    clock_state.session_start_time = now_seconds();
    // With a new start time and this flag cleared, all three profiles run to their trailers. The
    // "Q" still in command_line does not hold them back.
    session.access_time_over = 0;
    show_profile_range();
    EXPECT_EQ(count_of(sent(), "<204>"), 3);
}

class NewSinceTest : public UserAreaTest {
  protected:
    void SetUp() override {
        UserAreaTest::SetUp();
        // The last access is at noon on the day JA102 registered. An entry date has no time of
        // day, so whether JA102 counts as new depends on the hour a command assumes.
        caller.last_access_date = "26/05/01";
        caller.last_access_time = "12:00:00";
        store_user(1, {.call = "JA101", .entry_date = "26/04/30"});
        store_user(2, {.call = "JA102", .entry_date = "26/05/01"});
        // Dated after the last access but deleted, so it must not turn up as new.
        store_user(3, {.flag = "0", .call = "JA103", .entry_date = "26/05/03"});
        store_profile("JA101", "first\r\n");
        store_profile("JA102", "second\r\n");
    }
};

TEST_F(NewSinceTest, ReadNewTakesTheEntryDayAtItsLastSecond) {
    show_new_profiles();
    std::string out = sent();
    const std::string heading = "\033[32m<64>\033[36m26/05/01 12:00:00\033[32m<65>\033[m\r\r";
    EXPECT_EQ(out.substr(0, heading.size()), heading);
    EXPECT_EQ(out.find("first"), std::string::npos);
    // JA102's date is read as 26/05/01 23:59:59, which is later than noon, so the profile is new.
    // JA101 registered the day before and is left out.
    EXPECT_NE(out.find("second\r\r\033[36m[ END OF USERS NO.0002 ]\033[m\r\r"), std::string::npos);
    EXPECT_EQ(out.find("<135>"), std::string::npos);
}

TEST_F(NewSinceTest, ListNewTakesTheEntryDayAtItsFirstSecond) {
    list_new_users();
    std::string out = sent();
    // The list reads the same date as 00:00:00, which is before noon. Nobody is new, and the
    // notice and the footer are all that remains.
    EXPECT_EQ(out.find("JA102"), std::string::npos);
    EXPECT_NE(out.find("<135>\033[36m26/05/01 12:00:00\033[33m<136>"), std::string::npos);
    EXPECT_NE(out.find("<80>"), std::string::npos);
}

TEST_F(NewSinceTest, APreviousAccessBeforeEveryoneMakesAllNew) {
    // This date lies before both active entries, so the different hours no longer matter and the
    // two commands agree.
    caller.last_access_date = "25/01/01";
    show_new_profiles();
    std::string out = sent();
    EXPECT_NE(out.find("first"), std::string::npos);
    EXPECT_NE(out.find("second"), std::string::npos);
    list_new_users();
    out = sent();
    EXPECT_NE(out.find(" 0001 JA101 "), std::string::npos);
    EXPECT_NE(out.find(" 0002 JA102 "), std::string::npos);
}

TEST_F(NewSinceTest, NobodyNewGivesTheNothingNewNotice) {
    // Even the last second of 26/05/01 is now before the last access. The entry of 26/05/03 is
    // later, but it is deleted and does not count.
    caller.last_access_date = "26/05/02";
    show_new_profiles();
    std::string out = sent();
    EXPECT_EQ(out.find("<182>"), std::string::npos);
    EXPECT_NE(out.find("\r\033[33m<135>\033[36m26/05/02 12:00:00\033[33m<136>\033[m\r\r"),
              std::string::npos);
}

TEST_F(UserAreaTest, AUserLineHasItsColumnsCutAndPadded) {
    store_user(1, {.call = "JA1AB\n",
                   .name = "A name far longer than fourteen",
                   .address = "Short",
                   .access_count = "123"});
    session.command_number = 5;
    list_last_users();
    // The name is cut to its first 14 characters, "A name far lon", and the short address is
    // filled up with blanks. The line feed stored in the call sign must not break the line.
    std::string line = " 0001 JA1AB 26/01/01 A name far lon " + std::string("Short") +
                       std::string(32, ' ') + " 123\r";
    EXPECT_NE(sent().find(line), std::string::npos);
}

TEST_F(UserAreaTest, TheLastUsersAndARange) {
    store_users(5);
    store_user(4, {.flag = "0", .call = "JA104"});
    session.command_number = 2;
    list_last_users();
    std::string out = sent();
    EXPECT_EQ(out.find("JA104"), std::string::npos);
    EXPECT_NE(out.find("JA105"), std::string::npos);
    EXPECT_EQ(out.find("JA103"), std::string::npos);
    EXPECT_NE(out.find("<80>"), std::string::npos);

    session.command_number = 99;  // more than there are: everybody
    list_last_users();
    EXPECT_EQ(count_of(sent(), " JA10"), 4);

    session.command_number = -1;
    list_last_users();
    EXPECT_EQ(sent(), "\033[5m\033[33m<126>\033[m\r\r");

    session.range_from = -5;
    session.range_to = 3;
    list_user_range();
    out = sent();
    EXPECT_EQ(out.substr(0, 18), "\033[32m<52>-5 - NO.3");
    EXPECT_EQ(count_of(out, " JA10"), 3);
}

class AllUsersTest : public UserAreaTest {
  protected:
    // Counts user lines by the entry date that UserSpec gives by default, so users stored with
    // another date would be missed.
    int lines(const std::string& out) { return count_of(out, " 26/01/01 "); }
};

TEST_F(AllUsersTest, FortyFiveUsersComeInPagesOfTwenty) {
    store_users(45);
    // An empty line and "x" both let the list go on, one answer for each of the two prompts.
    feed_lines({"", "x"});
    list_all_users();
    std::string out = sent();
    EXPECT_EQ(lines(out), 45);
    EXPECT_EQ(count_of(out, "<79>"), 2);
    // Column titles head all three pages, of 20, 20 and 5 lines.
    EXPECT_EQ(count_of(out, "<73>"), 3);
    std::size_t first_prompt = out.find("<79>");
    EXPECT_EQ(lines(out.substr(0, first_prompt)), 20);
    EXPECT_EQ(lines(out.substr(first_prompt, out.find("<79>", first_prompt + 1) - first_prompt)),
              20);
    EXPECT_NE(out.find("<80>"), std::string::npos);
}

TEST_F(AllUsersTest, TwoPeriodsAtThePagePromptEndTheListWithoutFooter) {
    store_users(45);
    feed_lines({".."});
    list_all_users();
    std::string out = sent();
    EXPECT_EQ(lines(out), 20);
    // A missing footer tells a list the caller broke off from one that ran to its end.
    EXPECT_EQ(out.find("<80>"), std::string::npos);
}

// The page prompt follows every 20th line, also the last one; only the new column titles
// wait for an active user after it.
TEST_F(AllUsersTest, ThePagePromptFollowsEveryTwentiethLineEvenTheLast) {
    struct Case {
        const char* name;
        bool new_users;  // FN, else FA
        int users;       // active JA101...
        int inactive;    // records after them with flag "0" and "2"
    };
    const Case cases[] = {
        {"AllExactlyTwenty", false, 20, 0},
        {"AllTwentyThenOnlyInactive", false, 20, 2},
        {"AllTwentyOne", false, 21, 0},
        {"NewExactlyTwenty", true, 20, 0},
        {"NewTwentyThenOnlyInactive", true, 20, 2},
    };
    const std::string prompt = "\033[32m<79>\033[m\r\r";
    const std::string titles = "\033[32m<73>\033[m\r";
    const std::string footer = "\033[32m<80>\033[m\r\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one platform, and a longer index from the case before would leave extra
        // users behind.
        platform_.files.remove("USERS\\USER.IDX");
        store_users(c.users);
        // Inactive records alternate between the flags "0" and "2", both of which the lists must
        // skip.
        for (int i = 1; i <= c.inactive; ++i)
            store_user(c.users + i, {.flag = i % 2 ? "0" : "2", .call = "JA199"});
        // The day before the default entry date, so the list of new users takes in everyone, as
        // the full list does.
        caller.last_access_date = "25/12/31";
        caller.last_access_time = "00:00:00";
        feed_lines({""});
        if (c.new_users)
            list_new_users();
        else
            list_all_users();
        const std::string out = sent();
        EXPECT_EQ(lines(out), c.users);
        EXPECT_EQ(count_of(out, "<79>"), 1);
        // From here to the end the output is compared as a whole, so an extra prompt or title
        // would show as well.
        const std::string after_twentieth = out.substr(out.find(" JA120 "));
        const std::string line_twenty = after_twentieth.substr(0, after_twentieth.find('\r') + 1);
        std::string expected = line_twenty + prompt;
        if (c.users > 20) {
            expected += titles;
            const std::string rest = out.substr(out.find(" 0021 JA121 "));
            expected += rest.substr(0, rest.find('\r') + 1);
        }
        EXPECT_EQ(after_twentieth, expected + footer);
    }
}

TEST_F(AllUsersTest, AnEmptyIndexGivesTheEmptyNoticeAndTheFooter) {
    list_all_users();
    std::string out = sent();
    // The footer comes directly after the empty notice, without a page prompt between them.
    EXPECT_NE(out.find("\033[33m<137>\033[m\r\033[32m<80>\033[m\r\r"), std::string::npos);
}

class DeleteUserTest : public UserAreaTest {
  protected:
    void SetUp() override {
        UserAreaTest::SetUp();
        store_user(1, {.call = "JR2XYZ"});
        // Record 2 belongs to the fixture's caller and record 1 to somebody else. The unusual
        // entry date is there to be recognised in the question before deletion.
        store_user(2, {.entry_date = "95/02/03"});
        store_profile("JA1ABC", "mine\r\n");
        store_profile("JR2XYZ", "theirs\r\n");
    }
};

TEST_F(DeleteUserTest, OnlyYesDeletes) {
    // Only "Y" or "y" confirms; an empty answer and a word beginning with n leave both record and
    // profile alone.
    for (const char* answer : {"N", "", "no"}) {
        feed_lines({answer});
        session.command_number = 2;
        delete_user();
        EXPECT_EQ(stored_user(2).user_flag, "1") << answer;
        EXPECT_TRUE(has_profile("JA1ABC.PFL")) << answer;
    }
    // Throws away the output of the refused attempts, so the comparison below sees the last one
    // alone.
    sent();
    feed_lines({"y"});
    delete_user();
    EXPECT_EQ(stored_user(2).user_flag, "0");
    // Deleting changes the flag and leaves the name in the record, while the profile goes from
    // .PFL to .DLT.
    EXPECT_EQ(stored_user(2).user_name, "Taro");
    EXPECT_EQ(profile("JA1ABC.DLT"), "mine\r\n");
    EXPECT_FALSE(has_profile("JA1ABC.PFL"));
    EXPECT_EQ(sent(),
              "\033[33m<185>\033[m\r\r"
              "\033[36m<186>USERS<187>0002<188>95/02/03<189>JA1ABC<190>\033[m\r\r\r"
              "\033[33m<191>\033[m"
              "\033[33m<192>USERS<193>0002<194>\033[m\r\r");
}

TEST_F(DeleteUserTest, OthersAndDeletedEntriesAreRefused) {
    session.command_number = 1;
    delete_user();
    // No answers are queued here: all three refusals come before the question would be asked.
    EXPECT_EQ(sent(), "\033[5m\033[33m<130>\033[m\r\r");
    store_user(2, {.flag = "0"});
    session.command_number = 2;
    delete_user();
    EXPECT_EQ(sent(), "\033[33m<129>\033[m\r\r");
    session.command_number = 3;
    delete_user();
    EXPECT_EQ(sent(), "\033[5m\033[33m<126>\033[m\r\r");
}

TEST_F(DeleteUserTest, TheSysopDeletesAnyone) {
    // The same record 1 is refused to an ordinary caller in the test above.
    caller.caller_is_sysop = "Y";
    feed_lines({"Y"});
    session.command_number = 1;
    delete_user();
    EXPECT_EQ(stored_user(1).user_flag, "0");
    EXPECT_TRUE(has_profile("JR2XYZ.DLT"));
}

TEST_F(DeleteUserTest, AnEarlierDeletedProfileKeepsTheNewOneInPlace) {
    // With the .DLT name already taken, the record is still marked deleted but the .PFL stays
    // where it is. Neither text is lost.
    platform_.files.write_file("USERS/PROFIL/JA1ABC.DLT", "older\r\n");
    feed_lines({"Y"});
    session.command_number = 2;
    delete_user();
    EXPECT_EQ(stored_user(2).user_flag, "0");
    EXPECT_EQ(profile("JA1ABC.PFL"), "mine\r\n");
    EXPECT_EQ(profile("JA1ABC.DLT"), "older\r\n");
}

TEST_F(DeleteUserTest, AMissingProfileIsFatal) {
    platform_.files.remove("USERS\\PROFIL\\JA1ABC.PFL");
    feed_lines({"Y"});
    session.command_number = 2;
    EXPECT_THROW(delete_user(), test::RunEnded);
    EXPECT_NE(platform_.console.transcript.find("\aOBJECT NO EXIST in message_delete() !"),
              std::string::npos);
    // The run ended in the middle of delete_user(), so the record file is closed here before
    // stored_user() opens it again.
    close_record_file();
    // The record is still active, so the profile is dealt with before the flag is changed.
    EXPECT_EQ(stored_user(2).user_flag, "1");
}

}  // namespace
}  // namespace zorvik

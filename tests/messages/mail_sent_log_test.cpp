/*
 * Drives the caller's sent-mail list, the reread of a listed mail and the new-mail notice, and
 * compares the exact bytes the caller receives. Log and mailbox records are first written as files
 * through the MailTest helpers, then the command number is set in the session and the command is
 * called. Expected screens are rendered with frame() before the command runs, so that sent()
 * afterwards holds the command's output alone. Where a test runs two commands, sent() is read
 * between them, and the second reading gives only what the second command sent.
 */
#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "messages/mail_test_support.hpp"

namespace zorvik::message_test {
namespace {

class SentLogTest : public MailTest {
  protected:
    void list(int n) {
        session.command_number = n;
        sent_mail_list();
    }
    void reread(int n) {
        session.command_number = n;
        sent_mail_reread();
    }
    // The heading carries the number of lines that will be listed, not the number asked for: 0 for
    // an empty log, and 8 when 20 are asked of a log of eight.
    std::string headings(int n) {
        return blank + frame([n] { show_sent_log_heading(n); }) +
               frame(show_sent_log_column_heading);
    }
    std::string end() { return frame(show_sent_log_end) + blank; }
    // Mails 1..count sent by the caller to JA1XYZ, one second apart from 10:00:01.
    void caller_sent(int count) {
        for (int i = 1; i <= count; ++i) {
            char time[32];
            // The counter becomes the seconds, so every record has its own time and ck_line can
            // tell them apart; the count must stay below 60 for the time to be real.
            std::snprintf(time, sizeof time, "10:00:%02d", i);
            add_sent("JA1ABC", {.time = time, .to = "JA1XYZ"});
        }
    }
    static std::string ck_line(int k) {
        char text[128];
        // An empty string printed 23 wide gives 23 spaces, which fill the 7 letters of "subject"
        // to the 30 bytes of the column. k is both the position in the log and the seconds, so
        // this fits only records made by caller_sent.
        std::snprintf(text, sizeof text, " %.4d JA1XYZ 24/05/01 10:00:%02d subject%23s ", k, k, "");
        return line(text + kStillUnread + " " + kNotReadYet);
    }
};

TEST_F(SentLogTest, CallerWithoutALogGetsTheFramesAndTheLogExistsAfterwards) {
    const std::string frames = headings(0) + end();
    list(0);
    EXPECT_EQ(sent(), frames);
    EXPECT_TRUE(platform.files.has_file(log_path("JA1ABC")));
    EXPECT_EQ(log("JA1ABC"), "");
}

TEST_F(SentLogTest, CkAloneListsTheLastFive) {
    caller_sent(8);
    std::string expected = headings(5);
    // With eight records the last five start at 8 - 5 + 1 = 4, and each line keeps its position in
    // the log as its number.
    for (int k = 4; k <= 8; ++k) expected += ck_line(k);
    expected += end();
    list(0);
    EXPECT_EQ(sent(), expected);
}

TEST_F(SentLogTest, CkTwentyWithEightListsAllEight) {
    caller_sent(8);
    std::string expected = headings(8);
    for (int k = 1; k <= 8; ++k) expected += ck_line(k);
    expected += end();
    list(20);
    EXPECT_EQ(sent(), expected);
    // A negative count is refused with the invalid-command line alone, without heading or closing
    // frame.
    list(-1);
    EXPECT_EQ(sent(), kInvalid);
}

TEST_F(SentLogTest, SubjectIsCutOrFilledToThirtyBytesAndTheReceiptShows) {
    add_sent("JA1ABC", {.to = "JA1AB", .subject = std::string(35, 'S')});
    add_sent("JA1ABC", {.subject = "0123456789", .read_date = "24/05/02", .read_time = "08:00:00"});
    // A double-byte character across the 30th byte is not cut in two.
    add_sent("JA1ABC", {.subject = std::string(29, 'x') + "\x82\xA0" + "y"});
    // Record 3 has 29 x and then a two-byte character that would end on byte 31. The character is
    // dropped whole and one space fills byte 30, which with the separator makes the two spaces
    // expected below.
    const std::string frames = headings(3), closing = end();
    list(0);
    EXPECT_EQ(sent(), frames +
                          line(" 0001 JA1AB 24/05/01 10:00:00 " + std::string(30, 'S') + " " +
                               kStillUnread + " " + kNotReadYet) +
                          line(" 0002 JA1ABC 24/05/01 10:00:00 0123456789" + std::string(20, ' ') +
                               " 24/05/02 08:00:00") +
                          line(" 0003 JA1ABC 24/05/01 10:00:00 " + std::string(29, 'x') + "  " +
                               kStillUnread + " " + kNotReadYet) +
                          closing);
}

TEST_F(SentLogTest, ListingEndsWhenTheCallerLeaves) {
    caller_sent(3);
    const std::string frames = headings(3);
    caller_leaves();
    list(0);
    EXPECT_EQ(sent(), frames + ck_line(1));
}

TEST_F(SentLogTest, RereadOfADeletedMailSaysItIsGone) {
    add_mail("JA1XYZ", {.status = "0", .from = "JA1ABC"});
    add_sent("JA1ABC", {.to = "JA1XYZ"});
    const std::string gone = frame(show_mail_gone);
    reread(1);
    EXPECT_EQ(sent(), gone);
}

TEST_F(SentLogTest, RereadOfALiveMailShowsItWithItsCountUnchanged) {
    add_mail("JA1XYZ", {.from = "JA1XYZ"});
    add_mail("JA1XYZ", {.from = "ja1abc"});  // another sender, by letter case
    // All three mails have the same date and time, so the sender must decide, and only this third
    // one matches exactly. Its count of 3 must be shown as it is and not raised to 4.
    add_mail("JA1XYZ", {.from = "JA1ABC", .read_count = "   3"});
    add_sent("JA1ABC", {.to = "JA1XYZ"});
    const std::string box = mailbox("JA1XYZ"), own_log = log("JA1ABC");
    reread(1);
    EXPECT_EQ(sent(), intro() + mail_head(3, "3", "10", "JA1ABC") + "line one\r" + blank +
                          line("\033[36m<204>" + kMailTitle + "<205>0003<206>\033[m") + blank);
    EXPECT_EQ(mailbox("JA1XYZ"), box);
    EXPECT_EQ(log("JA1ABC"), own_log);
}

TEST_F(SentLogTest, RereadOutsideTheLogOrOfAnUnknownMailIsRefused) {
    add_sent("JA1ABC", {.to = "JA1XYZ"});
    reread(2);
    EXPECT_EQ(sent(), kInvalid);
    const std::string gone = frame(show_mail_gone);
    reread(1);  // no mailbox of JA1XYZ holds it
    EXPECT_EQ(sent(), gone);
    // This becomes record 2, so the number refused above is now inside the log. The slash in the
    // call would lead to a file in another directory; the answer is the same as for a missing
    // mail, and no such file may appear.
    add_sent("JA1ABC", {.to = "JA/XYZ"});
    reread(2);
    EXPECT_EQ(sent(), gone);
    EXPECT_FALSE(platform.files.has_file("MAIL/INDEX/JA/XYZ.IDX"));
}

TEST_F(SentLogTest, MailNoticeCountsTheLiveMails) {
    add_mail("JA1ABC");
    add_mail("JA1ABC", {.status = "0"});
    add_mail("JA1ABC");
    add_mail("JA1ABC", {.status = "0"});
    const std::string two = frame([] { show_new_mail_count(2); });
    mail_count_notice();
    EXPECT_EQ(sent(), two);
    // The fixture put the caller on the mail letter M; after the notice the current board is B
    // with its title.
    EXPECT_STREQ(board.board_letter, "B");
    EXPECT_STREQ(board.current_board_title, "tB");
    // The count in full-width digits.
    EXPECT_NE(two.find("\x82\x51"), std::string::npos);
}

TEST_F(SentLogTest, MailNoticeForAnEmptyMailboxCreatesIt) {
    const std::string none = frame([] { show_new_mail_count(0); });
    mail_count_notice();
    EXPECT_EQ(sent(), none);
    EXPECT_EQ(none, line("\033[31m<145>\033[36m<146>\033[m") + blank);
    EXPECT_TRUE(platform.files.has_file(mailbox_path("JA1ABC")));
}

}  // namespace
}  // namespace zorvik::message_test

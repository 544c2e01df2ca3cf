#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/mail_test_support.hpp"

namespace zorvik::message_test {
namespace {

class MailReadTest : public MailTest {
  protected:
    // The number reaches mail_read through the session, as it does from the command line.
    void read(int n) {
        session.command_number = n;
        mail_read();
    }
    void read_range(int from, int to) {
        set_range(from, to);
        mail_read_range();
    }
    // Marks the record deleted through its first byte, at (n - 1) * 256. The text and the sender's
    // log stay as they are, so a receipt stamped by mistake would show.
    void remove_mail(int n) {
        std::string idx = mailbox("JA1ABC");
        idx[static_cast<std::size_t>(n - 1) * 256] = '0';
        platform.files.write_file(mailbox_path("JA1ABC"), idx);
    }
    // The read date and time of record n of JA1XYZ's log.
    std::string receipt(int n = 1) {
        // The date takes offsets 73 to 80 and the time 81 to 88 of the log record.
        const std::string r = log_record_at("JA1XYZ", n);
        return r.substr(73, 8) + " " + r.substr(81, 8);
    }
    // Until a mail is read, the same two fields hold these texts, joined here by a space just as
    // receipt() joins them.
    std::string unread() { return kStillUnread + " " + kNotReadYet; }
};

TEST_F(MailReadTest, ReadingStampsTheReceiptAndASecondReadingOverwritesIt) {
    add_mail_with_log();
    read(1);
    EXPECT_EQ(sent(), intro() + shown_mail(1, "1"));
    EXPECT_EQ(field(mail_record_at("JA1ABC", 1), 64, 4), "   1");
    EXPECT_EQ(receipt(), "24/05/01 12:00:00");

    // The clock moves on so that the second stamp can be told from the first.
    platform.clock.set(2024, 5, 2, 8, 30, 15);
    read(1);
    EXPECT_EQ(sent(), intro() + shown_mail(1, "2"));
    EXPECT_EQ(receipt(), "24/05/02 08:30:15");
    // Nothing else of either record changes.
    EXPECT_EQ(mail_record_at("JA1ABC", 1), mail_image({.read_count = "   2"}, 1));
    EXPECT_EQ(log_record_at("JA1XYZ", 1),
              sent_image({.read_date = "24/05/02", .read_time = "08:30:15"}));
    // The mailbox, the text and the log must all be closed again after a reading.
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(MailReadTest, ReceiptFindsTheRecordByAddresseeDateAndTime) {
    add_sent("JA1XYZ", {.to = "ja1abc", .subject = "same moment, other addressee"});
    add_sent("JA1XYZ", {.to = "JA1ABD"});
    add_sent("JA1XYZ", {.time = "10:00:01"});
    add_sent("JA1XYZ", {.to = "ja1abc"});  // the one: the call sign in any case
    add_sent("JA1XYZ", {.date = "24/05/02"});
    add_mail("JA1ABC");
    const std::string before = log("JA1XYZ");
    read(1);
    std::string expected = before;
    // The fourth record starts at 3 * 256 = 768, so its stamp covers the 16 bytes from 841 on.
    // Comparing the whole log proves that no other byte changed. Records 2, 3 and 5 each differ
    // from the mail in one key: addressee, time or date.
    expected.replace(3 * 256 + 73, 16, "24/05/0112:00:00");
    EXPECT_EQ(log("JA1XYZ"), expected);
}

// The log says 09:00:00, which is not the time of the mail, so no record matches and the log keeps
// its bytes.
TEST_F(MailReadTest, ReceiptWithoutAMatchingRecordChangesNothing) {
    add_sent("JA1XYZ", {.time = "09:00:00"});
    add_mail("JA1ABC");
    const std::string before = log("JA1XYZ");
    read(1);
    EXPECT_EQ(log("JA1XYZ"), before);
}

// The slash in the call sign would lead the log path into another directory. The receipt is left
// out, but the reading still counts.
TEST_F(MailReadTest, SenderThatNamesNoFileGetsNoReceipt) {
    add_mail("JA1ABC", {.from = "JA/XYZ"});
    read(1);
    EXPECT_EQ(platform.files.has_file("MAIL/LOG/JA/XYZ.LOG"), false);
    EXPECT_EQ(field(mail_record_at("JA1ABC", 1), 64, 4), "   1");
}

TEST_F(MailReadTest, PartialReadingChangesNothing) {
    add_mail_with_log({.body = "one\r\ntwo\r\n"});
    const std::string box = mailbox("JA1ABC"), sender_log = log("JA1XYZ");
    // With the time already up, the head and the first body line still go out, then the notice
    // ends the reading. The head shows count 1 although the mailbox keeps 0.
    visit_time_is_up();
    read(1);
    EXPECT_EQ(sent(), intro() + mail_head(1, "1", "10") + "one\r" +
                          line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_EQ(mailbox("JA1ABC"), box);
    EXPECT_EQ(log("JA1XYZ"), sender_log);

    // The next reading is not stopped by the last one.
    session.command_line = "R 1";
    // The visit is measured from its start, so starting it now gives the caller time again.
    clock_state.session_start_time = now_seconds();
    read(1);
    EXPECT_EQ(sent(), intro() + shown_mail(1, "1", "one\rtwo\r"));

    // The third reading breaks off because the caller is gone: the closing frame is missing and
    // the count stays at the 1 of the second reading.
    caller_leaves();
    read(1);
    EXPECT_EQ(sent().find("<204>"), std::string::npos);
    EXPECT_EQ(field(mail_record_at("JA1ABC", 1), 64, 4), "   1");
}

// A text that does not exist is reported on the console and the caller sees a mail without a body.
// As nothing was read, count and receipt stay unchanged.
TEST_F(MailReadTest, MissingTextShowsAnEmptyBodyAndStoresNothing) {
    add_mail_with_log();
    platform.files.remove("MAIL\\TEXT\\JA1ABC1");
    const std::string box = mailbox("JA1ABC"), sender_log = log("JA1XYZ");
    read(1);
    EXPECT_EQ(sent(), intro() + shown_mail(1, "1", ""));
    EXPECT_EQ(mailbox("JA1ABC"), box);
    EXPECT_EQ(log("JA1XYZ"), sender_log);
    EXPECT_NE(platform.console.transcript.find(
                  std::string(19, '\a') + "***12-599message_file_name=MAIL\\TEXT\\JA1ABC1<<<\n"),
              std::string::npos);
}

TEST_F(MailReadTest, TextThatIsThereButCannotBeOpenedIsFatal) {
    add_mail_with_log();
    platform.files.fail_open_at(2);  // the mailbox, then the text
    EXPECT_THROW(read(1), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find(std::string(19, '\a') + "***12-599"),
              std::string::npos);
}

TEST_F(MailReadTest, NumbersOutsideTheMailboxAndDeletedMailsAreRefused) {
    add_mail("JA1ABC");
    add_mail("JA1ABC", {.status = "0"});
    // The mailbox holds two records, so 3 is the first number past its end. A deleted mail lies
    // inside and gets a notice of its own.
    for (int n : {0, -1, 3}) {
        read(n);
        EXPECT_EQ(sent(), kInvalid) << n;
    }
    read(2);
    EXPECT_EQ(sent(), line(yellow(127)) + blank);
}

// The number field has three characters, so 1000 is stored as "100". Both the screen and the name
// of the text file must go by the position, or the caller would get mail 100.
TEST_F(MailReadTest, MailPastTheThreeDigitNumberShowsItsPosition) {
    std::string idx;
    for (int n = 1; n <= 1000; ++n) idx += mail_image({}, n);
    platform.files.write_file(mailbox_path("JA1ABC"), idx);
    platform.files.write_file(mail_text("JA1ABC", 1000), "line one\r\n");
    EXPECT_EQ(field(mail_record_at("JA1ABC", 1000), 1, 3), "100");
    read(1000);
    EXPECT_EQ(sent(), intro() + shown_mail(1000, "1"));
}

TEST_F(MailReadTest, RangeShowsTheLiveMailsWithReceipts) {
    add_mail_with_log();
    add_mail_with_log({.time = "10:00:01"});
    add_mail_with_log({.time = "10:00:02"});
    remove_mail(2);
    // Headed with the first number as typed, read from 1.
    const std::string heading = frame([] { show_range_read_heading(-2, 3); });
    read_range(-2, 100);
    EXPECT_EQ(sent(), blank + heading + shown_mail(1, "1") + shown_mail(3, "1"));
    EXPECT_EQ(receipt(1), "24/05/01 12:00:00");
    EXPECT_EQ(receipt(2), unread());
    EXPECT_EQ(receipt(3), "24/05/01 12:00:00");
    EXPECT_EQ(platform.files.open_files(), 0);
}

// The heading names the whole range of 31, but the limit notice replaces the last mail, whose
// count stays 0.
TEST_F(MailReadTest, RangeStopsAfterThirty) {
    for (int i = 0; i < 31; ++i) add_mail("JA1ABC");
    const std::string heading = frame([] { show_range_read_heading(1, 31); });
    const std::string limit = frame(show_read_limit_notice);
    read_range(1, 31);
    std::string expected = blank + heading;
    for (int n = 1; n <= 30; ++n) expected += shown_mail(n, "1");
    EXPECT_EQ(sent(), expected + limit);
    EXPECT_EQ(field(mail_record_at("JA1ABC", 31), 64, 4), "   0");
}

// Mail 1 is older than the previous access and mail 3 is deleted, so 2 and 4 are left.
TEST_F(MailReadTest, ReadNewShowsTheMailsSinceThePreviousAccess) {
    add_mail_with_log({.date = "24/04/01"});
    add_mail_with_log();
    add_mail_with_log({.status = "0", .time = "10:00:01"});
    add_mail_with_log({.time = "10:00:02"});
    const std::string heading = frame(show_read_new_heading);
    mail_read_new();
    EXPECT_EQ(sent(), blank + heading + shown_mail(2, "1") + shown_mail(4, "1"));
    EXPECT_EQ(receipt(1), unread());
    EXPECT_EQ(receipt(2), "24/05/01 12:00:00");
    EXPECT_EQ(receipt(4), "24/05/01 12:00:00");
}

// The mail is older than the previous access, so the notice follows the heading directly, and
// asking again gives the same answer.
TEST_F(MailReadTest, ReadNewWithNothingNewSaysSo) {
    add_mail("JA1ABC", {.date = "24/04/01"});
    const std::string heading = frame(show_read_new_heading);
    const std::string none = frame(show_no_new_mail);
    mail_read_new();
    EXPECT_EQ(sent(), blank + heading + none);
    mail_read_new();  // an empty mailbox alike
    EXPECT_EQ(sent(), blank + heading + none);
}

class MailDeleteTest : public MailReadTest {
  protected:
    void remove(int n, const std::string& answer) {
        // The answer is queued first because the deletion asks for it while it runs. Answers are
        // taken in the order typed, so a test can put others in front.
        caller_types(answer);
        session.command_number = n;
        mail_message_delete();
    }
    // Everything sent up to the yes-or-no prompt, for mail 1 with the default sender, date and
    // subject.
    static std::string question() {
        return line(yellow(185)) + blank +
               line("\033[36m<186>" + kMailTitle + "<187>0001<188>24/05/01<189>JA1XYZ<190>\033[m") +
               blank + line("\033[36m<203>subject\033[m") + blank + prompt(yellow(216)) + blank;
    }
};

TEST_F(MailDeleteTest, YesRenamesTheTextAndMarksTheRecord) {
    add_mail_with_log();
    const std::string sender_log = log("JA1XYZ");
    remove(1, "y");
    EXPECT_EQ(sent(),
              question() + line("\033[33m<192>" + kMailTitle + "<193>0001<194>\033[m") + blank);
    EXPECT_FALSE(platform.files.has_file(mail_text("JA1ABC", 1)));
    EXPECT_EQ(platform.files.read_file(mail_text("JA1ABC", 1) + ".DLT"), "line one\r\n");
    // The status byte is the sole change to the record; its count is still 0, as deleting is not
    // reading.
    EXPECT_EQ(mailbox("JA1ABC"), mail_image({.status = "0"}, 1));
    EXPECT_EQ(log("JA1XYZ"), sender_log);
    // A second attempt is turned away before the question is asked.
    remove(1, "y");
    EXPECT_EQ(sent(), line(yellow(127)) + blank);
}

// "x" is refused and the prompt comes again, without the mail's details; "n" then ends it.
TEST_F(MailDeleteTest, NoKeepsTheMailAndOtherAnswersAskAgain) {
    add_mail("JA1ABC");
    caller_types("x");
    remove(1, "n");
    EXPECT_EQ(sent(), question() + kInvalid + prompt(yellow(216)) + blank);
    EXPECT_EQ(mailbox("JA1ABC"), mail_image({}, 1));
    EXPECT_TRUE(platform.files.has_file(mail_text("JA1ABC", 1)));
}

// The mail lies in the box of JA1XYZ, while number 1 is looked up in the caller's own empty one.
// Being sysop does not change that.
TEST_F(MailDeleteTest, OnlyTheCallersOwnMailboxIsReached) {
    add_mail("JA1XYZ");
    const std::string other = mailbox("JA1XYZ");
    caller.caller_is_sysop = "Y";
    remove(1, "y");
    EXPECT_EQ(sent(), kInvalid);
    EXPECT_EQ(mailbox("JA1XYZ"), other);
    EXPECT_TRUE(platform.files.has_file(mail_text("JA1XYZ", 1)));
}

// The record is marked although there is no text to rename, and a capital Y counts as yes.
TEST_F(MailDeleteTest, MissingTextDoesNotKeepTheMailAlive) {
    add_mail("JA1ABC");
    platform.files.remove("MAIL\\TEXT\\JA1ABC1");
    remove(1, "Y");
    EXPECT_EQ(mailbox("JA1ABC"), mail_image({.status = "0"}, 1));
}

}  // namespace
}  // namespace zorvik::message_test

#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/mail_test_support.hpp"

namespace zorvik::message_test {
namespace {

class SendTest : public MailTest {
  protected:
    // SP with the addressee given.
    void send_to(const std::string& call) {
        // The flag tells mail_send to take this addressee instead of asking. mail_send clears it
        // again, so that a later mail asks as usual.
        session.mail_addressee = call.c_str();
        session.mail_to_given = 1;
        mail_send();
    }
    static std::string addressee_prompt() { return prompt(yellow(228)) + blank; }
    static std::string subject_and_body_prompts() {
        return line(yellow(208)) + blank + line(yellow(209)) + blank + blank;
    }
    // The call sign is shown in full-width characters, although the files hold it in single bytes.
    static std::string confirmation(const std::string& fullwidth_call) {
        return blank + prompt("\033[33m<232>\033[36m" + fullwidth_call + "\033[33m<233>\033[m");
    }
    // The size counts one byte for each line end, while the text file stores two: "abc" and "de"
    // give 4 + 3 = 7 for a file of 9 bytes.
    static std::string sent_notice(const std::string& fullwidth_call, long size) {
        return blank +
               line("\033[33m<229>\033[36m" + fullwidth_call + "\033[33m<230>\033[36m" +
                    std::to_string(size) + "\033[33m<231>\033[m") +
               blank;
    }
    // The subject, one body line "abc" and "de", the end marker and the confirmation.
    void caller_writes(const std::string& answer = "y") {
        caller_types("hello");
        caller_types("abc");
        caller_types("de");
        caller_types(".");
        caller_types(answer);
    }
    // The records one mail from JA1ABC stores, stamped with the clock of the sending.
    static std::string stored_mail(int n, const std::string& size) {
        // The number is the position in the addressee's mailbox, so n has to match the mails
        // already there.
        return mail_image({.date = "24/05/01",
                           .from = "JA1ABC",
                           .subject = "hello",
                           .size = size,
                           .time = "12:00:00"},
                          n);
    }
    // The sender's log keeps the addressee, where the mailbox record keeps the sender.
    static std::string stored_log_record(const std::string& to, const std::string& size) {
        return sent_image(
            {.date = "24/05/01", .time = "12:00:00", .to = to, .subject = "hello", .size = size});
    }
};

// Six characters of two bytes each in Shift-JIS, as they go out to the caller.
const std::string kJA1XYZ = "\x82\x69\x82\x60\x82\x50\x82\x77\x82\x78\x82\x79";  // ＪＡ１ＸＹＺ

TEST_F(SendTest, SpSkipsTheAddresseeAndTheFirstMailCreatesTheMailbox) {
    on_board('B');
    caller_writes();
    send_to("JA1XYZ");
    EXPECT_EQ(sent(), line(yellow(207)) + blank + subject_and_body_prompts() +
                          confirmation(kJA1XYZ) + sent_notice(kJA1XYZ, 7));
    EXPECT_EQ(platform.files.read_file(mail_text("JA1XYZ", 1)), "abc\r\nde\r\n");
    EXPECT_EQ(mailbox("JA1XYZ"), stored_mail(1, "7"));
    EXPECT_EQ(log("JA1ABC"), stored_log_record("JA1XYZ", "7"));
    // Sending moves the caller from board B to the mail board and leaves him there.
    EXPECT_STREQ(board.board_letter, "M");
    EXPECT_EQ(std::string(board.current_board_title), kMailTitle);
    EXPECT_EQ(session.mail_to_given, 0);
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(SendTest, UnreadTextsOfTheLogAreShiftJis) {
    caller_writes();
    send_to("JA1XYZ");
    const std::string record = log_record_at("JA1ABC", 1);
    // These are the two eight-byte fields a reading later overwrites with date and time. The bytes
    // are spelled out so that the encoding itself is checked.
    EXPECT_EQ(record.substr(73, 16),
              "\x81\x9A\x82\xDC\x82\xBE\x96\xA2\x93\xC7\x8F\x6F\x82\xC5\x82\xB7");
}

// Five or six characters are accepted, so the first two lines fail by length. "JA/ABC" has the
// right length and fails by its slash alone. Each refusal is followed by the prompt again.
TEST_F(SendTest, AddresseeIsAskedUntilItNamesAMailbox) {
    caller_types("JA1A");     // four characters
    caller_types("JA1ABCD");  // seven
    caller_types("JA/ABC");   // not a file name
    caller_types("JA1XYZ");
    caller_writes();
    mail_send();
    const std::string refused = addressee_prompt() + kInvalidCall;
    EXPECT_EQ(sent(), line(yellow(207)) + blank + refused + refused + refused + addressee_prompt() +
                          subject_and_body_prompts() + confirmation(kJA1XYZ) +
                          sent_notice(kJA1XYZ, 7));
    EXPECT_EQ(mailbox("JA1XYZ"), stored_mail(1, "7"));
}

// An addressee given with the command is not asked for again: the refusal ends the command, and
// the flag is cleared on this way out too.
TEST_F(SendTest, SpWithAnAddresseeThatNamesNoFileSendsNothing) {
    send_to("JA.ABC");
    EXPECT_EQ(sent(), kInvalidCall);
    EXPECT_EQ(session.mail_to_given, 0);
    EXPECT_EQ(log("JA1ABC"), "");
}

TEST_F(SendTest, LowerCaseAddresseeReachesTheExistingMailbox) {
    add_mail("JA1XYZ");
    caller_types("ja1xyz");
    caller_writes();
    mail_send();
    // Two records of 256 bytes show that the mail joined the existing mailbox and did not start
    // another one.
    EXPECT_EQ(mailbox("JA1XYZ").size(), 512u);
    EXPECT_EQ(mail_record_at("JA1XYZ", 2), stored_mail(2, "7"));
    // The log keeps the addressee as typed; the owner of the mailbox reads it.
    EXPECT_EQ(log("JA1ABC"), stored_log_record("ja1xyz", "7"));
    // Drops the output of the sending, so that the search below sees the reading alone.
    sent();
    caller.caller_call = "JA1XYZ";
    session.command_number = 2;
    mail_read();
    EXPECT_NE(sent().find("abc\rde\r"), std::string::npos);
}

// If the sixth character of the first call were left over, the second mail would go to JA1ABC
// again. That mailbox must therefore stay at one record.
TEST_F(SendTest, FiveCharacterAddresseeAfterASixCharacterOne) {
    caller_writes();
    send_to("JA1ABC");
    caller_writes();
    send_to("JA1AB");
    EXPECT_EQ(mailbox("JA1ABC").size(), 256u);
    EXPECT_EQ(mailbox("JA1AB"), stored_mail(1, "7"));
    EXPECT_EQ(platform.files.read_file(mail_text("JA1AB", 1)), "abc\r\nde\r\n");
    // One log record per mail sent, whichever the addressee.
    EXPECT_EQ(log("JA1ABC"), stored_log_record("JA1ABC", "7") + stored_log_record("JA1AB", "7"));
}

// "x" brings the refusal and the whole confirmation again; "n" then drops the mail before anything
// is written.
TEST_F(SendTest, AnswerNoDropsTheTextAndOtherAnswersAskAgain) {
    caller_writes("x");
    caller_types("n");
    send_to("JA1XYZ");
    EXPECT_EQ(sent(), line(yellow(207)) + blank + subject_and_body_prompts() +
                          confirmation(kJA1XYZ) + kInvalid + confirmation(kJA1XYZ) + blank +
                          line(yellow(234)) + blank);
    EXPECT_FALSE(platform.files.has_file(mail_text("JA1XYZ", 1)));
    EXPECT_EQ(mailbox("JA1XYZ"), "");
    EXPECT_EQ(log("JA1ABC"), "");
}

// Two dots give up the mail where a single dot would end the body, so no confirmation is asked.
TEST_F(SendTest, CancelledBodyStoresNothing) {
    caller_types("hello");
    caller_types("abc");
    caller_types("..");
    send_to("JA1XYZ");
    EXPECT_EQ(sent(), line(yellow(207)) + blank + subject_and_body_prompts() + blank +
                          line(yellow(210)) + blank);
    EXPECT_FALSE(platform.files.has_file(mail_text("JA1XYZ", 1)));
    EXPECT_EQ(mailbox("JA1XYZ"), "");
    EXPECT_EQ(log("JA1ABC"), "");
}

// The bulletin and the first mail come before the second one to show that the count starts at zero
// each time. Carried over from the first mail alone, the second size would be 7 + 3 = 10 and not
// 3.
TEST_F(SendTest, SizeCountsOnlyThisMail) {
    on_board('B');
    caller_types("a bulletin");
    caller_types("0123456789");
    caller_types(".");
    message_post();
    caller_writes();
    send_to("JA1XYZ");
    caller_types("again");
    caller_types("xy");
    caller_types(".");
    caller_types("Y");
    send_to("JA1XYZ");
    const std::string out = sent();
    EXPECT_NE(out.find(sent_notice(kJA1XYZ, 7)), std::string::npos);
    EXPECT_NE(out.find(sent_notice(kJA1XYZ, 3)), std::string::npos);
    EXPECT_EQ(field(mail_record_at("JA1XYZ", 2), 58, 6), "3");
    EXPECT_EQ(field(log_record_at("JA1ABC", 2), 63, 6), "3");
}

TEST_F(SendTest, CallerGoneAtTheConfirmationKeepsNothing) {
    caller_types("hello");
    caller_types("abc");
    caller_types(".");
    // The hook runs while the program waits for input. Once the queue is empty, the subject, the
    // body and the dot have been taken, so the caller leaves at the confirmation.
    platform.idler.hooks.push_back([this] {
        if (platform.channel[0].incoming.empty()) caller_leaves();
    });
    send_to("JA1XYZ");
    EXPECT_FALSE(platform.files.has_file(mail_text("JA1XYZ", 1)));
    EXPECT_EQ(mailbox("JA1XYZ"), "");
    EXPECT_EQ(log("JA1ABC"), "");
}

TEST_F(SendTest, VisitTimeRunningOutInTheBodyKeepsTheMail) {
    caller_types("hello");
    caller_types("abc");
    // The next line comes after the visit's time is up.
    bool late = false;
    // Waits until "abc" has been taken, then lets the time run out and types one more line. The
    // flag makes this happen once; without it each later wait would queue another "def".
    platform.idler.hooks.push_back([this, &late] {
        if (late || !platform.channel[0].incoming.empty()) return;
        late = true;
        visit_time_is_up();
        caller_types("def");
    });
    send_to("JA1XYZ");
    // The line that came late is still taken, and the body then counts as finished: 4 + 4 = 8. The
    // mail is stored without a confirmation, and the time notice follows the sent notice.
    EXPECT_EQ(sent(), line(yellow(207)) + blank + subject_and_body_prompts() +
                          sent_notice(kJA1XYZ, 8) + line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_EQ(platform.files.read_file(mail_text("JA1XYZ", 1)), "abc\r\ndef\r\n");
    EXPECT_EQ(mailbox("JA1XYZ").size(), 256u);
    EXPECT_EQ(log("JA1ABC").size(), 256u);
    // The next command is already set to Q, so the visit ends there.
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

// At this point the time running out means no, even though the caller answers "y": the drop notice
// comes first, then the time notice.
TEST_F(SendTest, VisitTimeRunningOutAtTheConfirmationDropsTheMail) {
    caller_types("hello");
    caller_types("abc");
    caller_types(".");
    bool late = false;
    platform.idler.hooks.push_back([this, &late] {
        if (late || !platform.channel[0].incoming.empty()) return;
        late = true;
        visit_time_is_up();
        caller_types("y");
    });
    send_to("JA1XYZ");
    EXPECT_EQ(sent(), line(yellow(207)) + blank + subject_and_body_prompts() +
                          confirmation(kJA1XYZ) + blank + line(yellow(234)) + blank +
                          line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_FALSE(platform.files.has_file(mail_text("JA1XYZ", 1)));
    EXPECT_EQ(mailbox("JA1XYZ"), "");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

TEST_F(SendTest, MailboxThatCannotBeOpenedToStoreIsFatal) {
    add_mail("JA1XYZ");
    caller_writes();
    // The text, then the mailbox for the record (the addressee's count opens nothing).
    platform.files.fail_open_at(2);
    EXPECT_THROW(send_to("JA1XYZ"), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("\a***12-282"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::message_test

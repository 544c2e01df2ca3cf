// Records whose status is neither "1" nor "0" (a file written by another program, a
// damaged byte): every reader shows a body only for status "1" and passes over any other
// as over a deleted record: nothing shown, no read count, no receipt, the record as it was.
#include "messages/mail_test_support.hpp"

namespace zorvik::message_test {
namespace {

enum class Reader { board_range, board_new, all_boards_new, mail_range, mail_new };

// The name becomes the last part of the test's name, so it must be unique in the table and hold
// only letters, digits or underscores.
struct OddCase {
    const char* name;
    Reader reader;
    std::string status;
};

const OddCase kOddCases[] = {
    {"BoardRangeTwo", Reader::board_range, "2"},  {"BoardRangeBlank", Reader::board_range, " "},
    {"BoardRangeEmpty", Reader::board_range, ""}, {"BoardNewTwo", Reader::board_new, "2"},
    {"BoardNewLetter", Reader::board_new, "Y"},   {"AllBoardsNewTwo", Reader::all_boards_new, "2"},
    {"MailRangeTwo", Reader::mail_range, "2"},    {"MailRangeEmpty", Reader::mail_range, ""},
    {"MailNewTwo", Reader::mail_new, "2"},        {"MailNewBlank", Reader::mail_new, " "},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its reports; it
// has to stay in the namespace of OddCase.
void PrintTo(const OddCase& c, std::ostream* os) {
    *os << c.name;
}

class OddStatus : public MailTest, public ::testing::WithParamInterface<OddCase> {
  protected:
    bool on_mail() const {
        return GetParam().reader == Reader::mail_range || GetParam().reader == Reader::mail_new;
    }
    // Records 1 and 3 live, record 2 with the odd status; all new to the caller.
    std::string lay_out() {
        const std::string& status = GetParam().status;
        if (on_mail()) {
            // The times differ by one second, so mail n and record n of JA1XYZ's log share a date
            // and time that no other pair has, and a receipt can be traced to its mail.
            add_mail_with_log();
            add_mail_with_log({.status = status, .time = "10:00:01"});
            add_mail_with_log({.time = "10:00:02"});
            return mailbox("JA1ABC");
        }
        // MailTest leaves the caller on the mail letter, so the board cases have to change to B
        // before they run.
        on_board('B');
        add('B');
        add('B', {.status = status});
        add('B');
        return index('B');
    }
    std::string stored() { return on_mail() ? mailbox("JA1ABC") : index('B'); }
    std::string record_at(const std::string& file, int n) {
        return file.substr(static_cast<std::size_t>(n - 1) * 256, 256);
    }
    std::string receipt(int n) {
        // The fields before the receipt take 1 + 8 + 8 + 6 + 40 + 6 + 4 = 73 bytes; the read date
        // follows at 73 and the read time at 81, eight bytes each.
        const std::string r = log_record_at("JA1XYZ", n);
        return r.substr(73, 8) + " " + r.substr(81, 8);
    }
    // What the reader should send: its heading, then entries 1 and 3 only.
    std::string expected() {
        // Has to be called before run_reader(), because the heading is rendered through the same
        // session. Records are stored with a count of 0 and shown with 1, since the reader's own
        // visit is already counted in the head.
        switch (GetParam().reader) {
            case Reader::board_range:
                return blank + frame([] { show_range_read_heading(1, 3); }) +
                       shown_message('B', 1, "1") + shown_message('B', 3, "1");
            case Reader::board_new:
                return blank + frame(show_read_new_heading) + shown_message('B', 1, "1") +
                       shown_message('B', 3, "1");
            case Reader::mail_range:
                return blank + frame([] { show_range_read_heading(1, 3); }) + shown_mail(1, "1") +
                       shown_mail(3, "1");
            case Reader::mail_new:
                return blank + frame(show_read_new_heading) + shown_mail(1, "1") +
                       shown_mail(3, "1");
            case Reader::all_boards_new:
                // The walk over all boards has no single expected text here; the test searches its
                // output instead.
                break;
        }
        return "";
    }
    void run_reader() {
        switch (GetParam().reader) {
            case Reader::board_range:
                set_range(1, 3);
                message_read_range();
                break;
            case Reader::board_new:
                message_read_new();
                break;
            case Reader::all_boards_new:
                read_new_all_boards();
                break;
            case Reader::mail_range:
                set_range(1, 3);
                mail_read_range();
                break;
            case Reader::mail_new:
                mail_read_new();
                break;
        }
    }
};

TEST_P(OddStatus, IsPassedOverAsADeletedRecordIs) {
    // Keeps the file as it was before the reader ran; stored() fetches it again afterwards for the
    // comparison record by record.
    const std::string before = lay_out();
    const std::string want = expected();
    run_reader();
    const std::string out = sent();
    // Other boards add output of their own here, so the two live entries are looked for inside it,
    // and the head of entry 2 must be absent.
    if (GetParam().reader == Reader::all_boards_new) {
        EXPECT_NE(out.find(shown_message('B', 1, "1")), std::string::npos);
        EXPECT_NE(out.find(shown_message('B', 3, "1")), std::string::npos);
        EXPECT_EQ(out.find(message_head('B', 2, "1")), std::string::npos);
    } else {
        EXPECT_EQ(out, want);
    }
    const std::string after = stored();
    EXPECT_EQ(record_at(after, 2), record_at(before, 2));
    EXPECT_NE(record_at(after, 1), record_at(before, 1));  // counted
    if (on_mail()) {
        EXPECT_EQ(receipt(2), kStillUnread + " " + kNotReadYet);
        // A receipt on record 3 shows that the reader went on after the odd record and did not
        // stop at it.
        EXPECT_NE(receipt(3), kStillUnread + " " + kNotReadYet);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddStatus, ::testing::ValuesIn(kOddCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik::message_test

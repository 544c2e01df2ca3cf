#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {
namespace {

// The row of a record stored with the default fields. "subject" has 7 characters and the 33 spaces
// fill it to the 40 of the subject field; the size is right-aligned in 6 and carries its own
// colour.
std::string listed(int n, const std::string& size = "    10", const std::string& colour = "37") {
    char number[8];
    std::snprintf(number, sizeof number, "%.4d", n);
    return line(std::string("  ") + number + "  24/05/01 JA1XYZ subject" + std::string(33, ' ') +
                "  \033[" + colour + "m" + size + "\033[m     0");
}

// Both ends are included, and a range that runs backwards gives an empty string.
std::string listed_range(int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += listed(n);
    return out;
}

class ListingTest : public MessageTest {
  protected:
    // The frames are captured before any test body runs, so they do not depend on what a listing
    // leaves behind.
    ListingTest() {
        column = frame(show_column_heading);
        page_prompt = frame(show_page_prompt);
        end = frame(show_list_end);
        all_heading = frame(show_list_all_heading);
        new_heading = frame(show_new_list_heading);
    }
    // Records are 256 bytes long and begin with the status, so record 2 has its status at offset
    // 256. n counts from 1 and must name an existing record.
    void delete_record(char letter, int n) {
        std::string idx = index(letter);
        idx[static_cast<std::size_t>(n - 1) * 256] = '0';
        platform.files.write_file(index_path(letter), idx);
    }
    void list_last_of(int n) {
        // The listing takes its count from the session, where the command line would have put it.
        session.command_number = n;
        list_last();
    }
    void list_range_of(int from, int to) {
        set_range(from, to);
        list_range();
    }
    // Appends one record to the mailbox of JA1ABC, creating the file if needed. The number is the
    // position: a file of 512 bytes holds two records, so the next one is 3. The pairs give each
    // field's text and width in the order they are stored.
    void add_mail(const std::string& status, const std::string& date) {
        const std::string path = "MAIL/INDEX/JA1ABC.IDX";
        std::string idx = platform.files.has_file(path) ? platform.files.read_file(path) : "";
        const std::string number = std::to_string(idx.size() / 256 + 1);
        platform.files.write_file(path, idx + record_image({{status, 1},
                                                            {number, 3},
                                                            {date, 8},
                                                            {"JA2QQQ", 6},
                                                            {"mail subject", 40},
                                                            {"12345", 6},
                                                            {"   1", 4},
                                                            {"10:00:00", 8},
                                                            {"1", 5}}));
    }
    std::string column, page_prompt, end, all_heading, new_heading;
};

TEST_F(ListingTest, ListAllPausesEveryTwentyLinesWithAFreshColumnHeading) {
    // 45 records make pages of 20, 20 and 5, hence two prompts and two queued answers. An empty
    // answer and "go on" both continue.
    add_many('B', 45);
    caller_types("");
    caller_types("go on");
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column + listed_range(1, 20) + page_prompt + column +
                          listed_range(21, 40) + page_prompt + column + listed_range(41, 45) + end);
}

// The other tests take these frames from the screen functions, so their actual bytes are pinned
// down here.
TEST_F(ListingTest, FramesAreTheInterpretersGreenLines) {
    EXPECT_EQ(column, line("\033[32m<72>\033[m"));
    EXPECT_EQ(page_prompt, line("\033[32m<77>\033[m") + blank);
    EXPECT_EQ(end, line("\033[32m<78>\033[m") + blank);
}

// The prompt follows the twentieth row even though no row is left, while the column heading is
// repeated just when another row is about to be shown.
TEST_F(ListingTest, ListAllOfExactlyTwentyPromptsButNeedsNoSecondHeading) {
    add_many('B', 20);
    caller_types("");
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column + listed_range(1, 20) + page_prompt + end);
}

// Neither a further row nor the closing frame follows the prompt.
TEST_F(ListingTest, AnswerOfTwoDotsEndsTheListingAtOnce) {
    add_many('B', 25);
    caller_types("..");
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column + listed_range(1, 20) + page_prompt);
}

TEST_F(ListingTest, EmptyBoardAndEmptyMailboxSayEmpty) {
    const std::string empty = frame(show_list_empty);
    list_all();
    // The board closes with the end frame after the empty notice; the mailbox below stops at the
    // notice.
    EXPECT_EQ(sent(), blank + all_heading + column + empty + end);
    on_board('M');
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column + empty);
}

// Message 3 keeps its number although it is now the second row.
TEST_F(ListingTest, DeletedMessagesAreNotListed) {
    add_many('B', 3);
    delete_record('B', 2);
    caller_types("");
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column + listed(1) + listed(3) + end);
}

TEST_F(ListingTest, LastNListsAtMostTheBoard) {
    add_many('B', 3);
    // Five are asked for and three exist, so the heading gives 3 and the listing starts at record
    // 1.
    const std::string heading = frame([] { show_count_list_heading(3); });
    list_last_of(5);
    EXPECT_EQ(sent(), blank + heading + column + listed_range(1, 3) + end);
}

// The last five positions of ten are 6 to 10. Records 9 and 10 are deleted and are not replaced by
// older ones, so three rows appear under a heading that still says 5.
TEST_F(ListingTest, LastNCountsPositionsWhateverIsDeleted) {
    add_many('B', 10);
    delete_record('B', 9);
    delete_record('B', 10);
    const std::string heading = frame([] { show_count_list_heading(5); });
    list_last_of(5);
    EXPECT_EQ(sent(), blank + heading + column + listed_range(6, 8) + end);
}

// The refusal comes alone, without a heading.
TEST_F(ListingTest, LastNBelowOneIsRefused) {
    add_many('B', 3);
    list_last_of(-5);
    EXPECT_EQ(sent(), line("\033[5m\033[33m<126>\033[m") + blank);
}

// The heading shows the first number as typed and the last one cut to the count; the walk
// starts at 1 at the earliest.
TEST_F(ListingTest, ARangeIsHeadedAsTypedEndsAtTheCountAndIsListedFromOne) {
    struct Case {
        int from, to;
        std::string pair;
        int fillers, first, last;
    };
    add_many('B', 5);
    for (const Case& c : {Case{3, 7, "3 - NO.5", 10, 3, 5}, Case{-1, 3, "-1 - NO.3", 10, 1, 3},
                          Case{-5, 2, "-5 - NO.2", 10, 1, 2}, Case{0, 9, "0 - NO.5", 10, 1, 5},
                          Case{-12345, 4, "-12345 - NO.4", 8, 1, 4}}) {
        std::string heading = "\033[32m<50>" + c.pair + " )  ";
        for (int i = 0; i < c.fillers; ++i) heading += "<51>";
        list_range_of(c.from, c.to);
        EXPECT_EQ(sent(),
                  blank + line(heading + "\033[m") + column + listed_range(c.first, c.last) + end)
            << c.pair;
    }
}

TEST_F(ListingTest, SizeIsColouredByItsValue) {
    // 999 and 1000 lie on either side of the first colour step; the other two values each fall
    // into a higher one.
    for (const char* size : {"999", "1000", "12345", "30000"}) add('B', {.size = size});
    list_range_of(1, 4);
    const std::string out = sent();
    EXPECT_NE(out.find("\033[37m   999\033[m"), std::string::npos);
    EXPECT_NE(out.find("\033[36m  1000\033[m"), std::string::npos);
    EXPECT_NE(out.find("\033[33m 12345\033[m"), std::string::npos);
    EXPECT_NE(out.find("\033[31m 30000\033[m"), std::string::npos);
}

// The subject is filled to 40 bytes as sent, not as held in UTF-8: three characters make 6 bytes
// in Shift-JIS, so 34 spaces follow. A five-character call gets no fill, which makes its row one
// character shorter, and its newline is dropped.
TEST_F(ListingTest, SubjectIsFilledByBytesAndShortCallsShortenTheLine) {
    const std::string full(40, 'F');
    add('B', {.from = "JA1AB\n", .subject = full});
    add('B', {.subject = "日本語"});
    const std::string heading = frame([] { show_range_list_heading(1, 2); });
    list_range_of(1, 2);
    const std::string kanji = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語 in Shift-JIS, six bytes
    EXPECT_EQ(sent(), blank + heading + column +
                          line("  0001  24/05/01 JA1AB " + full + "  \033[37m    10\033[m     0") +
                          line("  0002  24/05/01 JA1XYZ " + kanji + std::string(34, ' ') +
                               "  \033[37m    10\033[m     0") +
                          end);
}

TEST_F(ListingTest, NewListingShowsTheTailAndSaysWhenNothingIsNew) {
    // Record 1 is older than the previous access, so the new tail starts at 2.
    add('B', {.date = "24/04/01"});
    add_many('B', 2);
    caller_types("");
    list_new();
    EXPECT_EQ(sent(), blank + new_heading + column + listed_range(2, 3) + end);

    const std::string nothing = frame(show_nothing_new_since);
    // Emptying the index leaves the old record added next as the only one. The nothing-new notice
    // then takes the place of the end frame.
    platform.files.write_file(index_path('B'), "");
    add('B', {.date = "24/04/01"});
    list_new();
    EXPECT_EQ(sent(), blank + new_heading + column + nothing);
}

// The mailbox file does not exist at first, which counts as nothing new and is no error.
TEST_F(ListingTest, MailboxScopeListsTheCallersMailbox) {
    const std::string nothing = frame(show_nothing_new_since);
    on_board('M');
    list_new();
    EXPECT_EQ(sent(), blank + new_heading + column + nothing);

    add_mail("1", "24/05/01");
    add_mail("0", "24/05/01");
    add_mail("1", "24/05/01");
    list_new();
    // "mail subject" has 12 characters, so 28 spaces fill the field. The number is left out
    // because the rows differ in nothing else.
    const std::string mail_line =
        "  24/05/01 JA2QQQ mail subject" + std::string(28, ' ') + "  \033[33m 12345\033[m     1";
    EXPECT_EQ(sent(), blank + new_heading + column + line("  0001" + mail_line) +
                          line("  0003" + mail_line) + end);
}

// The headings still go out, but the walk stops before its first row.
TEST_F(ListingTest, CallerGoneEndsTheWalkWithoutClosingNotice) {
    add_many('B', 5);
    caller_leaves();
    list_all();
    EXPECT_EQ(sent(), blank + all_heading + column);
}

TEST_F(ListingTest, IndexThatCannotBeOpenedIsFatalWithItsCode) {
    add('B');
    platform.files.fail_open_at(1);  // the count of an index there opens nothing
    session.command_number = 1;
    EXPECT_THROW(list_last(), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("\a***14-233index_file_name=BBS\\B\\BIDX.IDX\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zorvik::message_test

/*
 * Checks the paths, index walks and number fields of the message code against exact expected
 * values. The index tests add their records first, then open the board's index, and walk it while
 * it is still open, with records.record_count as the upper bound. The last two tests need no
 * index: they check how a read count and a message number behave at the width of their fields.
 */
#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"

namespace zorvik::message_test {
namespace {

class IndexWalkTest : public MessageTest {
  protected:
    void open_board() {
        // ASSERT_TRUE leaves just this helper when it fails, so a test goes on after a failed
        // opening.
        select_board();
        ASSERT_TRUE(open_scope_index(IndexKind::board, "\a***99-1"));
    }
    // This also runs after tests that opened no index, so closing has to be harmless then.
    ~IndexWalkTest() override { close_record_file(); }
};

TEST_F(IndexWalkTest, PathsAreThePlainConcatenationsOfTheNames) {
    station_settings.def[56] = "GEN";
    on_board('B');
    // One buffer serves all five paths. The second is shorter than the first, 14 characters after
    // 16, so a missing terminator would show the old tail.
    MessagePath path;
    board_text_path(path, 12);
    EXPECT_STREQ(path, "BBS\\B\\TEXT\\GEN12");
    board_index_path(path);
    EXPECT_STREQ(path, "BBS\\B\\BIDX.IDX");
    mailbox_index_path(path, "JA1ABC");
    EXPECT_STREQ(path, "MAIL\\INDEX\\JA1ABC.IDX");
    mail_text_path(path, "JA1ABC", 100);
    EXPECT_STREQ(path, "MAIL\\TEXT\\JA1ABC100");
    sent_log_path(path, "JA1AB");
    EXPECT_STREQ(path, "MAIL\\LOG\\JA1AB.LOG");
}

TEST_F(IndexWalkTest, ForwardWalkSkipsDeletedRecordsAndEndsOnADeletedLast) {
    for (const char* status : {"1", "1", "0", "1", "0"}) add('B', {.status = status});
    open_board();
    std::vector<int> seen;
    // The walk returns the first live record from its start up to the bound, and 0 when there is
    // none. After record 4 it starts at 5, which is deleted, and so gets 0.
    for (std::int32_t k = next_live_record(IndexKind::board, 1, records.record_count); k != 0;
         k = next_live_record(IndexKind::board, k + 1, records.record_count))
        seen.push_back(k);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
}

TEST_F(IndexWalkTest, ForwardWalkStaysWithinTheIndexWhateverItIsAsked) {
    add_many('B', 3);
    open_board();
    // A start below 1 is raised to 1; a start past the three records, or past the bound as in 2 to
    // 1, gives 0.
    EXPECT_EQ(next_live_record(IndexKind::board, -5, 100), 1);
    EXPECT_EQ(next_live_record(IndexKind::board, 4, 100), 0);
    EXPECT_EQ(next_live_record(IndexKind::board, 2, 1), 0);
}

struct NewCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> records;  // status, date
    int first_new;
};

class FirstNewTest : public IndexWalkTest, public ::testing::WithParamInterface<NewCase> {};

TEST_P(FirstNewTest, FindsTheTailNewerThanThePreviousAccess) {
    // The previous access was 24/04/30 12:00:00.
    for (auto [status, date] : GetParam().records) add('B', {.status = status, .date = date});
    open_board();
    EXPECT_EQ(first_new_record(IndexKind::board), GetParam().first_new);
}

// The result is one past the last live record older than the access. Deleted records do not count
// as old: in AllNewFirstDeleted the old record 1 is deleted, so the answer is 1. With nothing new
// it is the record count plus one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstNewTest,
    ::testing::Values(NewCase{"Empty", {}, 1},
                      NewCase{"AllNew", {{"1", "24/05/01"}, {"1", "24/05/01"}}, 1},
                      NewCase{"AllNewFirstDeleted", {{"0", "24/04/01"}, {"1", "24/05/01"}}, 1},
                      NewCase{"NothingNew", {{"1", "24/04/01"}, {"1", "24/04/02"}}, 3},
                      NewCase{"Tail", {{"1", "24/04/01"}, {"1", "24/05/01"}, {"1", "24/05/02"}}, 2},
                      NewCase{"OldBehindDeletedNew",
                              {{"1", "24/04/01"}, {"0", "24/05/01"}, {"1", "24/05/02"}},
                              2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadCountTest, CountsUpRightAlignedAndStopsAtTheFieldsLimit) {
    // The field has four characters, so 9999 stays as it is, and an empty field counts as zero.
    for (auto [before, after] : {std::pair{"   0", "   1"},
                                 {"   9", "  10"},
                                 {" 999", "1000"},
                                 {"9998", "9999"},
                                 {"9999", "9999"},
                                 {"", "   1"}}) {
        board_record.read_count = before;
        bump_read_count(IndexKind::board);
        EXPECT_STREQ(board_record.read_count, after) << before;
    }
}

TEST(ShownNumberTest, ACutNumberIsNeverShownAsAnotherMessage) {
    EXPECT_EQ(shown_number("7", 7, 6), 7);
    EXPECT_EQ(shown_number("999", 999, 3), 999);
    // Message 1000 of a mailbox was stored as "100".
    EXPECT_EQ(shown_number("100", 1000, 3), 1000);
}

}  // namespace
}  // namespace zorvik::message_test

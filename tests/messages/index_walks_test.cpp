#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/mail_test_support.hpp"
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

// Runs of equal records, laid out over several blocks of the walk.
struct StampRun {
    int count;
    const char* status;
    const char* date;
    const char* time;
};

struct BlockCase {
    const char* name;
    std::vector<StampRun> runs;
    int first_new;
    int left_in_working_record;  // the position whose number the working record holds
};

class FirstNewOverBlocksTest : public IndexWalkTest,
                               public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FirstNewOverBlocksTest, FindsTheTailAndLeavesTheLastRecordReadInTheWorkingRecord) {
    // The previous access was 24/04/30 12:00:00.
    std::string index;
    for (const StampRun& run : GetParam().runs)
        for (int i = 0; i < run.count; ++i)
            index += bulletin_image({.status = run.status, .date = run.date, .time = run.time},
                                    static_cast<int>(index.size() / 256) + 1);
    platform.files.write_file(index_path('B'), index);
    open_board();
    EXPECT_EQ(first_new_record(IndexKind::board, true), GetParam().first_new);
    EXPECT_STREQ(board_record.number, std::to_string(GetParam().left_in_working_record).c_str());
}

constexpr const char* kOld = "24/04/30";
constexpr const char* kNew = "24/05/01";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstNewOverBlocksTest,
    ::testing::Values(
        BlockCase{"TheSameMomentIsNotNew", {{1, "1", kOld, "12:00:00"}}, 2, 1},
        BlockCase{"ASecondLaterIsNew", {{1, "1", kOld, "12:00:01"}}, 1, 1},
        BlockCase{"TailInTheSecondBlock",
                  {{300, "1", kOld, "11:00:00"}, {300, "1", kNew, "10:00:00"}},
                  301,
                  300},
        BlockCase{"OldLiveAtABlockEndBehindDeleted",
                  {{256, "1", kOld, "11:00:00"},
                   {300, "0", kOld, "11:00:00"},
                   {44, "1", kNew, "10:00:00"}},
                  257,
                  256},
        BlockCase{"EverythingNewOverThreeBlocks",
                  {{1, "0", kOld, "11:00:00"}, {599, "1", kNew, "10:00:00"}},
                  1,
                  1},
        BlockCase{
            "OnlyTheFirstIsOld", {{1, "1", kOld, "11:00:00"}, {599, "1", kNew, "10:00:00"}}, 2, 1},
        // Stamps read field by field as everywhere: blanks before the digits skipped.
        BlockCase{"BlankPaddedStampsCompareByValue",
                  {{1, "1", "24/ 4/30", " 9: 0: 0"}, {1, "1", "24/ 5/ 1", " 9: 0: 0"}},
                  2,
                  1},
        // Two-digit years in their window: 80 is 1980, 79 is 2079.
        BlockCase{"TheYearsWindowOrdersTheCenturies",
                  {{1, "1", "80/01/01", "00:00:00"}, {1, "1", "79/12/31", "23:59:59"}},
                  2,
                  1},
        BlockCase{"TheLastCenturysLatestIsOld", {{1, "1", "99/12/31", "23:59:59"}}, 2, 1},
        // Any byte but zero separates the digit pairs.
        BlockCase{"AnySeparatorBetweenThePairs",
                  {{1, "1", "24-04-30", "11.59.59"}, {1, "1", "24 04 30", "12-00-01"}},
                  2,
                  1},
        BlockCase{"AStampCutShortReadsAsItsDigits",
                  {{1, "1", "24/04/30", "11:59"}, {1, "1", "24/04/30", "12:01"}},
                  2,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// A previous access not in the plain form is compared by value all the same.
TEST_F(IndexWalkTest, ABlankPaddedPreviousAccessComparesByValue) {
    caller.last_access_date = "24/ 4/30";
    caller.last_access_time = "12: 0: 0";
    std::string index;
    for (const char* time : {"11:59:59", "12:00:00", "12:00:01"})
        index += bulletin_image({.status = "1", .date = kOld, .time = time},
                                static_cast<int>(index.size() / 256) + 1);
    platform.files.write_file(index_path('B'), index);
    open_board();
    EXPECT_EQ(first_new_record(IndexKind::board, true), 3);
}

TEST_F(IndexWalkTest, AWatchedWalkForACallerWhoLeftFindsNothingNew) {
    add_many('B', 3);
    open_board();
    caller_leaves();
    EXPECT_EQ(first_new_record(IndexKind::board, true), 4);
}

class FirstNewMailTest : public MailTest {};

TEST_F(FirstNewMailTest, MailStampsAreReadWhereTheMailboxRecordHoldsThem) {
    // The previous access was 24/04/30 12:00:00; the date alone would call both new.
    add_mail("JA1ABC", {.date = "24/04/30", .time = "11:59:59"});
    add_mail("JA1ABC", {.date = "24/04/30", .time = "12:00:01"});
    ASSERT_TRUE(open_scope_index(IndexKind::mailbox, "\a***99-1"));
    EXPECT_EQ(first_new_record(IndexKind::mailbox), 2);
    EXPECT_STREQ(mail_record.time, "11:59:59");
    close_record_file();
}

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

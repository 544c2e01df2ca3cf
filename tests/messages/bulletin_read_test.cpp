#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"

namespace zorvik::message_test {
namespace {

class ReadTest : public MessageTest {
  protected:
    void read(int n) {
        session.command_number = n;
        message_read();
    }
    void read_range(int from, int to) {
        set_range(from, to);
        message_read_range();
    }
};

TEST_F(ReadTest, ReadingTwiceCountsTwoAndTheSecondHeaderSaysSo) {
    add_many('B', 3);
    read(2);
    // The header shows the count with the present reading included, so the first reading says 1
    // and not 0.
    EXPECT_EQ(sent(), intro() + shown_message('B', 2, "1"));
    read(2);
    EXPECT_EQ(sent(), intro() + shown_message('B', 2, "2"));
    EXPECT_EQ(field(record('B', 2), 80, 4), "   2");
    // Nothing else of the record changes.
    Bulletin expected;
    expected.read_count = "   2";
    EXPECT_EQ(record('B', 2), bulletin_image(expected, 2));
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(ReadTest, NumbersOutsideTheBoardAndDeletedMessagesAreRefused) {
    add_many('B', 4);
    add('B', {.status = "0"});
    // Five records are stored, so 6 is the first number past the end. Deleted message 5 lies
    // inside the range and gets a notice of its own.
    for (int n : {0, -3, 6}) {
        read(n);
        EXPECT_EQ(sent(), kInvalid) << n;
    }
    read(5);
    EXPECT_EQ(sent(), line(yellow(215)) + blank);
}

TEST_F(ReadTest, BodyGoesOutAsStoredAndTheConsoleBreaksLongLines) {
    const std::string body = std::string(100, 'b') + "\r\nx\x03y\x11\x13z\r\n";
    add('B', {.body = body});
    read(1);
    const std::string out = sent();
    // The TNC's own control bytes are a caller's C0 controls too: they never go out.
    EXPECT_NE(out.find(std::string(100, 'b') + "\rxyz\r"), std::string::npos);
    EXPECT_NE(platform.console.transcript.find(std::string(79, 'b') + std::string(21, 'b') + "\n"),
              std::string::npos);
}

TEST_F(ReadTest, MissingTextShowsAnEmptyBodyAndStoresNothing) {
    add('B');
    platform.files.remove(("BBS\\B\\TEXT\\BTXT1"));
    const std::string before = index('B');
    read(1);
    // The caller still gets header and trailer, and the header says 1, but the reading is not
    // stored. A missing text is reported on the console and the run goes on, whereas one that
    // exists but cannot be opened ends the run with the same code.
    EXPECT_EQ(sent(), intro() + shown_message('B', 1, "1", ""));
    EXPECT_EQ(index('B'), before);
    EXPECT_NE(platform.console.transcript.find("\a***05-333"), std::string::npos);
}

TEST_F(ReadTest, AccessTimeRunningOutStopsTheBodyWithoutTrailerOrCount) {
    add('B', {.body = "one\r\ntwo\r\nthree\r\n"});
    const std::string before = index('B');
    visit_time_is_up();
    read(1);
    const std::string out = sent();
    // The size 17 is 5 + 5 + 7 bytes, with both bytes of the line ends counted. One line still
    // goes out before the time notice.
    EXPECT_EQ(out, intro() + message_head('B', 1, "1", "17") + "one\r" +
                       line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_EQ(out.find("<204>"), std::string::npos);
    EXPECT_EQ(index('B'), before);
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

TEST_F(ReadTest, CallerGoneDuringTheBodyLeavesTheCountAlone) {
    add('B', {.body = "one\r\ntwo\r\n"});
    const std::string before = index('B');
    caller_leaves();
    read(1);
    EXPECT_EQ(sent().find("<204>"), std::string::npos);
    EXPECT_EQ(index('B'), before);
}

// The sysop and privileged members are the caller's Y or N flags; sent_off tells whether a logoff
// is expected after the message.
struct RestrictedCase {
    const char* name;
    const char* sysop;
    const char* privileged;
    bool sent_off;
};

class RestrictedReadTest : public ReadTest, public ::testing::WithParamInterface<RestrictedCase> {};

TEST_P(RestrictedReadTest, RestrictedBoardFramesTheMessageAndSendsOrdinaryCallersOff) {
    caller.caller_is_sysop = GetParam().sysop;
    caller.caller_is_privileged = GetParam().privileged;
    on_board('G');
    add('G');
    caller_types("any answer");
    const std::string notice = frame(show_restricted_board_notice);
    const std::string logoff = GetParam().sent_off ? frame(send_restricted_read_logoff) : "";
    // Building the expected logoff runs the real function, which may change these session fields
    // and use up the queued answer. The fields are reset and another answer is queued, so that the
    // final checks see the work of read alone.
    session.command_line = "R 1";
    session.skip_next_read = 0;
    if (GetParam().sent_off) caller_types("any answer");
    read(1);
    // The notice stands both before and after the message whoever the caller is; the logoff is
    // what differs between the cases.
    EXPECT_EQ(sent(), notice + intro() + shown_message('G', 1, "1") + notice + logoff);
    EXPECT_EQ(session.command_line[0], GetParam().sent_off ? 'Q' : 'R');
    EXPECT_EQ(session.skip_next_read, GetParam().sent_off ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, RestrictedReadTest,
                         ::testing::Values(RestrictedCase{"Ordinary", "N", "N", true},
                                           RestrictedCase{"Privileged", "N", "Y", false},
                                           RestrictedCase{"Sysop", "Y", "N", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadTest, RangeReadShowsTheLiveMessagesUpToTheCount) {
    add_many('B', 12);
    for (int n : {4, 5}) {
        Bulletin b;
        std::string idx = index('B');
        b.status = "0";
        // Records are 256 bytes long and numbered from 1, so message 4 starts at 3 * 256 = 768.
        idx.replace(static_cast<std::size_t>(n - 1) * 256, 256, bulletin_image(b, n));
        platform.files.write_file(index_path('B'), idx);
    }
    // The range asked for ends at 100, but the heading must name 12, the number of records.
    const std::string heading = frame([] { show_range_read_heading(1, 12); });
    read_range(1, 100);
    std::string expected = blank + heading;
    for (int n = 1; n <= 12; ++n)
        if (n != 4 && n != 5) expected += shown_message('B', n, "1");
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(ReadTest, RangeReadStopsAfterThirty) {
    add_many('B', 50);
    const std::string heading = frame([] { show_range_read_heading(1, 50); });
    const std::string limit = frame(show_read_limit_notice);
    read_range(1, 100);
    std::string expected = blank + heading;
    for (int n = 1; n <= 30; ++n) expected += shown_message('B', n, "1");
    EXPECT_EQ(sent(), expected + limit);
    EXPECT_EQ(field(record('B', 31), 80, 4), "   0");
}

TEST_F(ReadTest, RestrictedBoardsRefuseRangeAndNewReadsToAllButTheSysop) {
    // The privileged flag spares a caller the logoff after a single read, but it does not open
    // range or new reads; those need the sysop flag.
    caller.caller_is_privileged = "Y";
    on_board('P');
    add('P');
    const std::string range_refused = frame(show_range_read_refused);
    const std::string new_refused = frame(show_read_new_refused);
    read_range(1, 1);
    EXPECT_EQ(sent(), range_refused);
    message_read_new();
    EXPECT_EQ(sent(), new_refused);
    caller.caller_is_sysop = "Y";
    const std::string heading = frame([] { show_range_read_heading(1, 1); });
    read_range(1, 1);
    EXPECT_EQ(sent(), blank + heading + shown_message('P', 1, "1"));
}

TEST_F(ReadTest, ReadNewShowsTheTailNewerThanThePreviousAccess) {
    add('B', {.date = "24/04/01"});
    add('B', {.date = "24/05/01"});
    add('B', {.status = "0"});
    add('B', {.date = "24/05/01"});
    const std::string heading = frame(show_read_new_heading);
    message_read_new();
    // Message 1 is too old and message 3 is deleted. The deleted one is passed over without ending
    // the reading, so message 4 still appears.
    EXPECT_EQ(sent(), blank + heading + shown_message('B', 2, "1") + shown_message('B', 4, "1"));
}

TEST_F(ReadTest, ReadNewWithNothingNewSaysSince) {
    add('B', {.date = "24/04/01"});
    const std::string heading = frame(show_read_new_heading);
    const std::string nothing = frame(show_nothing_new_since);
    message_read_new();
    EXPECT_EQ(sent(), blank + heading + nothing);
}

TEST_F(ReadTest, TextThatIsThereButCannotBeOpenedIsFatal) {
    add('B');
    session.command_number = 1;
    platform.files.fail_open_at(2);  // the index, then the text
    EXPECT_THROW(message_read(), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("\a***05-333"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::message_test

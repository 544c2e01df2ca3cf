// The access log LOG.DAT: its 80-byte lines, their serial numbers and durations, and the
// L listing with the durations coloured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "logs/logs.hpp"
#include "records/records.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"
#include "tnc/tnc.hpp"

namespace zorvik::logs_test {
namespace {

using test::line;

// Checks how a visit is added to the log, how its duration is worked out and how the log is
// listed, all on the test platform's files. The fixture sets up one visit, and log_line builds the
// same visit as text, so its defaults and the fixture's values must change together. A line is 78
// characters and a CR LF; the tests step over a stored line with offset 80 and cut out fields at
// fixed positions. Adding and listing both work on the log file and must leave the caller's own
// board selected.
const std::string kArrow = "\x81\xA8";  // →

// A stored line: serial, date, arrival and departure, duration, call sign, port, reason.
std::string log_line(long serial, const std::string& duration = " 0:12: 5",
                     const std::string& call = "JA1ABC", const std::string& port = "PORT",
                     const std::string& reason = "NORMAL END  ") {
    char serial_text[16];
    // The format fills up to eight digits but does not cut a longer number, so a serial above
    // 99999999 would shift each field after it.
    std::snprintf(serial_text, sizeof serial_text, "%08ld", serial);
    // The part before the duration is 42 characters and the duration 8. Two blanks stand before
    // each of call sign (6), port (4) and reason (12), which gives 78. An argument of another
    // width breaks the offsets used below.
    return std::string(" ") + serial_text + " 24/05/01  12:00:00 " + kArrow + " 12:12:05  " +
           duration + "  " + call + "  " + port + "  " + reason;
}

class AccessLogTest : public test::CallerTest {
  protected:
    // Arrival 12:00:00 and departure 12:12:05 give the " 0:12: 5" that log_line has as its
    // default. The clock is set before the session start is taken from it, and select_board comes
    // last because it works from the letter and settings above.
    AccessLogTest() {
        reset_records_state();
        station_settings.def[11] = "tB";
        station_settings.def[36] = "BBS";
        station_settings.def[56] = "BTXT";
        station_settings.def[76] = "BIDX";
        station_settings.def[54] = "LOG";
        platform.files.make_dir("LOG");
        platform.clock.set(2024, 5, 1, 12, 12, 5);
        traffic.current_port_name = "PORT1";
        clock_state.session_start_time = now_seconds();
        reset_hold_timer();
        visit_times.login_date = "24/05/01";
        visit_times.login_time = "12:00:00";
        caller.logout_date = "24/05/01";
        caller.logout_time = "12:12:05";
        board.board_letter = "B";
        select_board();
    }
    std::string log_file() {
        // A missing file and an empty one both give "", so a test that must tell them apart asks
        // has_file.
        return platform.files.has_file("LOG/LOG.DAT") ? platform.files.read_file("LOG/LOG.DAT")
                                                      : "";
    }
    void store_lines(const std::string& lines) { platform.files.write_file("LOG/LOG.DAT", lines); }
    void list(int n) {
        // The number typed after L; 0 stands for L alone.
        session.command_number = n;
        access_log_list();
    }
    // A stored line as L sends it, its duration in colour.
    static std::string listed(const std::string& stored, const std::string& colour) {
        // Positions 42 to 49 hold the duration, so only those eight characters are coloured.
        return line(stored.substr(0, 42) + colour + stored.substr(42, 8) + "\033[m" +
                    stored.substr(50));
    }
};

TEST_F(AccessLogTest, FirstVisitCreatesTheLogWithSerialOneAndTheNextGetsTwo) {
    access_log_append();
    EXPECT_EQ(log_file(), log_line(1) + "\r\n");
    EXPECT_EQ(log_line(1).size(), 78u);
    access_log_append();
    EXPECT_EQ(log_file(), log_line(1) + "\r\n" + log_line(2) + "\r\n");
    EXPECT_STREQ(board.board_letter, "B");
    EXPECT_STREQ(board.message_dir_name, "BBS");
    EXPECT_EQ(platform.files.open_files(), 0);
}

// The fields other readers of the log (the web console) take the line apart by.
TEST_F(AccessLogTest, EachFieldStandsWhereTheLayoutSays) {
    caller.caller_call = "JA1AB";  // a short call sign is padded within its field
    access_log_append();
    const std::string stored = log_file().substr(0, kLogLineWidth);
    auto field = [&](LogField f) { return stored.substr(f.at, f.width); };
    EXPECT_EQ(field(log_field::serial), "00000001");
    EXPECT_EQ(field(log_field::date), "24/05/01");
    EXPECT_EQ(field(log_field::login), "12:00:00");
    EXPECT_EQ(field(log_field::logout), "12:12:05");
    EXPECT_EQ(field(log_field::duration), " 0:12: 5");
    EXPECT_EQ(field(log_field::call), "JA1AB ");
    EXPECT_EQ(field(log_field::port), "PORT");
    EXPECT_EQ(field(log_field::reason), "NORMAL END  ");
    EXPECT_EQ(log_field::reason.at + log_field::reason.width, kLogLineWidth);
}

TEST_F(AccessLogTest, SerialContinuesFromTheLastLineAndKeepsEightPositions) {
    store_lines(log_line(41) + "\r\n");
    access_log_append();
    EXPECT_EQ(log_file().substr(80), log_line(42) + "\r\n");
    // After 99999999 the serial starts again at 1, which keeps the field at eight digits.
    store_lines(log_line(99999999) + "\r\n");
    access_log_append();
    EXPECT_EQ(log_file().substr(80), log_line(1) + "\r\n");
}

TEST_F(AccessLogTest, TornLastLineIsOverwritten) {
    // 80 whole bytes and 23 of a torn line. Only whole lines count, so the new line goes to byte
    // 80 with serial 8, following the 7, and its 80 bytes cover the torn rest.
    store_lines(log_line(7) + "\r\n" + " 00000008 24/05/01  12:");
    access_log_append();
    EXPECT_EQ(log_file(), log_line(7) + "\r\n" + log_line(8) + "\r\n");
}

// Call sign and port have fixed widths: JA1AB gets one blank, PORT-A is cut to four characters and
// P2 is filled to four.
TEST_F(AccessLogTest, ShortCallSignIsFilledAndLongPortNameCut) {
    caller.caller_call = "JA1AB";
    traffic.current_port_name = "PORT-A";
    session.end_reason = "HLD TIME OVR";
    access_log_append();
    EXPECT_EQ(log_file(), log_line(1, " 0:12: 5", "JA1AB ", "PORT", "HLD TIME OVR") + "\r\n");
    traffic.current_port_name = "P2";
    access_log_append();
    EXPECT_EQ(log_file().substr(80),
              log_line(2, " 0:12: 5", "JA1AB ", "P2  ", "HLD TIME OVR") + "\r\n");
}

// The name becomes part of the test's name, so it may hold only letters and digits. The expected
// parts are two wide, filled with a blank and not a zero.
struct DurationCase {
    const char* name;
    const char* login;
    const char* logout;
    const char* hours;
    const char* minutes;
    const char* seconds;
};

class DurationTest : public AccessLogTest, public ::testing::WithParamInterface<DurationCase> {};

// Only the times of day decide, as both dates stay the same here. A departure earlier than the
// arrival counts as the next day: 23:50:00 to 00:10:30 is 24:10:30 less 23:50:00, or 0:20:30.
TEST_P(DurationTest, ConnectTimeFromArrivalToDeparture) {
    visit_times.login_time = GetParam().login;
    caller.logout_time = GetParam().logout;
    visit_duration();
    EXPECT_STREQ(visit_times.connect_hours, GetParam().hours);
    EXPECT_STREQ(visit_times.connect_minutes, GetParam().minutes);
    EXPECT_STREQ(visit_times.connect_seconds, GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Visits, DurationTest,
    ::testing::Values(DurationCase{"TwelveMinutes", "12:00:00", "12:12:05", " 0", "12", " 5"},
                      DurationCase{"AcrossMidnight", "23:50:00", "00:10:30", " 0", "20", "30"},
                      DurationCase{"OverAnHour", "09:59:59", "11:00:00", " 1", " 0", " 1"},
                      DurationCase{"SameHourNextDay", "10:30:00", "10:29:59", "23", "59", "59"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessLogTest, VisitAcrossMidnightInTheLine) {
    visit_times.login_time = "23:50:00";
    caller.logout_time = "00:10:30";
    access_log_append();
    // Arrival starts at position 20 and the duration ends at 49, so 30 characters cover both
    // times, the arrow and the duration.
    EXPECT_EQ(log_file().substr(20, 30), "23:50:00 " + kArrow + " 00:10:30   0:20:30");
}

TEST_F(AccessLogTest, LAloneShowsTheLastTwenty) {
    std::string lines;
    for (long k = 1; k <= 25; ++k) lines += log_line(k) + "\r\n";
    store_lines(lines);
    std::string expected =
        "\r" + frame([] { show_log_heading(20); }) + frame(show_log_column_heading);
    // Of 25 lines the first five are passed over, leaving 6 to 25, oldest first.
    for (long k = 6; k <= 25; ++k) expected += listed(log_line(k), "\033[36m");
    expected += frame(show_log_end);
    board.board_letter = "M";
    list(0);
    EXPECT_EQ(sent(), expected);
    EXPECT_STREQ(board.board_letter, "M");
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(AccessLogTest, LFiveOnThreeLinesShowsAllThreeWithTheDurationColours) {
    store_lines(log_line(1, " 0:12: 0") + "\r\n" + log_line(2, " 0:20:30") + "\r\n" +
                log_line(3, " 0:26: 1") + "\r\n");
    std::string expected =
        "\r" + frame([] { show_log_heading(3); }) + frame(show_log_column_heading) +
        listed(log_line(1, " 0:12: 0"), "\033[36m") + listed(log_line(2, " 0:20:30"), "\033[33m") +
        listed(log_line(3, " 0:26: 1"), "\033[31m") + frame(show_log_end);
    list(5);
    EXPECT_EQ(sent(), expected);
}

// Seconds do not move a boundary: 0:15:59 is still cyan (36) and 0:16:00 yellow (33), and yellow
// lasts to 0:25:59. Red (31) begins with 26 minutes.
TEST_F(AccessLogTest, ColourBoundariesAtFifteenAndTwentyFiveMinutes) {
    store_lines(log_line(1, " 0:15:59") + "\r\n" + log_line(2, " 0:16: 0") + "\r\n" +
                log_line(3, " 0:25:59") + "\r\n" + log_line(4, " 1:26: 0") + "\r\n");
    list(0);
    const std::string out = sent();
    EXPECT_NE(out.find("\033[36m 0:15:59"), std::string::npos);
    EXPECT_NE(out.find("\033[33m 0:16: 0"), std::string::npos);
    EXPECT_NE(out.find("\033[33m 0:25:59"), std::string::npos);
    EXPECT_NE(out.find("\033[31m 1:26: 0"), std::string::npos);
}

TEST_F(AccessLogTest, EmptyLogListsNothingAndANegativeCountIsRefused) {
    std::string expected = "\r" + frame([] { show_log_heading(0); }) +
                           frame(show_log_column_heading) + frame(show_log_end);
    list(7);
    EXPECT_EQ(sent(), expected);
    // Listing creates the log when there is none.
    EXPECT_TRUE(platform.files.has_file("LOG/LOG.DAT"));
    const std::string invalid = frame(show_invalid_command);
    list(-2);
    EXPECT_EQ(sent(), invalid);
}

TEST_F(AccessLogTest, ListingStopsWhenTheCallerLeaves) {
    store_lines(log_line(1) + "\r\n" + log_line(2) + "\r\n");
    std::string expected = "\r" + frame([] { show_log_heading(2); }) +
                           frame(show_log_column_heading) + listed(log_line(1), "\033[36m") +
                           frame(show_log_end);
    // The carrier is gone before the listing starts, yet the first line is still sent: the check
    // comes after a line. The closing screen follows even when the listing is cut short.
    platform.channel[0].set_carrier(false);
    list(0);
    EXPECT_EQ(sent(), expected);
}

TEST_F(AccessLogTest, LogThatCannotBeOpenedForTheLineIsFatal) {
    store_lines(log_line(1) + "\r\n");
    platform.files.fail_open_at(2);  // the count, then the last line
    // The fatal end reaches the test as an exception, after the message has gone to the console.
    EXPECT_THROW(access_log_append(), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("message_file_name=LOG\\LOG.DAT\n\a***04-64"),
              std::string::npos);
}

TEST_F(AccessLogTest, CountOfLinesDropsAPartialOne) {
    // 170 bytes are two lines of 80 and 10 left over, which are not counted.
    store_lines(std::string(170, 'x'));
    // Letter L selects the log itself, so the count is that of LOG.DAT.
    board.board_letter = "L";
    select_board();
    EXPECT_EQ(get_last_log(), 2);
    EXPECT_EQ(records.record_count, 2);
}

}  // namespace
}  // namespace zorvik::logs_test

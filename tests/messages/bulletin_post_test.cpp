#include "config/config.hpp"
#include "core/core.hpp"
#include "messages/message_test_support.hpp"
#include "messages/messages.hpp"
#include "records/records.hpp"
#include "tnc/tnc.hpp"

namespace zorvik::message_test {
namespace {

class PostTest : public MessageTest {
  protected:
    // Everything the caller receives before the body.
    static std::string post_prompts() {
        // Prompts 207 and 208 go out before the subject is read and 209 after it, so a caller lost
        // at the subject gets just the first two.
        return line(yellow(207)) + blank + line(yellow(208)) + blank + line(yellow(209)) + blank +
               blank;
    }
    // The size counts a line end as one character, although the text file holds two bytes for it.
    static std::string stored_notice(const std::string& number, long size) {
        return line("\033[33m<211>tB<212>" + number + "<213>" + std::to_string(size) +
                    "<214>\033[m") +
               blank + blank;
    }
    static std::string cancelled_notice() { return blank + line(yellow(210)) + blank; }
    // The record a post by JA1ABC stores, stamped with the clock of the save.
    static std::string stored_record(int number, const std::string& subject,
                                     const std::string& size) {
        // The clock is read when this is called, so call it after the post whose stamp it should
        // match.
        return bulletin_image({.number = std::to_string(number),
                               .date = clock_state.date_now.c_str(),
                               .time = clock_state.time_now.c_str(),
                               .from = "JA1ABC",
                               .subject = subject,
                               .size = size},
                              number);
    }
};

TEST_F(PostTest, FirstPostOnAnEmptyBoardIsMessageOneWithItsSize) {
    caller_types("hello");
    caller_types("abc");
    caller_types("de");
    caller_types(".");
    message_post();
    // The line abc counts 3 + 1 and de counts 2 + 1, which makes 7, while the file holds 9 bytes.
    EXPECT_EQ(sent(), post_prompts() + stored_notice("0001", 7));
    EXPECT_EQ(platform.files.read_file(text_path('B', 1)), "abc\r\nde\r\n");
    EXPECT_EQ(index('B'), stored_record(1, "hello", "7"));
}

TEST_F(PostTest, BodyEndedAtOnceStoresAnEmptyTextOfSizeZero) {
    add_many('B', 2);
    caller_types("empty");
    caller_types(".");
    message_post();
    EXPECT_EQ(sent(), post_prompts() + stored_notice("0003", 0));
    EXPECT_EQ(platform.files.read_file(text_path('B', 3)), "");
    EXPECT_EQ(record('B', 3), stored_record(3, "empty", "0"));
}

TEST_F(PostTest, CancelledPostLeavesNothingAndTheNextPostTakesItsNumber) {
    caller_types("first try");
    caller_types("some text");
    caller_types("..");
    message_post();
    EXPECT_EQ(sent(), post_prompts() + cancelled_notice());
    EXPECT_FALSE(platform.files.has_file(text_path('B', 1)));
    // The index is still empty, so the next post finds no record before it and becomes 0001.
    EXPECT_EQ(index('B'), "");

    caller_types("second try");
    caller_types(".");
    message_post();
    EXPECT_EQ(sent(), post_prompts() + stored_notice("0001", 0));
}

TEST_F(PostTest, SubjectKeepsItsFirstFortyBytes) {
    const std::string subject(60, 'S');
    caller_types(subject);
    caller_types(".");
    message_post();
    EXPECT_EQ(field(record('B', 1), 29, 40), std::string(40, 'S'));
}

TEST_F(PostTest, OnlyTheWholeMarkerLinesEndOrCancel) {
    caller_types("markers");
    // A blank after the full stops makes the line ordinary text, so the marker comparison must not
    // trim what was received.
    caller_types(". ");
    caller_types(".. ");
    caller_types(".x");
    caller_types(".");
    message_post();
    EXPECT_EQ(platform.files.read_file(text_path('B', 1)), ". \r\n.. \r\n.x\r\n");
    // The three stored lines count 3, 4 and 3 with their line ends, 10 in all.
    EXPECT_EQ(field(record('B', 1), 69, 6), "10");
}

TEST_F(PostTest, LineCutByTheReaderIsStoredAndCountedAsReceived) {
    caller_types("long");
    platform.channel[0].feed(std::string(255, 'a'));  // the reader stops at 255 bytes
    caller_types("bc");
    caller_types(".");
    message_post();
    // The 255 bytes arrive as a piece without a line end, so bc joins them on the same stored
    // line, and 255 + 3 gives 258.
    EXPECT_EQ(platform.files.read_file(text_path('B', 1)), std::string(255, 'a') + "bc\r\n");
    EXPECT_EQ(field(record('B', 1), 69, 6), "258");
}

// A body longer than the size field holds is not cut short: the caller's lines are read
// to the end of the body, none of them stored, and the post is lost whole.
TEST_F(PostTest, ABodyPastTheSizeFieldIsReadToItsEndAndLostWhole) {
    add('B');
    const std::string before = index('B');
    caller_types("huge");
    const std::string piece(254, 'x');  // 255 characters with the line end
    std::string lines;
    for (int i = 0; i < 3921; ++i) lines += piece + "\r\n";  // 999,855 characters
    platform.channel[0].feed(lines);
    caller_types(std::string(143, 'y'));  // 999,999 with its line end: it still fits
    caller_types("Q");                    // one more line: the body no longer fits
    // Q and L 1 would be commands outside a body. They must be swallowed here, or the rest of a
    // lost text would run as commands.
    caller_types("L 1");
    caller_types(".");
    caller_types("after the body");
    message_post();
    const std::string out = sent();
    EXPECT_EQ(out.substr(out.size() - cancelled_notice().size()), cancelled_notice());
    EXPECT_EQ(out.find("<211>"), std::string::npos);
    EXPECT_FALSE(platform.files.has_file(text_path('B', 2)));
    EXPECT_EQ(index('B'), before);
    EXPECT_EQ(platform.console.transcript.find("FILE WRITE ERROR"), std::string::npos);
    // The line after the body is left for the command cycle.
    read_line();
    EXPECT_EQ(std::string(traffic.line_buffer.c_str()), "after the body\n");
}

TEST_F(PostTest, ABodyOfExactlyTheSizeFieldIsStored) {
    caller_types("full");
    const std::string piece(254, 'x');
    std::string lines;
    for (int i = 0; i < 3921; ++i) lines += piece + "\r\n";
    platform.channel[0].feed(lines);
    caller_types(std::string(143, 'y'));
    caller_types(".");
    message_post();
    EXPECT_EQ(field(record('B', 1), 69, 6), "999999");
    // A full line takes 256 bytes on disk and the last one 145, so the file has 1,003,921 bytes
    // against a counted size of 999,999. The limit therefore has to be checked on the count and
    // not on the file's length.
    EXPECT_EQ(platform.files.read_file(text_path('B', 1)).size(), 3921u * 256 + 143 + 2);
    EXPECT_NE(sent().find("<213>999999<214>"), std::string::npos);
}

TEST_F(PostTest, CallerGoneDuringTheBodyCancels) {
    caller_types("gone");
    caller_types("text");
    // The caller leaves once the input queue is empty, so the subject and one body line have been
    // taken by then.
    platform.idler.hooks.push_back([this] {
        if (platform.channel[0].incoming.empty()) caller_leaves();
    });
    message_post();
    EXPECT_FALSE(platform.files.has_file(text_path('B', 1)));
    EXPECT_EQ(index('B'), "");
}

TEST_F(PostTest, CallerGoneAtTheSubjectWritesNothing) {
    caller_leaves();
    message_post();
    EXPECT_EQ(sent(), line(yellow(207)) + blank + line(yellow(208)) + blank);
    EXPECT_FALSE(platform.files.has_file(text_path('B', 1)));
}

TEST_F(PostTest, AccessTimeRunningOutKeepsTheBodySoFarAndEndsTheVisit) {
    caller_types("late");
    // The time runs out while the caller types the first body line.
    platform.idler.hooks.push_back([this, typed = false]() mutable {
        // The hook can run more than once; the flag, kept in the lambda's own mutable state, lets
        // the line be typed a single time.
        if (typed) return;
        typed = true;
        visit_time_is_up();
        caller_types("abc");
    });
    message_post();
    // The line that arrives after the time is up is still stored, with a size of 3 + 1 = 4, and
    // the post closes there without a full stop. The time notice has to follow the stored notice.
    EXPECT_EQ(sent(), post_prompts() + stored_notice("0001", 4) +
                          line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_EQ(platform.files.read_file(text_path('B', 1)), "abc\r\n");
    EXPECT_STREQ(session.command_line, "Q");
    EXPECT_STREQ(session.end_reason, "ACS TIME OVR");
}

TEST_F(PostTest, FullDiskLosesThePostWhole) {
    add('B');
    const std::string before = index('B');
    caller_types("disk");
    caller_types("abc");
    caller_types("defgh");
    caller_types("Q");
    caller_types(".");
    caller_types("next command");
    // The line abc takes 5 of the 6 bytes and defgh would need 7 more. The post must read on to
    // the full stop even so, or the queued Q would be taken as a command.
    platform.files.fill_disk_after(6);  // the first line fits, the second does not
    message_post();
    EXPECT_EQ(sent(), post_prompts() + cancelled_notice());
    EXPECT_FALSE(platform.files.has_file(text_path('B', 2)));
    EXPECT_EQ(index('B'), before);
    EXPECT_NE(platform.console.transcript.find("\aFILE WRITE ERROR !\n"), std::string::npos);
    // Every line up to the body's end was taken by the post.
    read_line();
    EXPECT_EQ(std::string(traffic.line_buffer.c_str()), "next command\n");
}

// The visit's time running out after a failed write ends the visit once the notice is out.
TEST_F(PostTest, FullDiskThenTheAccessTimeEndsTheVisitAfterTheNotice) {
    caller_types("disk");
    caller_types("abc");
    platform.files.fill_disk_after(0);
    platform.idler.hooks.push_back([this, typed = false]() mutable {
        if (typed) return;
        typed = true;
        visit_time_is_up();
        caller_types("more");
    });
    message_post();
    EXPECT_EQ(sent(),
              post_prompts() + cancelled_notice() + line("\033[5m\033[31m<235>\033[m") + blank);
    EXPECT_FALSE(platform.files.has_file(text_path('B', 1)));
    EXPECT_STREQ(session.command_line, "Q");
}

TEST_F(PostTest, FullDiskAtTheIndexRecordLosesThePostWhole) {
    caller_types("disk");
    caller_types("abc");
    caller_types(".");
    // The text takes 5 bytes, which leaves 100 of the 256 a record needs. The text is already
    // complete at that point and has to be removed again.
    platform.files.fill_disk_after(5 + 100);  // the text fits, the record does not
    message_post();
    EXPECT_EQ(sent(), post_prompts() + cancelled_notice());
    EXPECT_FALSE(platform.files.has_file(text_path('B', 1)));
    platform.files.fill_disk_after(-1);
    count_records();
    EXPECT_EQ(records.record_count, 0);

    // The cut-off record is not counted and the next post takes its place.
    caller_types("again");
    caller_types(".");
    message_post();
    // Equality with a single record also shows that nothing of the 100-byte remnant is left in the
    // index.
    EXPECT_EQ(index('B'), stored_record(1, "again", "0"));
}

TEST_F(PostTest, BoardWithoutDirectoryOrIndexHoldsNothing) {
    for (int key : {36, 76}) {
        station_settings.def[key] = "";
        // The board is entered again after the setting is blanked, and both settings are put back
        // before the next turn, so one blank entry is tested at a time.
        on_board('B');
        message_post();
        EXPECT_EQ(sent(), line("\033[5m\033[33m<126>\033[m") + blank);
        station_settings.def[36] = "BBS\\B";
        station_settings.def[76] = "BIDX";
    }
    EXPECT_FALSE(platform.files.has_file(index_path('B')));
    EXPECT_FALSE(platform.files.has_file("BBS/B/.IDX"));
}

TEST_F(PostTest, TextFileThatCannotBeCreatedIsFatal) {
    add('B');
    caller_types("subject");
    platform.files.fail_open_at(1);  // the count of an index there opens nothing
    EXPECT_THROW(message_post(), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("\a***05-123"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::message_test

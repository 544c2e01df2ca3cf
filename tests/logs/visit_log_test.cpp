// Whole visits through the main loop on the sample station: the sysop's relay station
// sends a mail and leaves no line in the access log; the addressee is told of the mail at
// log-in, reads it (which stamps the sender's log) and leaves the first line of the log.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "support/station_harness.hpp"

namespace zorvik::logs_test {
namespace {

using test::StationHarness;

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A user record as stored: the known caller JA1ABC, last seen long ago.
std::string known_user() {
    std::string r(256, '\0');
    auto put = [&r](std::size_t at, const std::string& text) { r.replace(at, text.size(), text); };
    put(0, "1");
    put(1, "1");
    put(7, "24/01/01");
    put(15, "JA1ABC");
    put(25, "Taro");
    put(55, "Tokyo");
    put(105, "24/01/01");
    put(113, "10:00:00");
    put(121, "3");
    return r;
}

class VisitLogTest : public ::testing::Test {
  protected:
    VisitLogTest() {
        h.set_definition(3, "JA1ZZZ-1");
        h.tp.files.write_file("BBS/USER/USER.IDX", known_user());
    }
    StationHarness h;
};

TEST_F(VisitLogTest, MailFromTheSysopStationIsNoticedReadAndOnlyTheOrdinaryVisitIsLogged) {
    h.wait_standing_by()
        .connect(1, "JA1ZZZ-1")
        .wait_for(1, "(YY/MM/DD HH:MM:SS)")
        .type(1, "")
        .wait_for(1, ">>")
        .type(1, "SP JA1ABC")
        .type(1, "greetings")
        .type(1, "hello there")
        .type(1, ".")
        .type(1, "y")
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by()
        .connect(1, "JA1ABC")
        .type(1, "M")
        .type(1, "R 1")
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by();
    test::RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    const std::string out = h.caller(1).received();

    // The mail is in the mailbox and in the sender's log, read by now.
    const std::string box = h.file("BBS/MAIL/INDEX/JA1ABC.IDX");
    ASSERT_EQ(box.size(), 256u);
    EXPECT_EQ(box.substr(12, 6), "JA1ZZZ");
    const std::string sender_log = h.file("BBS/MAIL/LOG/JA1ZZZ.LOG");
    ASSERT_EQ(sender_log.size(), 256u);
    EXPECT_EQ(sender_log.substr(17, 6), "JA1ABC");
    EXPECT_EQ(sender_log.substr(1, 16), box.substr(4, 8) + box.substr(68, 8));
    EXPECT_NE(sender_log.substr(73, 8), "★まだ未");
    EXPECT_EQ(box.substr(64, 4), "   1");

    // The addressee was told of one mail and read it.
    EXPECT_TRUE(has(out, std::string(message_text(143)) + "１" + message_text(144)))
        << test::readable(out);
    EXPECT_TRUE(has(out, "hello there\r"));

    // One line, the addressee's: the sysop's relay station is not logged.
    const std::string log = h.file("BBS/LOG/LOG.DAT");
    ASSERT_EQ(log.size(), 80u) << test::readable(log);
    EXPECT_EQ(log.substr(0, 10), " 00000001 ");
    EXPECT_EQ(log.substr(52, 26), "JA1ABC  144M  NORMAL END  ");
    EXPECT_EQ(log.substr(78), "\r\n");
    // The closing summary shows the connect time the log line holds.
    EXPECT_TRUE(has(out, message_text(155) + log.substr(42, 2) + message_text(156) +
                             log.substr(45, 2) + message_text(157) + log.substr(48, 2)))
        << test::readable(out);
}

}  // namespace
}  // namespace zorvik::logs_test

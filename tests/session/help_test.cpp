// The help command: zorvik.hlp streamed to the caller with its console copy.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "platform/platform.hpp"
#include "session/session.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

const std::string kTimeUp = "\x1b[5m\x1b[31mTIME UP\x1b[m";

class HelpTest : public ::testing::Test {
  protected:
    HelpTest() {
        reset_config_state();
        station_settings.def[99] = "1";
        message_texts.msg[235] = "TIME UP";
        platform::serial_initialise(0, 0x004D);
        platform.channel[0].set_carrier(true);
        session.connected = 1;
        clock_state.session_start_time = now_seconds();
        reset_hold_timer();
    }
    ~HelpTest() override { reset_config_state(); }

    std::string help(const std::string& file) {
        platform.files.write_file("zorvik.hlp", file);
        show_help();
        return platform.channel[0].take_sent();
    }
    // The link is slow: every byte sent takes a second of the visit.
    void each_byte_takes_a_second() {
        platform.channel[0].on_send = [this](test::QueueChannel&, std::uint8_t) {
            platform.clock.advance(1);
        };
    }
    // The console bytes without the line breaks the console writer adds.
    std::string console_text() const {
        std::string s;
        for (char c : platform.console.transcript) {
            if (c != '\n') s += c;
        }
        return s;
    }

    test::TestPlatform platform;
};

TEST_F(HelpTest, AnEmptyFileSendsOnlyTheFinalReturn) {
    EXPECT_EQ(help(""), "\r");
    EXPECT_STREQ(board.message_file_name.c_str(), "zorvik.hlp");
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(HelpTest, LinesReachTheCallerWithoutTheirLineFeeds) {
    // 漢字 and an escape sequence pass unchanged; CR alone ends a line as well.
    std::string file = "\x8a\xbf\x8e\x9a\r\n\x1b[33mHELP\x1b[m\r\nlast\r";
    EXPECT_EQ(help(file), "\x8a\xbf\x8e\x9a\r\x1b[33mHELP\x1b[m\rlast\r\r");
}

TEST_F(HelpTest, TheOperatorsOwnSequencesGoOutAsWritten) {
    // What a caller's stored text may never send: the help file is the operator's.
    const std::string sequences = "\x1b[2J\x1b[?25l\x1b[6n\x1b[>c\x1b[0 q\x1b]0;ZORVIK\x07\x1b[31";
    EXPECT_EQ(help(sequences + "\r\n"), sequences + "\r\r");
}

TEST_F(HelpTest, AnLfOnlyFileIsOneLineWithConsolePiecesOf79Bytes) {
    std::string file;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        file += "abcd\n";
        expected += "abcd";
    }
    EXPECT_EQ(help(file), expected + "\r");
    // Pieces of 79 bytes without line breaks, the tail, then the closing empty line.
    EXPECT_EQ(platform.console.transcript, expected + "\n");
}

TEST_F(HelpTest, TheTncCommandCharacterGoesOutAsABlank) {
    EXPECT_EQ(help("a\x03z\r\n"), "a z\r\r");
}

TEST_F(HelpTest, AFileThatOutlastsTheAccessTimeIsCutAfterTheCurrentLine) {
    // Each byte on the link takes a second: the 31st line of 60 bytes ends after 1860 s.
    each_byte_takes_a_second();
    std::string line = std::string(59, 'h') + "\r";
    std::string file;
    for (int i = 0; i < 50; ++i) file += line + "\n";
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += line;
    // send_text puts the text's terminating zero on the wire too.
    EXPECT_EQ(help(file), expected + kTimeUp + std::string("\0\r\r\r", 4));
    EXPECT_STREQ(session.command_line.c_str(), "Q");
    EXPECT_STREQ(session.end_reason.c_str(), "ACS TIME OVR");
    EXPECT_EQ(session.access_time_over, 1);
    EXPECT_NE(console_text().find("TIME UP"), std::string::npos);
    EXPECT_EQ(platform.files.open_files(), 0);
}

TEST_F(HelpTest, AnLfOnlyFileIsCutAtTheEndOfA79BytePiece) {
    each_byte_takes_a_second();
    std::string file;
    for (int i = 0; i < 500; ++i) file += "abcd\n";
    // The access time is looked at after each piece: 23 x 79 = 1817 is the first past 1800.
    std::string expected;
    for (int i = 0; i < 1817; ++i) expected += "abcd"[i % 4];
    std::string sent = help(file);
    EXPECT_EQ(sent.substr(0, 1817), expected);
    EXPECT_EQ(sent.substr(1817, kTimeUp.size()), kTimeUp);
}

TEST_F(HelpTest, ALostCarrierEndsTheOutputAtTheNextByte) {
    int sent = 0;
    platform.channel[0].on_send = [this, &sent](test::QueueChannel& channel, std::uint8_t) {
        if (++sent == 10) channel.set_carrier(false);
    };
    std::string line = std::string(19, 'x') + "\r";
    EXPECT_EQ(help(line + "\n" + line + "\n" + line + "\n"), line + "\r");
    EXPECT_EQ(session.connected, 0);
    EXPECT_STRNE(session.command_line.c_str(), "Q");
}

TEST_F(HelpTest, TheOutputResetsTheHoldTimer) {
    each_byte_takes_a_second();
    std::string line = std::string(99, 'y') + "\r";
    std::string file;
    for (int i = 0; i < 5; ++i) file += line + "\n";
    help(file);
    EXPECT_EQ(check_hold_time(), 0);
    EXPECT_LE(now_seconds() - clock_state.line_read_start_time, 30);
}

TEST_F(HelpTest, AMissingHelpFileIsFatal) {
    EXPECT_THROW(show_help(), test::RunEnded);
    EXPECT_NE(platform.console.transcript.find("***18-494"), std::string::npos);
    EXPECT_EQ(platform.channel[0].sent(), "");
}

}  // namespace
}  // namespace zorvik

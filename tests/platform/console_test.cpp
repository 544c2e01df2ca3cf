// The capture console the other rooms' tests read the screen from, and the log console
// of headless stations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

// ---------------------------------------------------------------- capture console
class CaptureConsoleTest : public ::testing::Test {
  protected:
    void put(const std::string& s) { con.write(s.data(), s.size()); }
    test::CaptureConsole con;
};

TEST_F(CaptureConsoleTest, AWindowScrollsOnlyItsOwnLines) {
    con.move_cursor(2, 1);
    put("above");
    con.move_cursor(21, 1);
    put("below");
    con.set_window(3, 20);
    con.move_cursor(19, 1);
    con.set_colour(4);
    put("one\ntwo\nthree\n");
    EXPECT_EQ(con.text_at(17, 1, 3), "one");
    EXPECT_EQ(con.text_at(18, 1, 3), "two");
    EXPECT_EQ(con.text_at(19, 1, 5), "three");
    EXPECT_EQ(con.line(20), std::string(80, ' '));
    EXPECT_EQ(con.cell(19, 1).colour, 4);
    // The line that scrolls in has colour 7, not the colour 4 set for the text.
    EXPECT_EQ(con.cell(20, 1).colour, 7);
    EXPECT_EQ(con.text_at(2, 1, 5), "above");
    EXPECT_EQ(con.text_at(21, 1, 5), "below");
    int l, c;
    con.cursor(l, c);
    EXPECT_EQ(l, 20);
    EXPECT_EQ(c, 1);
}

TEST_F(CaptureConsoleTest, TheTopLineLeavesTheWindowWhenItScrolls) {
    con.set_window(3, 4);
    con.move_cursor(3, 1);
    put("a\nb\nc");
    EXPECT_EQ(con.text_at(3, 1, 1), "b");
    EXPECT_EQ(con.text_at(4, 1, 1), "c");
    EXPECT_EQ(con.text_at(2, 1, 1), " ");
}

TEST_F(CaptureConsoleTest, CrReturnsToTheFirstColumnAndBelRings) {
    con.move_cursor(5, 10);
    // CR moves the cursor without erasing, so X lands in column 1 and "abc" stays at column 10.
    // Each BEL is counted, and the transcript keeps the bytes as written.
    put("abc\rX\a\a");
    EXPECT_EQ(con.text_at(5, 1, 1), "X");
    EXPECT_EQ(con.text_at(5, 10, 3), "abc");
    EXPECT_EQ(con.bells, 2);
    EXPECT_EQ(con.transcript, "abc\rX\a\a");
}

TEST_F(CaptureConsoleTest, TheEightiethColumnWrapsAndShiftJisNeverSplits) {
    con.set_window(3, 20);
    con.move_cursor(5, 79);
    // The letters fill columns 79 and 80, and the cursor wraps at once, before another character
    // arrives.
    put("ab");
    int l, c;
    con.cursor(l, c);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(c, 1);
    con.move_cursor(7, 80);
    put("\x82\xA0");  // a double-width character does not fit in the last column
    EXPECT_EQ(con.text_at(7, 80, 1), " ");
    EXPECT_EQ(con.text_at(8, 1, 2), "\x82\xA0");
    con.move_cursor(20, 1);
    put(std::string(80, 'z'));  // filling the bottom line scrolls the window
    EXPECT_EQ(con.line(19), std::string(80, 'z'));
    EXPECT_EQ(con.line(20), std::string(80, ' '));
}

TEST_F(CaptureConsoleTest, TabMovesToTheNextStop) {
    con.move_cursor(1, 1);
    // Stops are eight columns apart, at 1, 9, 17 and 25: the first tab goes from column 3 to 9,
    // and the two after "c" go from 10 to 17 and on to 25.
    put("ab\tc\t\td");
    EXPECT_EQ(con.text_at(1, 9, 1), "c");
    EXPECT_EQ(con.text_at(1, 25, 1), "d");
}

TEST_F(CaptureConsoleTest, BoxesColourTheCellsWhoseCentreTheyCoverAndStayWhenTextScrolls) {
    con.fill_box(0, 0, 639, 16, 3);     // title bar
    con.fill_box(0, 17, 639, 337, 1);   // echo window
    con.fill_box(0, 338, 639, 382, 7);  // status window
    con.fill_box(4, 348, 227, 372, 2);  // status box
    con.fill_box(0, 384, 105, 399, 6);  // first key box
    EXPECT_EQ(con.cell(1, 1).background, 3);
    EXPECT_EQ(con.cell(2, 1).background, 1);
    EXPECT_EQ(con.cell(21, 80).background, 1);
    EXPECT_EQ(con.cell(22, 1).background, 7);
    EXPECT_EQ(con.cell(22, 2).background, 7);
    EXPECT_EQ(con.cell(23, 1).background, 2);
    // Column 28 has its centre at 220 and column 29 at 228; the box ends at 227, so it takes the
    // first and leaves the second.
    EXPECT_EQ(con.cell(23, 28).background, 2);
    EXPECT_EQ(con.cell(23, 29).background, 7);
    EXPECT_EQ(con.cell(24, 5).background, 7);
    EXPECT_EQ(con.cell(25, 13).background, 6);
    // The centre of column 14 is at 108, past the box's edge at 105, so the cell keeps background
    // 0.
    EXPECT_EQ(con.cell(25, 14).background, 0);
    ASSERT_EQ(con.boxes.size(), 5u);
    EXPECT_EQ(con.boxes[3].x1, 227);

    con.set_window(3, 20);
    con.move_cursor(20, 1);
    // The line feed on the window's last line scrolls the text, while the backgrounds at both ends
    // of the window remain.
    put("x\n");
    EXPECT_EQ(con.cell(3, 1).background, 1);
    EXPECT_EQ(con.cell(20, 1).background, 1);
}

TEST_F(CaptureConsoleTest, KeysComeInTheOrderQueuedAndTheKeyTableIsKept) {
    con.keys = {platform::kKeyF1, platform::kKeyEsc};
    EXPECT_TRUE(con.key_waiting());
    EXPECT_EQ(con.read_key(), platform::kKeyF1);
    EXPECT_EQ(con.read_key(), platform::kKeyEsc);
    EXPECT_FALSE(con.key_waiting());
    std::uint8_t table[platform::kKeyTableSize];
    // Values wrap at 256, so entry 385 holds 385 - 256 = 129. Checking that entry shows that the
    // table is kept beyond its first 256 bytes.
    for (std::size_t i = 0; i < sizeof table; ++i) table[i] = static_cast<std::uint8_t>(i);
    con.write_key_table(table);
    std::uint8_t back[platform::kKeyTableSize] = {};
    con.read_key_table(back);
    EXPECT_EQ(back[385], table[385]);
}

// ---------------------------------------------------------------- log console
class LogConsoleTest : public ::testing::Test {
  protected:
    LogConsoleTest() : out(std::tmpfile()), con(platform::make_log_console(out)) {
        // Fixes the time that every expected line starts with.
        tp.clock.set(2026, 1, 2, 3, 4, 5);
    }
    ~LogConsoleTest() override { std::fclose(out); }
    void put(const std::string& s) { con->write(s.data(), s.size()); }
    // Rewinds and reads from the start, so it returns everything logged so far and not only what
    // is new since the last call.
    std::string logged() {
        std::fflush(out);
        std::rewind(out);
        std::string s;
        for (int c; (c = std::fgetc(out)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }
    test::TestPlatform tp;
    // Must stay declared before con: members are initialised in the order declared, and con is
    // made from this file.
    std::FILE* out;
    std::unique_ptr<platform::Console> con;
};

TEST_F(LogConsoleTest, LinesAreTimeStampedUtf8) {
    put("\x82\xA0\x82\xA2 JA1ABC \xB6\xC5\n");  // あい, half-width カナ
    EXPECT_EQ(logged(), std::string("2026-01-02 03:04:05 ") +
                            reinterpret_cast<const char*>(u8"あい JA1ABC ｶﾅ") + "\n");
}

TEST_F(LogConsoleTest, ControlAndEscapeBytesAreSpelledNeverPassedRaw) {
    // The length is given because the text contains a NUL, at which a plain C string would end.
    put(std::string("a\x1b[2J\x07\x03\x7f\x00z\n", 11));
    // The lead byte 0x82 is followed by the line feed, which is not swallowed as its second half:
    // the byte is spelled out and the line still ends.
    put(std::string("\x80\xa0\xfd\x82\n", 5));  // no characters; a lead byte without trail
    std::string log = logged();
    EXPECT_EQ(log,
              "2026-01-02 03:04:05 a<ESC>[2J<BEL><ETX><DEL><NUL>z\n"
              "2026-01-02 03:04:05 <x80><xA0><xFD><x82>\n");
    for (char c : log) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// What the file holds on the disk, past the stream's buffer.
std::string on_disk(std::FILE* f) {
    std::string s;
    char buf[8192];
    for (ssize_t n; (n = ::pread(::fileno(f), buf, sizeof buf, static_cast<off_t>(s.size()))) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// The lines of a burst reach the file together, whole and in order, when the idle call is
// about to wait (flush); a burst past a stream buffer's worth goes on in whole lines.
TEST_F(LogConsoleTest, ABurstOfLinesLeavesInOneWriteBeforeTheWait) {
    put("one\ntwo\n");
    EXPECT_EQ(on_disk(out), "");
    con->flush();
    EXPECT_EQ(on_disk(out), "2026-01-02 03:04:05 one\n2026-01-02 03:04:05 two\n");
    const std::string line(79, 'x');
    for (int i = 0; i < 60; ++i) put(line + "\n");
    const std::string written = on_disk(out);
    EXPECT_GT(written.size(), 4096u - 100u);
    EXPECT_LE(written.size(), 4096u + 100u);
    EXPECT_EQ(written.back(), '\n');
    con->flush();
    EXPECT_EQ(on_disk(out).size(), 2 * 24u + 60 * (20u + 80u));
}

TEST_F(LogConsoleTest, CrAndLfEndLinesAndBlankLinesAreDropped) {
    // CR LF ends one line, not two, and the second LF after "three" would give a blank line. The
    // trailing spaces of "four" are cut, and clearing the screen finishes that line although no
    // line feed came.
    put("one\r\ntwo\rthree\n\n");
    put(std::string(80, ' '));
    con->move_cursor(5, 1);
    put("four   ");
    con->clear_screen();
    EXPECT_EQ(logged(),
              "2026-01-02 03:04:05 one\n2026-01-02 03:04:05 two\n"
              "2026-01-02 03:04:05 three\n2026-01-02 03:04:05 four\n");
}

TEST_F(LogConsoleTest, AMessageIsOneLineWhereverTheScreenWouldWrapIt) {
    put(std::string(20 * 80, ' '));  // the echo window blanked: no lines, nothing carried
    put("*** CONNECTED to JA1ABC\n");
    put(std::string(79, 'x') + "\x82\xA0" + "y\n");  // あ past the screen's last column
    put(std::string(100, 'a') + " " + std::string(100, 'b') + "\n");
    EXPECT_EQ(logged(),
              "2026-01-02 03:04:05 *** CONNECTED to JA1ABC\n"
              "2026-01-02 03:04:05 " +
                  std::string(79, 'x') + reinterpret_cast<const char*>(u8"あ") +
                  "y\n"
                  "2026-01-02 03:04:05 " +
                  std::string(100, 'a') + " " + std::string(100, 'b') + "\n");
}

TEST_F(LogConsoleTest, ALineOverItsRoomGoesOnWithoutSplittingACharacter) {
    put(std::string(1023, 'x') + "\x82\xA0\n");
    EXPECT_EQ(logged(), "2026-01-02 03:04:05 " + std::string(1023, 'x') + "\n2026-01-02 03:04:05 " +
                            reinterpret_cast<const char*>(u8"あ") + "\n");
}

// The journal's stream: JOURNAL_STREAM names the device and inode of the log's file.
class JournalLogTest : public LogConsoleTest {
  protected:
    void name_stream(std::FILE* f) {
        struct stat st {};
        ASSERT_EQ(::fstat(::fileno(f), &st), 0);
        std::string id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        ::setenv("JOURNAL_STREAM", id.c_str(), 1);
    }
    ~JournalLogTest() override { ::unsetenv("JOURNAL_STREAM"); }
    void weigh(platform::LineWeight w, const std::string& s) {
        platform::weigh_console_output(w);
        put(s);
        platform::weigh_console_output(platform::LineWeight::info);
    }
};

TEST_F(JournalLogTest, EachLineBeginsWithItsHeaviestWeight) {
    name_stream(out);
    con = platform::make_log_console(out);
    put("*** CONNECTED to JA1ABC\n");
    weigh(platform::LineWeight::error, "\a***02-58");
    put("index_file_name=USER\\USER.IDX\n");
    weigh(platform::LineWeight::notice, "\x81\x9A FUNCTION <1> KEY INTERRUPT \x81\x9A\n");
    weigh(platform::LineWeight::warning, "DEF_30 not set\nand the next");
    put(" line\n");
    put("traffic\n");
    EXPECT_EQ(logged(), std::string("<6>2026-01-02 03:04:05 *** CONNECTED to JA1ABC\n"
                                    "<3>2026-01-02 03:04:05 <BEL>***02-58"
                                    "index_file_name=USER\\USER.IDX\n"
                                    "<5>2026-01-02 03:04:05 ") +
                            reinterpret_cast<const char*>(u8"★ FUNCTION <1> KEY INTERRUPT ★") +
                            "\n<4>2026-01-02 03:04:05 DEF_30 not set\n"
                            "<4>2026-01-02 03:04:05 and the next line\n"
                            "<6>2026-01-02 03:04:05 traffic\n");
}

TEST_F(JournalLogTest, AnotherFileOrAStreamNotNamedSoGetsNoWeights) {
    std::FILE* other = std::tmpfile();
    name_stream(other);
    con = platform::make_log_console(out);
    weigh(platform::LineWeight::error, "\a***02-58\n");
    ::setenv("JOURNAL_STREAM", "garbage", 1);
    con = platform::make_log_console(out);
    weigh(platform::LineWeight::error, "\a***02-59\n");
    std::fclose(other);
    EXPECT_EQ(logged(), "2026-01-02 03:04:05 <BEL>***02-58\n2026-01-02 03:04:05 <BEL>***02-59\n");
}

TEST_F(LogConsoleTest, PositionedWritesAlongOneLineJoin) {
    con->move_cursor(23, 31);
    put("1.JA1ABC");
    // "1.JA1ABC" fills columns 31 to 38 and leaves the cursor at 39, so the move to 41 is logged
    // as two spaces. The 30 columns before the first text are not logged.
    con->move_cursor(23, 41);
    put("2.JA2XYZ");
    con->move_cursor(24, 31);
    put("6.");
    con->move_cursor(24, 2);  // back along the line: a new line
    put("x");
    // Nothing has ended the line holding "x" yet; restoring the console writes it out.
    con->restore();
    EXPECT_EQ(logged(),
              "2026-01-02 03:04:05 1.JA1ABC  2.JA2XYZ\n2026-01-02 03:04:05 6.\n"
              "2026-01-02 03:04:05 x\n");
}

TEST_F(LogConsoleTest, SignalsAreTheSysopsKeys) {
    struct {
        int signal, key;
    } keys[] = {
        {SIGHUP, platform::kKeyF2}, {SIGUSR1, platform::kKeyF1}, {SIGUSR2, platform::kKeyF5}};
    EXPECT_FALSE(con->key_waiting());
    for (auto k : keys) {
        ::raise(k.signal);
        ASSERT_TRUE(con->key_waiting());
        EXPECT_EQ(con->read_key(), k.key);
        EXPECT_FALSE(con->key_waiting());
    }
}

// SIGTERM and SIGINT ask for F3's and ESC's action as stop requests, which stay; they
// press no key, so a console that is swapped cannot lose them.
TEST_F(LogConsoleTest, TermAndIntAreStopRequestsThatStay) {
    struct {
        int signal, requested;
    } steps[] = {{SIGTERM, platform::kKeyF3},
                 {SIGTERM, platform::kKeyF3},
                 {SIGINT, platform::kKeyEsc},
                 {SIGTERM, platform::kKeyEsc}};
    auto stop = platform::make_signal_stop_requests();
    EXPECT_EQ(stop->requested(), 0);
    for (auto step : steps) {
        ::raise(step.signal);
        EXPECT_FALSE(con->key_waiting());
        EXPECT_EQ(stop->requested(), step.requested);
    }
    stop.reset();
    EXPECT_EQ(platform::make_signal_stop_requests()->requested(), 0);
}

// A signal held while a chain decides arrives once the hold ends: none is lost.
TEST(HeldSignals, ASignalWhileHeldIsTakenWhenTheHoldEnds) {
    auto stop = platform::make_signal_stop_requests();
    auto con = platform::make_off_console();
    {
        platform::HeldSignals held;
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        EXPECT_EQ(stop->requested(), 0);
        EXPECT_FALSE(con->key_waiting());
    }
    EXPECT_EQ(stop->requested(), platform::kKeyF3);
    EXPECT_EQ(con->read_key(), platform::kKeyF2);
}

TEST(OffConsole, ShowsNothingTakesSignalKeysAndGivesTheHandlersBack) {
    struct sigaction before {};
    ::sigaction(SIGUSR2, nullptr, &before);
    {
        // The console lives only in this block; its destruction has to put back the SIGUSR2
        // handler saved above.
        auto con = platform::make_off_console();
        con->write("x\n", 2);
        ::raise(SIGUSR2);
        EXPECT_EQ(con->read_key(), platform::kKeyF5);
    }
    struct sigaction after {};
    ::sigaction(SIGUSR2, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// ---------------------------------------------------------------- encoding
TEST(Encoding, ConvertsBothWaysAndReplacesWhatCannotConvert) {
    // The second byte of ソ is 0x5C, the code of the backslash, and must be read as part of the
    // character. The literal is split because A would otherwise be taken as a further hex digit.
    EXPECT_EQ(platform::cp932_to_utf8("\x81\x9A"
                                      "A\x83\x5C"),
              reinterpret_cast<const char*>(u8"★Aソ"));
    // A lead byte without its second half becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(platform::cp932_to_utf8("a\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ(platform::utf8_to_cp932(reinterpret_cast<const char*>(u8"表x")), "\x95\x5Cx");
    // The four bytes are one character and give one question mark, not four; the cut-off sequence
    // below gives one as well.
    EXPECT_EQ(platform::utf8_to_cp932("a\xF0\x9F\x98\x80"
                                      "b"),
              "a?b");  // no CP932 form
    EXPECT_EQ(platform::utf8_to_cp932("a\xC3"), "a?");
}

}  // namespace
}  // namespace zorvik

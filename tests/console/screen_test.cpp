#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

class ScreenTest : public ::testing::Test {
  protected:
    test::TestPlatform platform_;
    test::CaptureConsole& screen() { return platform_.console; }

    void SetUp() override { reset_config_state(); }
    void TearDown() override { reset_config_state(); }
};

// ---------------------------------------------------------------- console_print colours
constexpr int kBlinking = 16, kReversed = 8;

struct PrintStep {
    const char* text;
    int colour;           // the console's text colour afterwards
    const char* written;  // the bytes that reached the screen
};

// The steps of a case run on one console without a reset between them, so a step's expected colour
// depends on the steps before it.
struct ColourCase {
    const char* name;
    std::vector<PrintStep> steps;
};

TEST_F(ScreenTest, ConsolePrintFollowsTheColourModel) {
    // Some rows differ from usual ANSI behaviour on purpose: an explicit 0 changes nothing, while
    // a sequence with no digits resets. A text that breaks off inside a sequence puts the
    // foreground back to 7 but keeps the blink, giving 7 + 16. In "a ESC[>5h text m!" the 5 still
    // counts as blink, and the skipping ends at the first m, so "a!" is printed.
    const ColourCase cases[] = {
        {"blink and red, then green keeps the blink, then plain",
         {{"\033[5;31mA", 4 + kBlinking, "A"},
          {"\033[32mB", 2 + kBlinking, "B"},
          {"\033[mC", 7, "C"}}},
        {"ESC [ 0 m changes nothing",
         {{"\033[31m", 4, ""}, {"\033[0mx", 4, "x"}, {"\033[0;0m", 4, ""}}},
        {"a sequence without digits resets everything",
         {{"\033[5;41m", 4 + kReversed + kBlinking, ""}, {"\033[;m", 7, ""}}},
        {"the ANSI foregrounds",
         {{"\033[30m", 0, ""},
          {"\033[33m", 6, ""},
          {"\033[34m", 1, ""},
          {"\033[35m", 5, ""},
          {"\033[36m", 3, ""},
          {"\033[37m", 7, ""}}},
        {"backgrounds are reversed foregrounds until a reset",
         {{"\033[41m", 4 + kReversed, ""}, {"\033[32m", 2 + kReversed, ""}, {"\033[m", 7, ""}}},
        {"reverse, and the station's own numbers 17 to 23",
         {{"\033[7;17m", 4 + kReversed, ""},
          {"\033[m\033[18m", 1, ""},
          {"\033[19m", 5, ""},
          {"\033[20m", 2, ""},
          {"\033[21m", 6, ""},
          {"\033[22m", 3, ""},
          {"\033[23m", 7, ""}}},
        {"numbers without a meaning change nothing",
         {{"\033[36m\033[1;4;38;99;16;24;48m", 3, ""}, {"\033[999999999999m", 3, ""}}},
        {"a text ending in ESC prints what came before and resets the foreground",
         {{"\033[5;31m", 4 + kBlinking, ""}, {"before\033", 7 + kBlinking, "before"}}},
        {"a text ending inside a sequence", {{"\033[31m", 4, ""}, {"x\033[3", 7, "x"}}},
        {"bytes other than digits and ; are skipped up to the m",
         {{"a\033[>5h text m!", 7 + kBlinking, "a!"}}},
        {"TAB is five blanks, other control bytes pass", {{"a\tb\a\r\n", 7, "a     b\a\r\n"}}},
        {"Shift-JIS passes unchanged", {{"\033[33m★表示\033[m", 7, "★表示"}}},
    };
    for (const ColourCase& c : cases) {
        // Clears what the previous case left in the console code, then sets the screen itself to
        // white, the colour from which the cases start.
        reset_console_state();
        screen().set_colour(7);
        for (const PrintStep& step : c.steps) {
            // Emptied before each step, so the comparison sees this step's bytes alone. The colour
            // is left as it is, because carrying it over is what the steps test.
            screen().transcript.clear();
            console_print(step.text);
            EXPECT_EQ(screen().colour(), step.colour) << c.name << ": " << step.text;
            EXPECT_EQ(screen().transcript, step.written) << c.name << ": " << step.text;
        }
    }
}

TEST_F(ScreenTest, ColouredTextLandsInItsColour) {
    screen().move_cursor(5, 1);
    // The sequences take no columns, so the four letters fill columns 1 to 4. The c stays blinking
    // because 32 replaces the foreground alone.
    console_print("a\033[5;31mb\033[32mc\033[md");
    EXPECT_EQ(screen().text_at(5, 1, 4), "abcd");
    EXPECT_EQ(screen().cell(5, 1).colour, 7);
    EXPECT_EQ(screen().cell(5, 2).colour, 4 + kBlinking);
    EXPECT_EQ(screen().cell(5, 3).colour, 2 + kBlinking);
    EXPECT_EQ(screen().cell(5, 4).colour, 7);
}

TEST_F(ScreenTest, LongTextIsWrittenWholeInPieces) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    // The tab and the colour sequence come after 3000 plain letters, so they are handled correctly
    // only if the text is worked through to its end: five blanks, then "end" in colour 4.
    text += "\t\033[31mend";
    console_print(text.c_str());
    EXPECT_EQ(screen().transcript, text.substr(0, 3000) + "     end");
    EXPECT_EQ(screen().colour(), 4);
}

TEST_F(ScreenTest, NullTextPrintsNothing) {
    console_print(nullptr);
    EXPECT_EQ(screen().transcript, "");
}

// ---------------------------------------------------------------- the screen
std::string blanks(int n) {
    return std::string(n, ' ');
}

TEST_F(ScreenTest, SetupDrawsTitleStatusPreviousStationsAndKeyLine) {
    // Must be set before setup_console, which builds the title line from it.
    station_settings.def[1] = "JA1ZZZ-BBS";
    setup_console();

    const std::string title =
        "JA1ZZZ-BBS MULTI PORT RADIO BULLITEN BOARD SYSTEM <ZOR-VIK> Ver10.00";
    // Two blanks stand before the title and one after it, so its first letter is in column 3, the
    // cell whose colour is checked next.
    EXPECT_EQ(screen().text_at(1, 1, 2 + static_cast<int>(title.size()) + 1), "  " + title + " ");
    EXPECT_EQ(screen().cell(1, 3).colour, 0);
    EXPECT_EQ(screen().text_at(23, 2, 27), blanks(5) + "RBBS STANDING BY" + blanks(6));
    EXPECT_EQ(screen().cell(23, 7).colour, 0);
    EXPECT_EQ(screen().text_at(22, 31, 49), "------- 10 PREVIOUS STATIONS CONNECTED TO -------");
    // A slot is ten columns wide, number included, and five of them fill columns 31 to 80. On the
    // second line the two digits of "10." take one blank from slot 9, so that line is 50 columns
    // wide as well.
    EXPECT_EQ(screen().text_at(23, 31, 50), "1." + blanks(8) + "2." + blanks(8) + "3." + blanks(8) +
                                                "4." + blanks(8) + "5." + blanks(8));
    EXPECT_EQ(screen().text_at(24, 31, 50), "6." + blanks(8) + "7." + blanks(8) + "8." + blanks(8) +
                                                "9." + blanks(7) + "10." + blanks(8));
    EXPECT_EQ(screen().line(25), blanks(35) + "MAINTENANCE" + blanks(34));

    // Title bar, echo area, status area, the black line, five key boxes, the status box.
    using Box = test::CaptureConsole::Box;
    // Looks through the boxes drawn so far in any order, so the test does not fix the drawing
    // sequence and tolerates additional boxes.
    auto has_box = [&](Box want) {
        for (const Box& b : screen().boxes)
            if (b.x0 == want.x0 && b.y0 == want.y0 && b.x1 == want.x1 && b.y1 == want.y1 &&
                b.colour == want.colour)
                return true;
        return false;
    };
    const Box expected[] = {
        {0, 0, 639, 16, 3},      {0, 17, 639, 337, 1},    {0, 338, 639, 382, 7},
        {0, 383, 639, 383, 0},   {0, 384, 105, 399, 6},   {135, 384, 240, 399, 6},
        {270, 384, 375, 399, 6}, {405, 384, 510, 399, 6}, {540, 384, 639, 399, 6},
        {4, 348, 227, 372, 2},
    };
    for (const Box& b : expected)
        EXPECT_TRUE(has_box(b)) << b.x0 << "," << b.y0 << "-" << b.x1 << "," << b.y1;

    // The echo starts on the echo window's second line, second column, in white.
    EXPECT_EQ(screen().window_top(), 3);
    EXPECT_EQ(screen().window_bottom(), 20);
    int line = 0, column = 0;
    screen().cursor(line, column);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(screen().colour(), 7);
    EXPECT_FALSE(screen().cursor_shown);
    EXPECT_EQ(session.connected, 0);
}

TEST_F(ScreenTest, StatusLineNamesTheCallerAndPort) {
    setup_console();
    session.connected = 1;
    caller.caller_call = "JA1ABC";
    traffic.current_port_name = "PORT1";
    show_status();
    // The text grows with the port name: 29 columns for PORT1, 27 for 430 in the next test.
    EXPECT_EQ(screen().text_at(23, 2, 29), "CONNECTED TO JA1ABC ON PORT1 ");
    EXPECT_EQ(screen().cell(23, 2).colour, 7);
    // The latest box is the one show_status has just drawn. Its colour becomes the background of
    // the text cells: 4 while connected, 2 on standby.
    const test::CaptureConsole::Box& box = screen().boxes.back();
    EXPECT_EQ(box.colour, 4);
    EXPECT_EQ(screen().cell(23, 2).background, 4);

    session.connected = 0;
    show_status();
    EXPECT_EQ(screen().text_at(23, 2, 27), blanks(5) + "RBBS STANDING BY" + blanks(6));
    EXPECT_EQ(screen().cell(23, 2).background, 2);
}

TEST_F(ScreenTest, StatusLineShowsSixCharactersOfTheCall) {
    setup_console();
    session.connected = 1;
    // Nine characters are given and the last three are dropped, so a long call cannot push the
    // port name to the right.
    caller.caller_call = "JA1ABCDEF";
    traffic.current_port_name = "430";
    show_status();
    EXPECT_EQ(screen().text_at(23, 2, 27), "CONNECTED TO JA1ABC ON 430 ");
}

TEST_F(ScreenTest, TenPreviousStationsAfterElevenCallers) {
    setup_console();
    const char* calls[] = {"JA1AAA", "JA2B",   "JA3CCC", "JA4DDD", "JA5EE", "JA6FFF",
                           "JA7GGG", "JA8HHH", "JA9III", "JA0JJJ", "JR1KKK"};
    for (const char* call : calls) {
        caller.caller_call = call;
        show_previous_stations();
    }
    EXPECT_EQ(screen().text_at(23, 31, 48), "1.JR1KKK  2.JA0JJJ  3.JA9III  4.JA8HHH  5.JA7GGG");
    EXPECT_EQ(screen().text_at(24, 31, 48), "6.JA6FFF  7.JA5EE   8.JA4DDD  9.JA3CCC 10.JA2B  ");
    for (int line = 21; line <= 25; ++line)
        EXPECT_EQ(screen().line(line).find("JA1AAA"), std::string::npos) << line;
    // Column 70 holds the 1 of "10.": three slots of ten and slot 9 with nine columns end at
    // column 69.
    EXPECT_EQ(screen().cell(24, 70).colour, 0);
    EXPECT_EQ(screen().colour(), 7);
}

TEST_F(ScreenTest, EchoContinuesWhereItWasAfterTheStatusWindow) {
    setup_console();
    console_print("first");
    session.connected = 1;
    caller.caller_call = "JA1ABC";
    traffic.current_port_name = "PORT2";
    show_status();
    show_previous_stations();
    console_print(" second\n");
    EXPECT_EQ(screen().text_at(4, 2, 12), "first second");
    int line = 0, column = 0;
    screen().cursor(line, column);
    EXPECT_EQ(line, 5);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(screen().window_top(), 3);
    EXPECT_EQ(screen().window_bottom(), 20);
}

TEST_F(ScreenTest, EchoScrollsInsideItsWindow) {
    setup_console();
    for (int i = 0; i < 30; ++i) console_print("line\n");
    EXPECT_EQ(screen().text_at(22, 31, 7), "-------");  // the status window stays
    EXPECT_EQ(screen().text_at(19, 1, 4), "line");
    EXPECT_EQ(screen().line(20), blanks(80));
}

TEST_F(ScreenTest, ClearEchoBlanksTheEchoWindow) {
    setup_console();
    for (int i = 0; i < 25; ++i) console_print("traffic on the link\n");
    clear_echo();
    for (int line = 3; line <= 20; ++line) EXPECT_EQ(screen().line(line), blanks(80)) << line;
    int line = 0, column = 0;
    screen().cursor(line, column);
    EXPECT_EQ(line, 20);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(screen().text_at(22, 31, 7), "-------");
}

TEST_F(ScreenTest, BellsAndDirectColour) {
    console_bell(3);
    EXPECT_EQ(screen().bells, 3);
    // The bells are also written as bytes, so they show up in the transcript next to the separate
    // count.
    EXPECT_EQ(screen().transcript, "\a\a\a");
    console_colour(4 + kBlinking);
    EXPECT_EQ(screen().colour(), 4 + kBlinking);
}

}  // namespace
}  // namespace zorvik

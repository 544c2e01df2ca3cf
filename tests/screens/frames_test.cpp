// The list frames: every heading, column heading, page prompt and closing line, and the
// filler that evens out the headings with a count or a number pair.
#include <string>

#include "config/config.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "session/session.hpp"
#include "support/session_test_support.hpp"

namespace zorvik::session_test {
namespace {

// Has no code of its own, but gives the table below a suite name. The base class holds the case
// and compares what its call sends with the expected bytes.
class FrameTest : public ScreenTableTest {};

TEST_P(FrameTest, SendsItsGreenLinesInTheirLayout) {
    check();
}

// The colour is set after the start of the line and reset before its end, so a heading does not
// colour what follows it.
std::string green(const std::string& text) {
    return line("\033[32m" + text + "\033[m");
}
// The headings with a date show this moment, so the cases depend on the clock of the test set-up
// standing there.
const std::string kStamp = "26/04/30 21:05:00";
const std::string kFive = "\x82\x54";  // full-width 5

// A number in angle brackets stands for the message text of that number, so a case shows which
// texts a frame uses and in what order. The repeated text is the filler: for a count of 5 it comes
// 14 times, for the pair "3 - NO.10" 10 times. The number of fillers differs between headings, so
// a changed heading needs its own count worked out again.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameTest,
    ::testing::Values(
        ScreenCase{"count_list", [] { show_count_list_heading(5); },
                   green("<44>" + kFive + "<45>" + repeat("<46>", 14))},
        ScreenCase{"user_count_list", [] { show_user_count_list_heading(5); },
                   green("<47>" + kFive + "<48>" + repeat("<49>", 14))},
        ScreenCase{"range_list", [] { show_range_list_heading(3, 10); },
                   green("<50>3 - NO.10 )  " + repeat("<51>", 10))},
        ScreenCase{"user_range_list", [] { show_user_range_list_heading(3, 10); },
                   green("<52>3 - NO.10 ) " + repeat("<53>", 9))},
        ScreenCase{"new_list", show_new_list_heading, green("<54>" + kStamp + "<55>")},
        ScreenCase{"user_new_list", show_user_new_list_heading, green("<56>" + kStamp + "<57>")},
        ScreenCase{"range_read", [] { show_range_read_heading(3, 10); },
                   green("<58>3 - NO.10 )  " + repeat("<59>", 11)) + blank},
        ScreenCase{"user_range_read", [] { show_user_range_read_heading(3, 10); },
                   green("<60>3 - NO.10 )  " + repeat("<61>", 10)) + blank},
        ScreenCase{"read_new", show_read_new_heading,
                   green("<62>\033[36m" + kStamp + "\033[32m <63>") + blank},
        ScreenCase{"user_read_new", show_user_read_new_heading,
                   green("<64>\033[36m" + kStamp + "\033[32m<65>") + blank},
        ScreenCase{"scan", show_scan_heading,
                   green("<66>\033[36m" + kStamp + "\033[32m<67>") + blank},
        ScreenCase{"list_all", show_list_all_heading, green("<68>") + green("<69>")},
        ScreenCase{"user_list_all", show_user_list_all_heading, green("<70>") + green("<71>")},
        ScreenCase{"column", show_column_heading, green("<72>")},
        ScreenCase{"user_column", show_user_column_heading, green("<73>")},
        ScreenCase{"board_list", show_board_list_heading,
                   green("<74>\033[36m" + kStamp + "\033[32m<75>") + green("<76>")},
        ScreenCase{"page_prompt", show_page_prompt, green("<77>") + blank},
        ScreenCase{"list_end", show_list_end, green("<78>") + blank},
        ScreenCase{"user_page_prompt", show_user_page_prompt, green("<79>") + blank},
        ScreenCase{"user_list_end", show_user_list_end, green("<80>") + blank},
        ScreenCase{"log", [] { show_log_heading(5); },
                   green("<81>" + kFive + "<82>" + repeat("<83>", 12))},
        ScreenCase{"log_column", show_log_column_heading, green("<84>")},
        ScreenCase{"log_end", show_log_end, green("<85>") + blank},
        ScreenCase{"sent_log", [] { show_sent_log_heading(5); },
                   green("<86>" + kFive + "<87>" + repeat("<88>", 14))},
        ScreenCase{"sent_log_column", show_sent_log_column_heading, green("<89>")},
        ScreenCase{"sent_log_end", show_sent_log_end, green("<90>") + blank},
        ScreenCase{"title_search_column", show_title_search_column_heading, green("<91>")},
        ScreenCase{"title_search", [] { show_title_search_heading("ABC"); },
                   blank + line("\033[33m<92>\033[36mABC\033[33m<93>\033[m") + blank},
        ScreenCase{"call_search", [] { show_call_search_heading("JA1ABC"); },
                   blank + line("\033[33m<94>\033[36mＪＡ１ＡＢＣ\033[33m<95>\033[m") + blank}),
    case_name);

// The search goes on one character after each hit, so overlapping hits would count too; the
// bracketed markers cannot overlap.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class FillerTest : public SessionTest {};

TEST_F(FillerTest, ACountHeadingIsFilledUpByTheDigitsOfItsCount) {
    struct Case {
        std::int32_t n;
        int fillers;
    };
    // The fillers are 15 less the characters of the count, with a minus sign counted as one: 5
    // gives 14, -5 gives 13 and 12345 gives 10.
    for (Case c : {Case{5, 14}, Case{12345, 10}, Case{0, 14}, Case{-5, 13}, Case{32767, 10}}) {
        show_count_list_heading(c.n);
        // sent() has to give only what came since it was last asked, or the fillers of earlier
        // cases would add up.
        EXPECT_EQ(count_of(sent(), "<46>"), c.fillers) << c.n;
    }
}

TEST_F(FillerTest, APairHeadingIsFilledUpByHalfTheLengthOfItsPair) {
    struct Case {
        std::int32_t a, b;
        int fillers;
    };
    // "3 - NO.10" has 9 characters, "1 - NO.1" 8, "-5 - NO.32767" 13.
    for (Case c : {Case{3, 10, 10}, Case{1, 1, 10}, Case{-5, 32767, 8}}) {
        // The fillers are 14 less half the length of the pair, rounded down: 9 and 8 characters
        // both give 14 - 4 = 10, and 13 characters give 14 - 6 = 8.
        show_range_list_heading(c.a, c.b);
        EXPECT_EQ(count_of(sent(), "<51>"), c.fillers) << c.a << "," << c.b;
    }
}

TEST_F(FillerTest, ACountOfZeroIsTheFullWidthZeroAndAnEmptyFillerAddsNothing) {
    // The filler is still repeated 14 times for a count of 0, but an empty text adds no bytes, so
    // the line closes straight after <45>.
    message_texts.msg[46] = "";
    show_count_list_heading(0);
    EXPECT_EQ(sent(), line("\033[32m<44>\x82\x4F<45>\033[m"));
}

TEST_F(FillerTest, TheWidestThirtyTwoBitValuesStillFitTheirHeadings) {
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied. This heading starts from 13, so 11 characters leave 2 fillers.
    show_log_heading(-2147483647 - 1);  // 11 characters
    EXPECT_EQ(count_of(sent(), "<83>"), 2);
    // This heading starts from 15, and half of 27 rounded down is 13, which leaves 2. A smaller
    // starting number or a longer pair text would bring the filler count near or below zero, so
    // check this case when either changes.
    show_range_read_heading(-2147483647 - 1, 2147483647);  // 27 characters
    EXPECT_EQ(count_of(sent(), "<59>"), 2);
}

}  // namespace
}  // namespace zorvik::session_test

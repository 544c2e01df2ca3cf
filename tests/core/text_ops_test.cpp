#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/core.hpp"
#include "station/station.hpp"
#include "support/test_platform.hpp"

namespace zorvik {
namespace {

class TextOpsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_station_state(); }
};

TEST_F(TextOpsTest, CallSignBecomesSixFullWidthCharacters) {
    EXPECT_EQ(std::string(to_fullwidth("JA1ABC")),
              "\x82\x69\x82\x60\x82\x50\x82\x60\x82\x61\x82\x62");
    EXPECT_EQ(std::string(traffic.conv_buff), "ＪＡ１ＡＢＣ");
}

// Every printable byte but the five with a reading of their own is the JIS X 0208 form
// of U+FF01..U+FF5E, which CP932 agrees with.
TEST_F(TextOpsTest, PrintableAsciiTakesTheStandardFullWidthForm) {
    for (int c = 0x21; c <= 0x7E; ++c) {
        if (c == '"' || c == '\'' || c == '\\' || c == '~') continue;
        int code = 0xFF00 + (c - 0x20);
        std::string utf;
        utf += static_cast<char>(0xE0 | (code >> 12));
        utf += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf += static_cast<char>(0x80 | (code & 0x3F));
        char in[2] = {static_cast<char>(c), '\0'};
        EXPECT_EQ(std::string(to_fullwidth(in)), test::sjis(utf)) << "byte " << c;
    }
}

TEST_F(TextOpsTest, CharactersWithoutOneFullWidthFormFollowJisRoman) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {" ", "\x81\x40"},   // ideographic space
        {"-", "\x81\x7C"},   // full-width minus sign
        {"~", "\x81\x50"},   // overline
        {"\"", "\x81\x68"},  // right double quotation mark
        {"'", "\x81\x66"},   // right single quotation mark
        {"\\", "\x81\x8F"},  // yen sign
        {"`", "\x81\x4D"},   // grave accent
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(to_fullwidth(c.in)), c.out) << c.in;
}

TEST_F(TextOpsTest, BytesOutsidePrintableAsciiContributeNothing) {
    // TAB, DEL, a half-width katakana, and the two-byte "表" whose second byte is 5Ch: the
    // lead byte is dropped and the trail byte converted on its own.
    EXPECT_EQ(std::string(to_fullwidth("\tA\x7F\xB1表")), "Ａ\x81\x8F");
    EXPECT_EQ(std::string(to_fullwidth("あ")), "");  // 82h A0h: neither byte is ASCII
    EXPECT_EQ(std::string(to_fullwidth("")), "");
}

TEST_F(TextOpsTest, ResultHoldsAtMostSixtyThreeCharacters) {
    std::string in(80, '7');
    std::string out = to_fullwidth(in.c_str());
    ASSERT_EQ(out.size(), 126u);
    for (std::size_t i = 0; i < out.size(); i += 2) EXPECT_EQ(out.substr(i, 2), "７");
}

TEST_F(TextOpsTest, ConvertsItsOwnResultBuffer) {
    traffic.conv_buff = "12";
    EXPECT_EQ(std::string(to_fullwidth(traffic.conv_buff)), "１２");
}

TEST_F(TextOpsTest, CountIsColouredBySize) {
    struct Case {
        const char* count;
        const char* colour;
    };
    const Case cases[] = {
        {"0", "\033[37m"},     {"999", "\033[37m"},         {"-5000", "\033[37m"},
        {"", "\033[37m"},      {"abc", "\033[37m"},         {"1000", "\033[36m"},
        {"9999", "\033[36m"},  {"10000", "\033[33m"},       {"29999", "\033[33m"},
        {"30000", "\033[31m"}, {" 1500", "\033[36m"},       {"12abc", "\033[37m"},
        {"0042", "\033[37m"},  {"99999999999", "\033[31m"}, {"+30000", "\033[31m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(colour_count(c.count)), std::string(c.colour) + c.count + "\033[m")
            << "count '" << c.count << "'";
    }
}

TEST_F(TextOpsTest, LongCountTextKeepsItsColourReset) {
    std::string in(200, '9');
    std::string out = colour_count(in.c_str());
    EXPECT_EQ(out.size(), 127u);
    EXPECT_EQ(out.substr(0, 5), "\033[31m");
    EXPECT_EQ(out.substr(out.size() - 3), "\033[m");
}

TEST(DecimalValue, ReadsASignedNumberUpToTheFirstOtherCharacterAndSaturates) {
    EXPECT_EQ(decimal_value("12\n"), 12);
    EXPECT_EQ(decimal_value("+7x"), 7);
    EXPECT_EQ(decimal_value("-3"), -3);
    EXPECT_EQ(decimal_value("abc"), 0);
    EXPECT_EQ(decimal_value(""), 0);
    EXPECT_EQ(decimal_value("2147483647"), INT32_MAX);
    EXPECT_EQ(decimal_value("2147483648"), INT32_MAX);
    EXPECT_EQ(decimal_value("-2147483648"), INT32_MIN);
    EXPECT_EQ(decimal_value("-99999999999999999999999"), INT32_MIN);
    EXPECT_EQ(decimal_value("99999999999999999999999"), INT32_MAX);
}

// The read counts are stored right-aligned in four places.
TEST(DecimalValue, SkipsTheBlanksBeforeTheNumber) {
    EXPECT_EQ(decimal_value("   4"), 4);
    EXPECT_EQ(decimal_value(" \t-12 "), -12);
    EXPECT_EQ(decimal_value(nullptr), 0);
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// A cut to a byte count falls between two characters; a text that fits keeps its bytes.
TEST(WholeCharacterCut, NeverLeavesALeadByteWithoutItsPartner) {
    struct Case {
        std::string text;
        std::size_t most;
        std::string kept;
    };
    const Case cases[] = {
        {"abcd", 3, "abc"},
        {"ab\x82\xa0", 3, "ab"},  // the character across the cut goes whole
        {"ab\x82\xa0", 4, "ab\x82\xa0"},
        {"\x82\xa0\x82\xa0x", 3, "\x82\xa0"},
        {"ab\x82", 3, "ab\x82"},    // a lone lead byte at the end is kept as it is
        {"ab\x82\xa0\n", 3, "ab"},  // the line end after it does not count
        {"\x82\xa0\x82\xa0\x82\xa0", 99, "\x82\xa0\x82\xa0"},  // the capacity cuts too
    };
    for (const Case& c : cases) {
        Text<6> t;
        t.assign_whole(c.text.c_str(), c.most);
        EXPECT_EQ(std::string(t.c_str()), c.kept) << c.text << " to " << c.most;
    }
    Text<6> whole;
    EXPECT_EQ(std::string(whole.assign_whole("abcd\x82\xa0").c_str()), "abcd");
}

}  // namespace
}  // namespace zorvik

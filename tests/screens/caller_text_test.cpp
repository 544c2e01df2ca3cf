// One caller's stored text as another caller's terminal gets it: the terminal strings, the
// C0 controls and every CSI sequence but those of stored art go, colours, cursor and erase
// sequences and Shift-JIS stay.
#include <gtest/gtest.h>

#include <string>

#include "screens/screens.hpp"

namespace zorvik {
namespace {

struct Case {
    const char* name;
    std::string stored;
    std::string sent;
};

const Case kCases[] = {
    {"PlainText", "Hello, world", "Hello, world"},
    {"OscTitleToBel", "a\x1b]0;owned\x07z", "az"},
    {"OscClipboardToStringEnd", "a\x1b]52;c;SGVsbG8=\x1b\\z", "az"},
    {"DcsRequest", "\x1bP+q544e\x1b\\z", "z"},
    {"SosPmApc",
     "1\x1bXsos\x1b\\2\x1b^pm\x07"
     "3\x1b_apc\x1b\\4",
     "1234"},
    {"StringOpenToTheLineEnd", "a\x1b]0;no end\r\nnext", "a\r\nnext"},
    {"StringEndedByAnotherSequence", "\x1b]0;t\x1b[31mred", "\x1b[31mred"},
    {"ColoursAndCursorStay", "\x1b[31mred\x1b[m \x1b[2;5H\x1b[K",
     "\x1b[31mred\x1b[m \x1b[2;5H\x1b[K"},
    // Stored art: colours, the cursor moved, placed, saved and restored, erase in line and
    // in display, with numbers for parameters.
    {"EveryArtSequenceStays",
     "\x1b[0;1;5;7;31;42m\x1b[38;5;196m\x1b[2A\x1b[B\x1b[3C\x1b[D\x1b[E\x1b[F\x1b[10G"
     "\x1b[5;10H\x1b[;H\x1b[2J\x1b[K\x1b[1;1f\x1b[s\x1b[u",
     "\x1b[0;1;5;7;31;42m\x1b[38;5;196m\x1b[2A\x1b[B\x1b[3C\x1b[D\x1b[E\x1b[F\x1b[10G"
     "\x1b[5;10H\x1b[;H\x1b[2J\x1b[K\x1b[1;1f\x1b[s\x1b[u"},
    // What makes the reader's terminal type an answer into the reader's input.
    {"ReportRequestsGo", "1\x1b[6n2\x1b[5n3\x1b[21t4\x1b[14t5\x1b[c6\x1b[0c7\x1b[>c8\x1b[=c9",
     "123456789"},
    {"PrivateParametersGo", "1\x1b[?1049h2\x1b[?25l3\x1b[>1m4\x1b[=3h5\x1b[<1m6\x1b[?6n7",
     "1234567"},
    // An intermediate byte makes another function of the same final byte (SP A scrolls).
    {"IntermediateBytesGo", "1\x1b[0 q2\x1b[!p3\x1b[1\"q4\x1b[1 A5\x1b[2 J6", "123456"},
    {"OtherFinalsGo",
     "1\x1b[2L2\x1b[3M3\x1b[4P4\x1b[4h5\x1b[4l6\x1b[1;24r7\x1b[5S8\x1b[2T9\x1b[3@a\x1b[3g"
     "b\x1b[5ic\x1b[3Xd\x1b[9be\x1b[2~f",
     "123456789abcdef"},
    {"ColonParametersGo", "1\x1b[38:2:255:0:0m2\x1b[4:3m3", "123"},
    // The longest sequence held is 32 bytes: one more and it goes whole.
    {"TheLongestSequenceStays", "\x1b[" + std::string(29, '1') + "m.",
     "\x1b[" + std::string(29, '1') + "m."},
    {"ALongerSequenceGoes", "\x1b[" + std::string(30, '1') + "m.", "."},
    {"ALongPrivateSequenceGoes", "\x1b[?" + std::string(60, '1') + "h.", "."},
    // Cut off by the text's end: nothing of it goes.
    {"ASequenceCutOffByTheEnd", "abc\x1b[31", "abc"},
    {"AnOpeningCutOffByTheEnd", "abc\x1b[", "abc"},
    {"APrivateSequenceCutOffByTheEnd", "abc\x1b[?104", "abc"},
    // Broken off by a byte no sequence holds: the sequence goes, the byte is text.
    {"BrokenOffByALineEnd", "a\x1b[31\r\nm", "a\r\nm"},
    {"BrokenOffByAControl", "a\x1b[6\x08n", "an"},
    {"BrokenOffByAnotherSequence", "\x1b[2\x1b[31mred", "\x1b[31mred"},
    // Shift-JIS: a lead byte inside a sequence breaks it off and keeps its trail byte
    // ("ハ" is 83h 6Eh, whose trail is the "n" of a report request); a sequence where a
    // trail byte should be goes as any other.
    {"BrokenOffByALeadByte", "\x1b[6\x83\x6e", "\x83\x6e"},
    {"BrokenOffByALeadByteInsideParameters", "\x1b[?1049\x81\x5bh", "\x81\x5bh"},
    {"ARequestAfterALeadByte", "\x83\x1b[6n\x83\x6e", "\x83\x83\x6e"},
    {"AColourAfterALeadByte", "\x83\x1b[31m\x83\x6e", "\x83\x1b[31m\x83\x6e"},
    {"TwoEscapes", "\x1b\x1b[m", "\x1b\x1b[m"},
    {"C0ControlsGo", "a\x01\x07\x08\x0b\x0c\x0e\x0f\x11\x13\x1a\x7fz", "a\x7fz"},
    {"TabAndLineEndsStay", "a\tb\r\nc", "a\tb\r\nc"},
    {"EscapeThenAControl", "a\x1b\x08z", "a\x1bz"},
    {"ALoneEscapeAtTheEnd", "abc\x1b", "abc\x1b"},
    // Shift-JIS: a trail byte that is "\" or "]" or "P" is a character's, never a sequence's.
    {"ShiftJisUntouched", "\x83\x5c\x83\x5d\x83\x50\x82\xa0", "\x83\x5c\x83\x5d\x83\x50\x82\xa0"},
    {"HighBytesUntouched",
     "\x9b"
     "31m\x9d\x90\xff",
     "\x9b"
     "31m\x9d\x90\xff"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CallerTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(CallerTextCases, AsAFieldAndAsAStreamAlike) {
    const Case& c = GetParam();
    EXPECT_EQ(std::string(caller_text(c.stored.c_str()).c_str()), c.sent);
    // The same bytes fed one at a time, as a stored body streams.
    CallerTextFilter filter;
    std::string streamed;
    char out[CallerTextFilter::kMostOut];
    for (char b : c.stored) streamed.append(out, filter.pass(static_cast<unsigned char>(b), out));
    streamed.append(out, filter.finish(out));
    EXPECT_EQ(streamed, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerTextCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list column of a caller's text: filtered first, then cut without a half character
// and without a part of a kept sequence (which would take the column's blanks and what
// follows as its own), then filled to its width.
TEST(CallerColumn, IsCutBetweenCharactersAndBetweenSequences) {
    const struct {
        const char* stored;
        std::size_t width;
        const char* shown;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab", 4, "ab  "},
        {"a\x82\xa0", 2, "a "},                 // a double-byte character left out
        {"\x1b[31mRED\x1b[m", 6, "\x1b[31mR"},  // a whole sequence stays
        {"\x1b[31mRED\x1b[m", 3, "   "},        // a cut one goes
        {"ab\x1b[31mcd", 5, "ab   "},
        {"ab\x1b[31mcd", 8, "ab\x1b[31mc"},
        {"a\x1b[6nbc", 3, "abc"},  // the filter first
        {"a\x1b"
         "cb",
         2, "a "},  // ESC and its byte, not apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.stored)) + " in " +
                     std::to_string(c.width));
        EXPECT_EQ(std::string(caller_column(c.stored, c.width).c_str()), c.shown);
    }
}

}  // namespace
}  // namespace zorvik

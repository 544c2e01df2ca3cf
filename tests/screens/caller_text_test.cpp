// One caller's stored text as another caller's terminal gets it: the terminal strings and
// the C0 controls go, colours and cursor sequences and Shift-JIS stay.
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
    char out[2];
    for (char b : c.stored) streamed.append(out, filter.pass(static_cast<unsigned char>(b), out));
    streamed.append(out, filter.finish(out));
    EXPECT_EQ(streamed, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerTextCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik

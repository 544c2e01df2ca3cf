// Golden transcript: what one caller's terminal sequences do on another's terminal. A
// caller posts a bulletin whose subject asks the reader's terminal for its cursor position
// and whose body switches it to the other screen, between colours and a cursor move; the
// next caller lists the board and reads the bulletin, and gets the colours and the cursor
// move without the request or the switch. See golden_transcript.hpp for the transcript
// form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include <string>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

const std::string kSubject = "\x1b[31m赤\x1b[m\x1b[6n試験";
const std::string kBody = "\x1b[?1049h\x1b[2;5H\x1b[33m黄色\x1b[m\x1b[21t";

TEST(GoldenCallerSequences, AReportRequestInASubjectNeverReachesAReadersTerminal) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"},
                     {.call = "JA2DEF", .name = "鈴木花子", .address = "名古屋市中区"}});
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "3")
        .type(1, "W")
        .compose(1, kSubject, {kBody, "."})
        .wait_for(1, ">>")
        .quit(1);
    v.connect(2, "JA2DEF").wait_for(2, "> ").type(2, "3").type(2, "F 1").type(2, "R 1");
    v.wait_for(2, ">>").quit(2);
    v.run_and_compare("caller_sequences");

    const std::string& reader = v.h.caller(2).received();
    for (const char* dropped : {"\x1b[6n", "\x1b[?1049h", "\x1b[21t"})
        EXPECT_EQ(reader.find(dropped), std::string::npos) << test::readable(dropped);
    EXPECT_NE(reader.find("\x1b[31m"), std::string::npos);
    EXPECT_NE(reader.find("\x1b[2;5H"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::golden

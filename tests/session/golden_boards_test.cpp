// Golden transcript: moving between boards, board prefixes, the three menu levels and the
// lines the interpreter turns away. See golden_transcript.hpp for the transcript form and
// for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenBoards, BoardLettersPrefixesMenuLevelsAndRefusedLines) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC",
                      .name = "山田太郎",
                      .address = "東京都千代田区",
                      .profile = "ＨＦとパケットを楽しんでいます。"}});
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ");
    for (const char* line : {
             "D",       // a board letter selects quietly
             "x",       // either case
             "BYE",     // a board letter followed by anything selects the board
             "U",       // the user board and its notice
             "M",       // the mail board and its notice
             "A",       // restricted board A
             "ATX",     // neither AT nor board A: nothing at all
             "C",       // board C
             "2",       // short menu from the next prompt on
             "S",       //
             "12",      // counts as 1
             "3",       // bare prompt
             "U R 1",   // prefix: profile 1 without the user-board notice
             "D R 1",   // prefix: board D has no bulletin 1
             "CK 5",    // CK outside M
             "M CK 5",  // the prefix makes CK valid
             "MR 0",    // MR needs a number
             "RX 5",    // RX with an argument: nothing
             "9",       // no command
             "",        // an empty line
             "SP JA1",  // SP with a call sign too short
             "B Q",     // Q behind a prefix is no command, yet the session ends
         })
        v.type(1, line);
    v.wait_gone(1).wait_standing_by();
    v.run_and_compare("boards");
}

}  // namespace
}  // namespace zorvik::golden

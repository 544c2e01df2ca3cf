// Golden transcript: the help command streams zorvik.hlp as it stands. See
// golden_transcript.hpp for the transcript form and for the command that regenerates the
// transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenHelp, HelpSendsTheHelpFileAndTheSessionGoesOn) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "3")
        .type(1, "h")
        .wait_for(1, ">>")
        .quit(1);
    v.run_and_compare("help");
}

}  // namespace
}  // namespace zorvik::golden

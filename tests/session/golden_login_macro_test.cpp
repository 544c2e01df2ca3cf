// Golden transcript: the login macro. AT stores a macro, the next log-in offers and runs
// it item by item (a Q among the items does not end the visit), AT with an empty answer
// clears it, and a caller without a macro is not asked. See golden_transcript.hpp for the
// transcript form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenLoginMacro, SetRunAndClearTheMacro) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"},
                     {.call = "JA2DEF",
                      .name = "佐藤花子",
                      .address = "名古屋市中区",
                      .entry_date = "25/03/25"}});
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "AT")
        .wait_for(1, "マクロ > ")
        .type(1, "U,FN,q,x,FA,Z")  // stored with its closing asterisk, so Z runs too
        .wait_for(1, "> ")
        .quit(1)
        .pass_seconds(200)
        .connect(1, "JA1ABC")
        .wait_for(1, "(Y/N) > ")
        .type(1, "")  // anything but N runs it
        .wait_for(1, "マクロの実行が終わりました")
        .type(1, "AT")
        .wait_for(1, "マクロ > ")
        .type(1, "")
        .wait_for(1, "> ")
        .quit(1)
        .pass_seconds(200)
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .quit(1);
    v.run_and_compare("login_macro");
}

}  // namespace
}  // namespace zorvik::golden

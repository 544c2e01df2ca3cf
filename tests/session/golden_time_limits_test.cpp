// Golden transcripts: the callers the station turns away (a call sign of no amateur
// station, a refused call sign, a caller back too soon) and the time limits of a visit
// (the hold time of a silent caller with its console warnings, the access time of a long
// visit, the hold time at the first question of a visit). See golden_transcript.hpp for
// the transcript form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenTimeLimits, RefusalsTheReaccessIntervalTheHoldTimeAndTheAccessTime) {
    GoldenVisit v;
    v.h.set_definition(93, "JR1BAD");
    // Last here 90 seconds before the station's clock starts.
    seed_users(v.h, {{.call = "JA1ABC",
                      .name = "山田太郎",
                      .address = "東京都千代田区",
                      .last_date = "25/04/01",
                      .last_time = "08:58:30"}});
    v.wait_standing_by()
        .connect(2, "W1AW")
        .wait_gone(2)
        .wait_standing_by()
        .connect(3, "JR1BAD")
        .wait_gone(3)
        .wait_standing_by()
        .connect(1, "JA1ABC")  // too soon
        .wait_gone(1)
        .wait_standing_by()
        .pass_seconds(200)
        .connect(1, "JA1ABC")  // says nothing for more than 300 seconds
        .wait_gone(1)
        .wait_standing_by()
        .pass_seconds(200)
        .connect(1, "JA1ABC")  // stays longer than 1800 seconds
        .wait_for(1, "> ")
        .type(1, "3");
    for (int i = 0; i < 8; ++i) v.pass_seconds(240).type(1, "D");
    v.wait_gone(1).wait_standing_by();
    v.run_and_compare("time_limits");
}

// The hold time at the first question of a visit: a new caller who never gives a name,
// and the sysop who never answers the last-access question. The station let each go at
// the question, so the closing summary follows at once: no opening notices, no mail count,
// no command prompt, no LOG.DAT line and no user record.
TEST(GoldenTimeLimits, TheHoldTimeAtTheFirstQuestionEndsTheVisitAtOnce) {
    GoldenVisit v;
    set_sysop_constants(v.h);
    v.wait_standing_by()
        .connect(1, "JA1NEW")
        .wait_for(1, "お名前をどうぞ")
        .wait_gone(1)
        .wait_standing_by()
        .connect(2, "JA1ZRV")
        .wait_for(2, "パス・ナンバ")
        .type_with(2, sysop_answer)
        .wait_for(2, "(YY/MM/DD HH:MM:SS)")
        .wait_gone(2)
        .wait_standing_by();
    v.run_and_compare("hold_time_at_first_question");
    EXPECT_EQ(v.h.file("BBS/LOG/LOG.DAT"), "");
    EXPECT_EQ(v.h.file("BBS/USER/USER.IDX"), "");
}

}  // namespace
}  // namespace zorvik::golden

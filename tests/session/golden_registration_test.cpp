// Golden transcripts of whole visits: a new caller registers, then comes back and is
// welcomed as the second visit, with the last access and one visit in the user list. See
// golden_transcript.hpp for the transcript form and for the command that regenerates the
// transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenRegistration, ANewCallerRegistersAndIsWelcomedBackOnTheNextVisit) {
    GoldenVisit v;
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "お名前をどうぞ")
        .type(1, "ab")  // too short: asked again
        .register_caller(1, "山田太郎", "東京都千代田区",
                         {"ＨＦとパケットを楽しんでいます。", ".5W でも QRV"})
        .wait_for(1, "> ")
        .quit(1)
        .pass_seconds(200)
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        // The second visit: the record holds the one before it.
        .type(1, "U")
        .wait_for(1, "> ")
        .type(1, "FC JA1ABC")
        .wait_for(1, "> ")
        .quit(1);
    v.run_and_compare("registration");
}

}  // namespace
}  // namespace zorvik::golden

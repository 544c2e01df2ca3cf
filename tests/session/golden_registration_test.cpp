// Golden transcripts of whole visits: a new caller registers, then comes back and is
// welcomed with the visit count and the last access. See golden_transcript.hpp for the
// transcript form and for the command that regenerates the transcripts.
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
        .type(1, "山田太郎")
        .wait_for(1, "ご住所を")
        .type(1, "東京都千代田区")
        .wait_for(1, "自己紹介をどうぞ")
        .type(1, "ＨＦとパケットを楽しんでいます。")
        .type(1, ".5W でも QRV")
        .type(1, ".")
        .wait_for(1, "> ")
        .quit(1)
        .pass_seconds(200)
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .quit(1);
    v.run();
    expect_golden("registration", v.transcript());
}

}  // namespace
}  // namespace zorvik::golden

// Golden transcript: the searches. FT finds bulletins of the current board by a part of
// their subject (letters in either case), FC finds a user by call sign in the user area;
// each is refused where it does not belong. See golden_transcript.hpp for the transcript
// form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenSearches, TitleAndCallSignSearches) {
    GoldenVisit v;
    seed_users(v.h,
               {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"},
                {.call = "JA2DEF", .name = "佐藤花子", .address = "名古屋市中区", .active = false},
                {.call = "JA2DEF", .name = "佐藤花子（再）", .address = "名古屋市東区"},
                {.call = "JA2DEF", .name = "二人目", .address = "名古屋市西区"}});
    seed_board(v.h, 'E',
               {{.date = "25/03/01",
                 .time = "10:00:00",
                 .from_call = "JA2DEF",
                 .subject = "abc アンテナの自作",
                 .body = "本文"},
                {.date = "25/03/02",
                 .time = "10:00:00",
                 .from_call = "JA2DEF",
                 .subject = "自作のABCとアンテナ",
                 .body = "本文"},
                {.date = "25/03/03",
                 .time = "10:00:00",
                 .from_call = "JA2DEF",
                 .subject = "消したABC",
                 .body = "本文",
                 .live = false},
                {.date = "25/03/04",
                 .time = "10:00:00",
                 .from_call = "JR3XY",
                 .subject = "電源の話",
                 .body = "本文",
                 .read_count = "   7"}});
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3");
    for (const char* line : {"E", "FT abc", "FT アンテナ", "FT 真空管", "FT", "FC JA2DEF", "U",
                             "FC ja2def-1", "FC JA2", "FC", "FT abc", "M FT abc"})
        v.type(1, line);
    v.quit(1);
    v.run_and_compare("searches");
}

}  // namespace
}  // namespace zorvik::golden

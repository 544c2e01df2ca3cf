// Golden transcript: bulletins. Posting (saved, cancelled, an empty body), reading one, a
// range and the new ones, the restricted board's refusals, and deleting with the owner
// check and the question. See golden_transcript.hpp for the transcript form and for the
// command that regenerates the transcripts.
#include <gtest/gtest.h>

#include <string>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenBulletins, PostReadRangeNewAndDelete) {
    GoldenVisit v;
    v.h.set_definition(29, "Y");  // every caller may delete their own
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    // The caller was last here on 25/03/20 at 20:00:00.
    seed_board(v.h, 'X',
               {{.date = "25/03/01",
                 .time = "08:15:00",
                 .from_call = "JA2DEF",
                 .subject = "はじめての書込み",
                 .body = "よろしくお願いします。"},
                {.date = "25/03/10",
                 .time = "21:40:10",
                 .from_call = "JA2DEF",
                 .subject = "試験",
                 .body = "一行目\n二行目",
                 .read_count = "  12"},
                {.date = "25/03/12",
                 .time = "07:00:00",
                 .from_call = "JA2DEF",
                 .subject = "消した書込み",
                 .body = "消しました。",
                 .live = false},
                {.date = "25/03/25",
                 .time = "12:00:00",
                 .from_call = "JA2DEF",
                 .subject = "新しい書込み",
                 .body = "前回より後の書込みです。"}});
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3").type(1, "X");
    // A subject of 60 characters keeps its first 40; ". " is text; a long line.
    v.type(1, "W")
        .compose(1, "123456789012345678901234567890123456789012345678901234567890",
                 {"本文の一行目", ". ", std::string(90, 'A'), "."})
        .wait_for(1, ">>");
    v.type(1, "W").compose(1, "取り消す書込み", {"書きかけ", ".."}).wait_for(1, ">>");
    v.type(1, "W").compose(1, "空の本文", {"."}).wait_for(1, ">>");
    for (const char* line : {"R 2", "R 2", "R 3", "R 9", "R 0", "R 1,100", "R 3,", "RN", "P R 1,2",
                             "P RN", "X", "K 1", "K 0"})
        v.type(1, line);
    v.type(1, "K 5")
        .wait_for(1, "(Y/N) > ")
        .type(1, "x")  // neither Y nor N: asked again
        .wait_for(1, "(Y/N) > ")
        .type(1, "y")
        .wait_for(1, ">>")
        .type(1, "K 5")
        .type(1, "FA")
        .quit(1);
    v.run_and_compare("bulletins");
}

}  // namespace
}  // namespace zorvik::golden

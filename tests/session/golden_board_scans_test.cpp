// Golden transcript: the all-board commands. FX lists what is new on every board, the
// restricted ones included; RX reads what is new on the main boards only (never O, X or
// the restricted boards) and leaves the caller on board B. See golden_transcript.hpp for
// the transcript form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

SeedPost post(const char* date, const char* time, const char* subject) {
    return {.date = date,
            .time = time,
            .from_call = "JA2DEF",
            .subject = subject,
            .body = std::string(subject) + "の本文です。"};
}

TEST(GoldenBoardScans, FxListsEveryBoardRxReadsTheMainBoards) {
    GoldenVisit v;
    // The caller was last here on 25/03/20 at 20:00:00.
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    seed_board(
        v.h, 'B',
        {post("25/03/19", "10:00:00", "古い一般"), post("25/03/20", "20:00:01", "新しい一般")});
    seed_board(v.h, 'O', {post("25/03/21", "09:00:00", "雑談の新着")});
    seed_board(
        v.h, 'D',
        {post("25/03/22", "09:00:00", "デジタルの新着"), post("25/03/23", "09:00:00", "もう一つ")});
    seed_board(v.h, 'Y', {post("25/03/01", "09:00:00", "古い売買")});
    seed_board(v.h, 'A', {post("25/03/30", "09:00:00", "シスオペより")});
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "3")
        .type(1, "Y")
        .type(1, "FX")
        .type(1, "Y")
        .type(1, "RX")
        .type(1, "FX 1")
        .quit(1);
    v.run_and_compare("board_scans");
}

}  // namespace
}  // namespace zorvik::golden

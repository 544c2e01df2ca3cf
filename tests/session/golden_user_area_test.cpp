// Golden transcript: the user area U. Reading profiles one by one, as a range and the new
// ones, the user lists, changing one's own entry, deleting entries, and a deleted caller
// who registers again into the same record. See golden_transcript.hpp for the transcript
// form and for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenUserArea, ProfilesListsOwnEntryDeletionAndRegisteringAgain) {
    GoldenVisit v;
    v.h.set_definition(29, "Y");  // every caller may delete (their own)
    // The caller was last here on 25/03/20 at 20:00:00.
    seed_users(v.h, {{.call = "JA1ABC",
                      .name = "山田太郎",
                      .address = "東京都千代田区",
                      .profile = "ＨＦとパケットを楽しんでいます。",
                      .access_count = "5",
                      .macro_flag = "Y",
                      .macro_text = "FN*"},
                     {.call = "JA2DEF",
                      .name = "佐藤花子",
                      .address = "名古屋市中区",
                      .profile = "衛星通信が好きです。\nよろしく。",
                      .entry_date = "25/02/11"},
                     {.call = "JA3GHI",
                      .name = "鈴木一郎",
                      .address = "大阪市北区",
                      .profile = "退会しました。",
                      .active = false},
                     {.call = "JH1NEW",
                      .name = "新人の局",
                      .address = "さいたま市浦和区",
                      .profile = "前回のアクセスと同じ日に登録。",
                      .entry_date = "25/03/20"},
                     {.call = "JA4JKL",
                      .name = "高橋次郎あいうえおかきくけこ",
                      .address = "広島市中区基町一丁目二番三号の長い住所ビル四階",
                      .entry_date = "25/03/25"}});
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "(Y/N) > ")
        .type(1, "N")  // not the macro this time
        .wait_for(1, "> ");
    for (const char* line :
         {"U", "3", "R 2", "R 3", "R 9", "R 5", "R 1,5", "RN", "FA", "F 2", "F 2,4", "FN", "K 2"})
        v.type(1, line);
    v.type(1, "K 1")
        .wait_for(1, "(Y/N) > ")
        .type(1, "N")
        .type(1, "W")  // four bytes and the line end make a name long enough when changing
        .register_caller(1, "山田", "東京都港区", {"引っ越しました。"})
        .type(1, "K 1")
        .wait_for(1, "(Y/N) > ")
        .type(1, "Y")
        .quit(1)
        .pass_seconds(200)
        .connect(1, "JA1ABC")  // deleted: registers again into record 1
        .register_caller(1, "山田太郎", "東京都千代田区", {"また登録しました。"})
        .wait_for(1, "> ")
        .quit(1);
    v.run_and_compare("user_area");
}

}  // namespace
}  // namespace zorvik::golden

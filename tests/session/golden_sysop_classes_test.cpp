// Golden transcript: the standings a caller can have. The sysop's relay station with its
// SSID (no pass number), the sysop with the time-based pass number (right and wrong), a
// privileged call sign (no re-access interval, stays on after a restricted board), a pass
// call sign with its pass number (right and wrong) and an ordinary caller logged off
// after reading a restricted board. See golden_transcript.hpp for the transcript form and
// for the command that regenerates the transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenSysopClasses, EachStandingIsAskedGreetedAndLoggedAsItsClassIs) {
    GoldenVisit v;
    v.h.set_definition(3, "JA1ZRV-1");
    v.h.set_definition(4, "JR1PRV");
    v.h.set_definition(7, "JE1PAS");
    v.h.set_definition(9, "7391");
    set_sysop_constants(v.h);
    seed_users(v.h, {{.call = "JR1PRV", .name = "特別会員", .address = "横浜市中区"},
                     {.call = "JE1PAS", .name = "合言葉の局", .address = "千葉市中央区"},
                     {.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    seed_board(v.h, 'P',
               {{.date = "25/03/10",
                 .time = "10:00:00",
                 .from_call = "JA1ZRV",
                 .subject = "会員の皆さんへ",
                 .body = "例会は第一日曜です。"}});
    v.wait_standing_by();

    // The relay station: last access typed in, bare prompt; W is refused, " w " posts.
    v.connect(1, "JA1ZRV-1")
        .wait_for(1, "(YY/MM/DD HH:MM:SS)")
        .type(1, "25/03/31 12:00:00")
        .wait_for(1, ">>")
        .type(1, "W")
        .wait_for(1, ">>")
        .type(1, " w ")
        .compose(1, "中継局から", {"試験の書込みです。", "."})
        .wait_for(1, ">>")
        .type(1, "K 1")  // not the sysop: deleting is the sysop's
        .quit(1);

    // The sysop: the pass number, an empty last-access answer, and a delete.
    v.connect(1, "JA1ZRV")
        .wait_for(1, "パス・ナンバ")
        .type_with(1, sysop_answer)
        .wait_for(1, "(YY/MM/DD HH:MM:SS)")
        .type(1, "")
        .wait_for(1, ">>")
        .type(1, "K 1")
        .wait_for(1, "(Y/N)")
        .type(1, "Y")
        .wait_for(1, ">>")
        .quit(1);

    // The sysop's call sign with a wrong pass number.
    v.connect(1, "JA1ZRV").wait_for(1, "パス・ナンバ").type(1, "0").wait_gone(1).wait_standing_by();

    // The privileged station reads the restricted board and stays; it may come back at once.
    v.connect(2, "JR1PRV")
        .wait_for(2, " > ")
        .type(2, "P R 1")
        .wait_for(2, " > ")
        .quit(2)
        .connect(2, "JR1PRV")
        .wait_for(2, " > ")
        .quit(2);

    // The pass call sign: a wrong pass number drops the link, the right one lets it in.
    v.connect(3, "JE1PAS")
        .wait_for(3, "パス・ナンバ")
        .type(3, "1234")
        .wait_gone(3)
        .wait_standing_by()
        .pass_seconds(200)
        .connect(3, "JE1PAS")
        .wait_for(3, "パス・ナンバ")
        .type(3, "7391")
        .wait_for(3, "> ")
        .quit(3);

    // An ordinary caller who reads the restricted board is logged off.
    v.connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "P R 1")
        .wait_for(1, "リターンを押すと")
        .type(1, "")
        .wait_gone(1)
        .wait_standing_by();
    v.run_and_compare("sysop_classes");
}

}  // namespace
}  // namespace zorvik::golden

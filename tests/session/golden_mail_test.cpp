// Golden transcript: mail with read receipts. One caller sends mail with SP and with W on
// M (a short addressee asked again, a confirmation answered wrongly, refused and
// cancelled mails), the addressee is told of it at log-in, lists and reads it (the
// sender's log gets the moment of each reading) and deletes it. See
// golden_transcript.hpp for the transcript form and for the command that regenerates the
// transcripts.
#include <gtest/gtest.h>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

TEST(GoldenMail, SendListReadWithReceiptsAndDelete) {
    GoldenVisit v;
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"},
                     {.call = "JA2DEF", .name = "佐藤花子", .address = "名古屋市中区"}});
    v.wait_standing_by().connect(1, "JA1ABC").wait_for(1, "> ").type(1, "3");
    // SP with the addressee; a confirmation answered with neither Y nor N is asked again.
    v.type(1, "SP JA2DEF")
        .compose(1, "例会のお知らせ", {"次の例会は四月六日です。", "よろしく。", "."})
        .wait_for(1, "(Y/N) > ")
        .type(1, "x")
        .wait_for(1, "(Y/N) > ")
        .type(1, "y")
        .wait_for(1, ">>");
    // W on M asks for the addressee; this one is refused at the confirmation.
    v.type(1, "M W")
        .wait_for(1, "宛先の局名")
        .type(1, "JA2")
        .wait_for(1, "宛先の局名")
        .type(1, "JA2DEF")
        .compose(1, "やめた郵便", {"送りません。", "."})
        .wait_for(1, "(Y/N) > ")
        .type(1, "n")
        .wait_for(1, ">>");
    // Cancelled in the body.
    v.type(1, "W")
        .wait_for(1, "宛先の局名")
        .type(1, "JA2DEF")
        .compose(1, "取り消す郵便", {".."})
        .wait_for(1, ">>");
    // A five-letter addressee nobody registered.
    v.type(1, "SP JA9ZZ")
        .compose(1, "はじめまして", {"届きますか。", "."})
        .wait_for(1, "(Y/N) > ")
        .type(1, "Y")
        .wait_for(1, ">>")
        .quit(1);
    // The addressee.
    v.connect(2, "JA2DEF").wait_for(2, "> ").type(2, "3");
    for (const char* line : {"M", "FA", "FN", "RN", "R 1", "R 2", "R 1,5", "F 3", "F 1,1"})
        v.type(2, line);
    v.type(2, "K 1")
        .wait_for(2, "(Y/N) > ")
        .type(2, "Y")
        .wait_for(2, ">>")
        .type(2, "R 1")
        .type(2, "RN")
        .type(2, "FA")
        .quit(2);
    v.run_and_compare("mail");
}

}  // namespace
}  // namespace zorvik::golden

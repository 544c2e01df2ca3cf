// Golden transcript: the message listings of a board. The full list in pages of 20 with
// the page prompt (continued, and stopped with ".."), the last n, a range and the new
// ones. See golden_transcript.hpp for the transcript form and for the command that
// regenerates the transcripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session/golden_transcript.hpp"

namespace zorvik::golden {
namespace {

// 25 bulletins on board T, one a day from 25/03/01; 7 and 19 are deleted, 12 is large.
std::vector<SeedPost> technical_board() {
    std::vector<SeedPost> posts;
    for (int n = 1; n <= 25; ++n) {
        char date[16], subject[48];
        std::snprintf(date, sizeof date, "25/03/%02d", n);
        std::snprintf(subject, sizeof subject, "技術資料 その%d", n);
        SeedPost p{.date = date,
                   .time = "19:30:00",
                   .from_call = n % 3 ? "JA2DEF" : "JR3XY",
                   .subject = subject,
                   .body = "資料の本文です。"};
        if (n == 12) p.body = std::string(12000, 'x');
        p.live = n != 7 && n != 19;
        posts.push_back(p);
    }
    return posts;
}

TEST(GoldenListings, FullListPagesLastRangeAndNew) {
    GoldenVisit v;
    // The caller was last here on 25/03/20 at 20:00:00: 21 to 25 are new.
    seed_users(v.h, {{.call = "JA1ABC", .name = "山田太郎", .address = "東京都千代田区"}});
    seed_board(v.h, 'T', technical_board());
    v.wait_standing_by()
        .connect(1, "JA1ABC")
        .wait_for(1, "> ")
        .type(1, "3")
        .type(1, "T")
        .type(1, "FA")
        .wait_for(1, "――")
        .type(1, "")  // next page
        .wait_for(1, ">>")
        .type(1, "FA")
        .wait_for(1, "――")
        .type(1, "..")  // stop
        .wait_for(1, ">>");
    for (const char* line : {"F 3", "F 30", "F 10,14", "F 0", "FN", "FN 2"}) v.type(1, line);
    v.quit(1);
    v.run_and_compare("listings");
}

}  // namespace
}  // namespace zorvik::golden

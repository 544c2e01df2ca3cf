// The sysop's actions on the whole station, on the virtual clock: a deletion between two
// commands of a caller who lists the board, the expiry of old bulletins with the
// restricted boards' rule, the refusals, and the daily expiry by the boards' lifetimes.
#include "actions/actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "actions/seeded_records.hpp"
#include "support/station_harness.hpp"

namespace zorvik::actions_test {
namespace {

using nlohmann::json;
using test::bulletin;
using test::known_user;
using test::mail;
using test::StationHarness;

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// The virtual clock stands at 2025-04-01: bulletins 1 and 3 are older than 30 days.
class ActionsTest : public ::testing::Test {
  protected:
    ActionsTest() {
        h.tp.files.write_file("BBS/BOARD/B/B.IDX", bulletin(1, "24/01/05", "old news") +
                                                       bulletin(2, "25/03/30", "fresh news") +
                                                       bulletin(3, "24/12/01", "older news"));
        for (int n = 1; n <= 3; ++n)
            h.tp.files.write_file("BBS/BOARD/B/TEXT/B" + std::to_string(n), "body\r\n");
        h.tp.files.write_file("BBS/BOARD/P/P.IDX", bulletin(1, "24/01/05", "sysop only"));
        h.tp.files.write_file("BBS/BOARD/P/TEXT/P1", "body\r\n");
        h.tp.files.write_file("BBS/USER/USER.IDX", known_user());
        h.tp.files.write_file("BBS/USER/PROFIL/JA1ABC.PFL", "Hello\r\n");
        h.tp.files.write_file("BBS/MAIL/INDEX/JA1ABC.IDX", mail(1, "for you"));
        h.tp.files.write_file("BBS/MAIL/TEXT/JA1ABC1", "mail\r\n");
    }

    // A step that asks for request once the station takes it; the answer lands in answer.
    StationHarness::Step ask(const std::string& request, json& answer) {
        return [request, &answer] {
            std::string reply;
            if (!answer_control_request(request, reply)) return false;
            answer = json::parse(reply);
            return true;
        };
    }

    std::string status_of(const std::string& index, int n) const {
        return h.file(index).substr(static_cast<std::size_t>(n - 1) * 256, 1);
    }

    StationHarness h;
};

TEST_F(ActionsTest, ABulletinDeletedBetweenTwoListingsIsGoneFromTheNextAndKeptAsDeleted) {
    json answer;
    std::size_t before_delete = 0;
    h.wait_standing_by()
        .connect(1, "JA1ABC")
        .type(1, "FA")
        .wait_for(1, "older news")
        .then([&] {
            before_delete = h.caller(1).received().size();
            return true;
        })
        .then(ask("delete B 3", answer))
        .type(1, "FA")
        .wait_for(1, "fresh news")
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by();
    test::RunEnded end = h.run();
    ASSERT_TRUE(end.exited) << end.program;
    EXPECT_EQ(answer["result"], "done") << answer.dump();
    const std::string first = h.caller(1).received().substr(0, before_delete);
    const std::string second = h.caller(1).received().substr(before_delete);
    EXPECT_TRUE(has(first, "older news"));
    EXPECT_FALSE(has(second, "older news"));
    EXPECT_TRUE(has(second, "old news"));
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 3), "0");
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 1), "1");
    EXPECT_EQ(h.file("BBS/BOARD/B/TEXT/B3.DLT"), "body\r\n");
    EXPECT_FALSE(h.tp.files.has_file("BBS/BOARD/B/TEXT/B3"));
}

// While the caller enters a bulletin its text file is open: the action waits, the caller
// goes on, and once the post is stored the action runs.
TEST_F(ActionsTest, AnActionAskedInTheMiddleOfAPostWaitsForItWithoutHoldingTheCaller) {
    json answer;
    bool taken_at_once = true;
    h.wait_standing_by()
        .connect(1, "JA1ABC")
        .type(1, "W")
        .type(1, "a new post")
        .wait_for(1, "本文をどうぞ")
        .then([&] {
            std::string reply;
            taken_at_once = answer_control_request("delete B 1", reply);
            return true;
        })
        .type(1, "first line")
        .type(1, "second line")
        .type(1, ".")
        .then(ask("delete B 1", answer))
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by();
    ASSERT_TRUE(h.run().exited);
    EXPECT_FALSE(taken_at_once);
    EXPECT_EQ(answer["result"], "done") << answer.dump();
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 1), "0");
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 4), "1");
    EXPECT_EQ(h.file("BBS/BOARD/B/TEXT/B4"), "first line\r\nsecond line\r\n");
}

TEST_F(ActionsTest, StatusNamesTheCallerOnTheAirAndTheListingHasTheFields) {
    json standing, serving, listing;
    h.wait_standing_by()
        .then(ask("status", standing))
        .connect(1, "JA1ABC")
        .type(1, "B")
        .wait_for(1, ">")
        .then(ask("status", serving))
        .then(ask("list B 2,3", listing))
        .type(1, "Q")
        .wait_gone(1)
        .wait_standing_by();
    ASSERT_TRUE(h.run().exited);
    EXPECT_EQ(standing["lines"][0], "standing by");
    EXPECT_EQ(serving["items"][0]["call"], "JA1ABC") << serving.dump();
    EXPECT_EQ(serving["items"][0]["port"], "1");
    EXPECT_TRUE(has(serving["lines"][0].get<std::string>(), "caller JA1ABC on port 1"));
    ASSERT_EQ(listing["count"], 2) << listing.dump();
    EXPECT_EQ(listing["items"][0]["number"], "0002");
    EXPECT_EQ(listing["items"][0]["date"], "25/03/30");
    EXPECT_EQ(listing["items"][1]["subject"], "older news");
}

TEST_F(ActionsTest, ExpireTakesTheOldBulletinsAndTheRestrictedBoardsOnlyWhenNamed) {
    json all, restricted;
    h.wait_standing_by().then(ask("expire 30", all)).then(ask("expire P 30", restricted));
    ASSERT_TRUE(h.run().exited);
    EXPECT_EQ(all["count"], 2) << all.dump();
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 1), "0");
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 2), "1");
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 3), "0");
    EXPECT_TRUE(h.tp.files.has_file("BBS/BOARD/B/TEXT/B1.DLT"));
    EXPECT_TRUE(h.tp.files.has_file("BBS/BOARD/B/TEXT/B2"));
    EXPECT_EQ(restricted["count"], 1) << restricted.dump();
    EXPECT_EQ(status_of("BBS/BOARD/P/P.IDX", 1), "0");
}

TEST_F(ActionsTest, MailAndRegistrationsGoAsTheirOwnDeletesTakeThem) {
    json mail_answer, user_answer;
    h.wait_standing_by()
        .then(ask("mail-delete ja1abc 1", mail_answer))
        .then(ask("user-delete JA1ABC", user_answer));
    ASSERT_TRUE(h.run().exited);
    EXPECT_EQ(mail_answer["result"], "done") << mail_answer.dump();
    EXPECT_EQ(status_of("BBS/MAIL/INDEX/JA1ABC.IDX", 1), "0");
    EXPECT_EQ(h.file("BBS/MAIL/TEXT/JA1ABC1.DLT"), "mail\r\n");
    EXPECT_EQ(user_answer["result"], "done") << user_answer.dump();
    EXPECT_EQ(status_of("BBS/USER/USER.IDX", 1), "0");
    EXPECT_EQ(h.file("BBS/USER/PROFIL/JA1ABC.DLT"), "Hello\r\n");
}

TEST_F(ActionsTest, WhatNamesNothingIsRefusedWithItsReason) {
    const struct {
        const char* request;
        const char* result;
        const char* reason;
    } cases[] = {
        {"delete B 9", "refused", "no such bulletin"},
        {"delete Q 1", "refused", "no such board"},
        {"delete B 1", "done", ""},
        {"delete B 1", "refused", "the bulletin is deleted already"},
        {"mail-delete JA9XX 1", "refused", "no such mailbox"},
        {"mail-delete JA1ABC 2", "refused", "no such mail"},
        {"user-delete JA9XX", "refused", "no such registration"},
        {"delete B", "usage", "not a request of the station"},
        {"frobnicate", "usage", "not a request of the station"},
    };
    json answers[std::size(cases)];
    h.wait_standing_by();
    for (std::size_t i = 0; i < std::size(cases); ++i) h.then(ask(cases[i].request, answers[i]));
    ASSERT_TRUE(h.run().exited);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i]["result"], cases[i].result) << cases[i].request;
        EXPECT_EQ(answers[i]["reason"], cases[i].reason) << cases[i].request;
    }
}

TEST_F(ActionsTest, TheLifetimesExpireOnceADayWhileStandingByAndNotWithoutTheirFile) {
    h.tp.files.write_file("zorvik.exp", "; the sysop's lifetimes\r\nB 30\r\n");
    bool first_day_done = false;
    h.wait_standing_by()
        .then([&] {
            first_day_done = status_of("BBS/BOARD/B/B.IDX", 2) == "1";
            h.tp.clock.set(2025, 5, 15, 9, 0, 0);
            return true;
        })
        .then([&] { return status_of("BBS/BOARD/B/B.IDX", 2) == "0"; });
    ASSERT_TRUE(h.run(3 * 86400).exited);
    EXPECT_TRUE(first_day_done);
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 1), "0");
    EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", 3), "0");
    EXPECT_TRUE(has(h.tp.console.transcript, "board B: 2 bulletins older than 30 days expired"));
}

// The sample station's file names every board, commented out (and the other tests run
// with it: their old bulletins stay).
TEST_F(ActionsTest, NothingExpiresByTheSampleFileNorWithoutAFile) {
    const std::string sample = h.file("zorvik.exp");
    for (const char* line : {"; B 90\r\n", "; X 90\r\n", "; P 365\r\n", "; A 365\r\n"})
        EXPECT_TRUE(has(sample, line)) << line;
    std::filesystem::remove(h.tp.files.root() + "/zorvik.exp");
    h.wait_standing_by().then([&] {
        h.tp.clock.set(2026, 5, 15, 9, 0, 0);
        return true;
    });
    ASSERT_TRUE(h.run().exited);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(status_of("BBS/BOARD/B/B.IDX", n), "1");
}

}  // namespace
}  // namespace zorvik::actions_test

// The web console's site without a server: the log-in and its delays, sessions, the key
// token, the live screen's long poll, the file views over a test station (paged, read-only,
// nothing named from the request) and the escaping of callers' texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "support/station_fixture.hpp"
#include "support/test_platform.hpp"
#include "web/web.hpp"

namespace zorvik::test {
namespace {

using nlohmann::json;
using web::Request;
using web::Response;

class SiteTest : public ::testing::Test {
  protected:
    SiteTest() {
        station_settings.def[36] = "BBS\\B";
        station_settings.def[56] = "B";
        station_settings.def[76] = "B";
        station_settings.def[11] = "General";
        station_settings.def[49] = "USERS";
        station_settings.def[54] = "LOGS";
        station_settings.def[55] = "MAIL";
        platform.files.make_dir("BBS/B/TEXT");
        options.console = &watched;
        options.password_hash = hash;
        options.now_ms = [this] { return now; };
        options.calendar_ms = [this] { return kCalendarAtStart + now; };
        options.station_files_busy = [this] { return platform.files.open_files() > 0 || busy; };
        restart();
    }
    // The checks run at once without run_aside; with it they run when the test says.
    void make_site(std::function<bool(std::function<void()>)> run_aside) {
        options.run_aside = std::move(run_aside);
        restart();
    }
    // The station runs again: a new site from the same options, as a restarted station
    // builds it.
    void restart() {
        site.reset();
        site = std::make_unique<web::Site>(options);
    }
    Response get(const std::string& path, std::map<std::string, std::string> query = {}) {
        Request r{"GET", path, std::move(query), {}, cookie, "", ++id, now};
        return site->handle(r);
    }
    Response post(const std::string& path, std::map<std::string, std::string> form,
                  const std::string& token) {
        Request r{"POST", path, {}, std::move(form), cookie, token, ++id, now};
        return site->handle(r);
    }
    // Asks again, as the server does, until answered (the clock moves to each wake time).
    Response until_answered(Request r) {
        for (int i = 0; i < 100; ++i) {
            Response answer = site->handle(r);
            if (answer.wait_until_ms < 0) return answer;
            now = std::max(now, answer.wait_until_ms);
        }
        ADD_FAILURE() << "never answered";
        return {};
    }
    Response log_in(const std::string& password) {
        return until_answered(
            Request{"POST", "/login", {}, {{"password", password}}, "", "", ++id, now});
    }
    static Request log_in_request(const std::string& client, const std::string& password,
                                  std::uint64_t id, std::int64_t now) {
        Request r{"POST", "/login", {}, {{"password", password}}, "", "", id, now};
        r.client = client;
        return r;
    }
    Response log_in_from(const std::string& client, const std::string& password) {
        return until_answered(log_in_request(client, password, ++id, now));
    }
    std::string logged_in() {
        Response r = log_in("sesame-sesame");
        std::string set = r.headers["Set-Cookie"];
        cookie = set.substr(15, set.find(';') - 15);
        return json::parse(r.body)["csrf"];
    }
    static json body(const Response& r) { return json::parse(r.body); }

    static inline const std::string hash = web::hash_password("sesame-sesame");
    static constexpr std::int64_t kCalendarAtStart = 1'798'761'600'000;  // 2027-01-01
    TestPlatform platform;
    web::SiteOptions options;
    platform::WatchedConsole watched{nullptr};
    std::unique_ptr<web::Site> site;
    std::string cookie;
    std::uint64_t id = 0;
    std::int64_t now = 1000;
    bool busy = false;
};

TEST_F(SiteTest, EveryViewWantsASessionAndEveryAnswerCarriesThePolicy) {
    for (const char* path : {"/api/live", "/api/boards", "/api/users", "/api/log", "/api/errors"}) {
        Response r = get(path);
        EXPECT_EQ(r.status, 401) << path;
        EXPECT_EQ(
            r.headers["Content-Security-Policy"].find("script-src 'self'") != std::string::npos,
            true);
    }
    Response page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);  // no inline script
    // The session query is answered without a log-in too, so the page can find out whether to ask
    // for a password.
    EXPECT_EQ(body(get("/api/session"))["logged_in"], false);
}

TEST_F(SiteTest, ALogInSetsAStrictHttpOnlyCookieAndFailuresAreAnsweredLaterEachTime) {
    Response wrong = log_in("guess");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(wrong.headers.find("Set-Cookie") == wrong.headers.end());
    // The next attempt waits a second, the one after two: delayed answers, no refusals.
    std::int64_t before = now;
    Request again{"POST", "/login", {}, {{"password", "guess"}}, "", "", ++id, now};
    // The same request object is handed in again below, so its id and time of asking stay the same
    // while the clock moves on.
    Response waiting = site->handle(again);
    EXPECT_EQ(waiting.wait_until_ms, before + 1000);
    EXPECT_EQ(until_answered(again).status, 403);
    before = now;
    Request third{"POST", "/login", {}, {{"password", "sesame-sesame"}}, "", "", ++id, now};
    // The right password has to wait as well: after two failures the delay is 2000 ms, whatever is
    // sent.
    EXPECT_EQ(site->handle(third).wait_until_ms, before + 2000);
    Response right = until_answered(third);
    EXPECT_EQ(right.status, 200);
    const std::string& set = right.headers["Set-Cookie"];
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    // A success forgets the failures.
    EXPECT_LT(site->handle(Request{"POST", "/login", {}, {{"password", "x"}}, "", "", ++id, now})
                  .wait_until_ms,
              0);
}

TEST_F(SiteTest, AGuessersDelayIsItsOwnAndTheSysopElsewhereGetsInAtOnce) {
    const std::string guesser = "192.0.2.7", sysop = "192.0.2.8";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(log_in_from(guesser, "guess").status, 403);
    // Eight failures: the guesser's next attempt waits the longest delay, half a minute.
    EXPECT_EQ(site->handle(log_in_request(guesser, "guess", ++id, now)).wait_until_ms, now + 30000);
    Response right = site->handle(log_in_request(sysop, "sesame-sesame", ++id, now));
    EXPECT_EQ(right.wait_until_ms, -1);
    EXPECT_EQ(right.status, 200);
    // The sysop's success forgets nothing of the guesser's.
    EXPECT_EQ(site->handle(log_in_request(guesser, "sesame-sesame", ++id, now)).wait_until_ms,
              now + 30000);
}

TEST_F(SiteTest, TheFailuresOfSixtyFourAddressesAreKeptAndTheOldestGoesFirst) {
    EXPECT_EQ(log_in_from("10.1.0.0", "guess").status, 403);
    now += 1;
    for (int n = 1; n < 64; ++n)
        EXPECT_EQ(log_in_from("10.1.0." + std::to_string(n), "guess").status, 403);
    EXPECT_EQ(site->handle(log_in_request("10.1.0.0", "guess", ++id, now)).wait_until_ms,
              now - 1 + 1000);
    // A sixty-fifth address pushes out the oldest failure.
    EXPECT_EQ(log_in_from("10.1.1.0", "guess").status, 403);
    EXPECT_EQ(site->handle(log_in_request("10.1.1.0", "guess", ++id, now)).wait_until_ms,
              now + 1000);
    EXPECT_EQ(site->handle(log_in_request("10.1.0.0", "guess", ++id, now)).wait_until_ms, -1);
}

// Checks that run only when the test says, as on the server's worker.
class HeldChecksTest : public SiteTest {
  protected:
    HeldChecksTest() {
        make_site([this](std::function<void()> work) {
            if (refuse) return false;
            held.push_back(std::move(work));
            return true;
        });
    }
    void finish_held() {
        for (auto& work : held) work();
        held.clear();
    }
    // A failure of the client's, its delay waited out.
    void fail_once(const std::string& client) {
        Request r = log_in_request(client, "guess", ++id, now);
        ASSERT_GE(site->handle(r).wait_until_ms, 0);
        finish_held();
        ASSERT_EQ(site->handle(r).status, 403);
    }
    std::vector<std::function<void()>> held;
    bool refuse = false;
};

TEST_F(HeldChecksTest, ChecksAtOnceLeaveOneForAClientWithoutFailuresAndEachClientWaitsItsTurn) {
    for (const char* client : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) fail_once(client);
    now += 1000;
    Request first = log_in_request("10.0.0.1", "guess", ++id, now);
    EXPECT_GE(site->handle(first).wait_until_ms, 0);
    for (const char* client : {"10.0.0.2", "10.0.0.3"})
        EXPECT_GE(site->handle(log_in_request(client, "guess", ++id, now)).wait_until_ms, 0);
    ASSERT_EQ(held.size(), 3u);
    // Three checks of clients that failed before: the fourth is kept for one that did not.
    EXPECT_EQ(site->handle(log_in_request("10.0.0.4", "guess", ++id, now)).status, 429);
    Request sysop = log_in_request("10.0.0.9", "sesame-sesame", ++id, now);
    EXPECT_GE(site->handle(sysop).wait_until_ms, 0);
    EXPECT_EQ(site->handle(log_in_request("10.0.0.8", "x", ++id, now)).status, 429);
    // A client's second attempt waits for its first, starting nothing meanwhile.
    Request second = log_in_request("10.0.0.1", "guess", ++id, now);
    EXPECT_GE(site->handle(second).wait_until_ms, 0);
    EXPECT_EQ(held.size(), 4u);
    finish_held();
    EXPECT_EQ(site->handle(sysop).status, 200);
    EXPECT_EQ(site->handle(first).status, 403);
    // Its delay now runs from the first's failure.
    EXPECT_EQ(site->handle(second).wait_until_ms, now + 2000);
}

TEST_F(HeldChecksTest, ACheckThatCannotStartIsAnsweredAtOnceAndHoldsNoPlace) {
    refuse = true;
    for (int i = 0; i < 6; ++i) {
        Response r = site->handle(log_in_request("10.0.0.1", "sesame-sesame", ++id, now));
        EXPECT_EQ(r.wait_until_ms, -1);
        EXPECT_EQ(r.status, 503);
    }
    refuse = false;
    Request r = log_in_request("10.0.0.1", "sesame-sesame", ++id, now);
    EXPECT_GE(site->handle(r).wait_until_ms, 0);
    finish_held();
    EXPECT_EQ(site->handle(r).status, 200);
}

TEST_F(HeldChecksTest, AGuessWhoseClientLeftStillCountsAndHoldsNoPlace) {
    Request left = log_in_request("10.0.0.1", "guess", ++id, now);
    EXPECT_GE(site->handle(left).wait_until_ms, 0);  // and never asked again
    finish_held();
    EXPECT_EQ(site->handle(log_in_request("10.0.0.1", "guess", ++id, now)).wait_until_ms,
              now + 1000);
    for (const char* client : {"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"})
        EXPECT_GE(site->handle(log_in_request(client, "x", ++id, now)).wait_until_ms, 0);
    EXPECT_EQ(held.size(), 4u);
}

// What each route lets through: the paths of the page, the session's and the console's,
// without a session, with one but a wrong token, and with the token.
TEST_F(SiteTest, EveryRouteThatActsNeedsTheSessionAndItsToken) {
    struct Case {
        const char* method;
        const char* path;
        int without_session, wrong_token, with_token;
    };
    const Case cases[] = {
        {"POST", "/api/logout", 401, 403, 200},
        {"POST", "/api/key", 401, 403, 400},
        {"POST", "/api/action", 401, 403, 400},
        {"GET", "/api/session", 200, 200, 200},
        {"POST", "/api/session", 200, 200, 200},
        {"GET", "/api/live", 401, 200, 200},
        {"GET", "/api/boards", 401, 200, 200},
        {"POST", "/api/boards", 401, 405, 405},
        {"GET", "/login", 404, 404, 404},
        {"GET", "/nowhere", 404, 404, 404},
        {"GET", "/", 200, 200, 200},
    };
    for (const Case& c : cases) {
        auto status = [&](const std::string& token) {
            Request r{c.method, c.path, {}, {}, cookie, token, ++id, now};
            return until_answered(r).status;
        };
        cookie.clear();
        EXPECT_EQ(status(""), c.without_session) << c.method << " " << c.path;
        std::string csrf = logged_in();
        EXPECT_EQ(status("not the token"), c.wrong_token) << c.method << " " << c.path;
        EXPECT_EQ(status(csrf), c.with_token) << c.method << " " << c.path;
    }
}

TEST_F(SiteTest, AKeyNeedsTheSessionsTokenAndTakesTheTerminalsPath) {
    std::string csrf = logged_in();
    EXPECT_EQ(post("/api/key", {{"key", "F1"}}, "").status, 403);
    std::string forged = csrf;
    // Swapping to 1 when the digit is 0, and to 0 otherwise, changes the token for certain and
    // keeps its length.
    forged[0] = forged[0] == '0' ? '1' : '0';  // one digit off
    EXPECT_EQ(post("/api/key", {{"key", "F1"}}, forged).status, 403);
    // Both refused posts must have left nothing for the station to read.
    EXPECT_FALSE(watched.key_waiting());
    // The token is valid here, so the 400 comes from the key's name alone.
    EXPECT_EQ(post("/api/key", {{"key", "F4"}}, csrf).status, 400);  // not a web key
    const std::pair<const char*, int> keys[] = {{"F1", platform::kKeyF1},
                                                {"F2", platform::kKeyF2},
                                                {"F3", platform::kKeyF3},
                                                {"F5", platform::kKeyF5},
                                                {"ESC", platform::kKeyEsc}};
    for (const auto& [name, code] : keys) {
        EXPECT_EQ(post("/api/key", {{"key", name}}, csrf).status, 200);
        // Stops the test before read_key is called with no key there to read.
        ASSERT_TRUE(watched.key_waiting());
        EXPECT_EQ(watched.read_key(), code);
    }
}

TEST_F(SiteTest, TheLivePollAnswersAChangeOnceTheScreenIsStillAndOtherwiseWithinASecond) {
    logged_in();
    Response first = until_answered(Request{"GET", "/api/live", {}, {}, cookie, "", ++id, now});
    ASSERT_EQ(first.status, 200);
    std::string revision = body(first)["revision"];
    EXPECT_TRUE(body(first).contains("screen"));
    now += 1000;
    Request poll{"GET", "/api/live", {{"since", revision}}, {}, cookie, "", ++id, now};
    std::int64_t asked = now;
    // Nothing has changed since the revision named, so the poll is held.
    EXPECT_GE(site->handle(poll).wait_until_ms, now);
    watched.move_cursor(5, 1);
    const char line[] = "JA1ABC <b>\x93\xfa";
    // The size less one leaves out the closing NUL: ten ASCII characters and the two Shift-JIS
    // bytes of one kanji.
    watched.write(line, sizeof line - 1);
    // While the station writes, the picture waits; once the screen is still it goes.
    now += 10;
    Response busy = site->handle(poll);
    EXPECT_GE(busy.wait_until_ms, now);
    Response changed = until_answered(poll);
    ASSERT_EQ(changed.status, 200);
    // A change is answered well before the full second that an idle poll takes.
    EXPECT_LT(now - asked, 200);
    // The markup typed on the screen leaves as JSON escapes, and parsing gives it back unchanged
    // in the first run below.
    EXPECT_EQ(changed.body.find('<'), std::string::npos);
    // Row 5 of the console is index 4 here, as the lines count from zero.
    json runs = body(changed)["screen"]["lines"][4];
    EXPECT_EQ(runs[0]["t"], "JA1ABC <b>");
    EXPECT_EQ(runs[1]["t"], u8"\u65e5");  // the double-byte character in its two cells
    EXPECT_EQ(runs[1]["w"], 2);
    // Without a change the answer comes when the second is over, with the status alone.
    asked = now;
    Request idle{"GET", "/api/live", {{"since", body(changed)["revision"]}}, {}, cookie, "",
                 ++id,  now};
    Response status = until_answered(idle);
    // until_answered moves the clock exactly to each wake time, so the elapsed time can be
    // compared for equality.
    EXPECT_EQ(now - asked, 1000);
    EXPECT_FALSE(body(status).contains("screen"));
    EXPECT_EQ(body(status)["status"]["ports"].size(), 3u);
}

TEST_F(SiteTest, TheStatusTimesTheCallerWhoIsOnTheAirFromTheConnect) {
    logged_in();
    auto status = [&] {
        Request poll{"GET", "/api/live", {}, {}, cookie, "", ++id, now};
        return body(until_answered(poll))["status"];
    };
    // The last visit began ten minutes ago and is over.
    clock_state.session_start_time = now_seconds();
    platform.clock.advance(600);
    site->watch_screen();
    // The next caller answers the pass-number question for 20 seconds: the visit's own
    // clock still holds the last one's start.
    session.connected = 1;
    caller.caller_call = "JH1XYZ";
    site->watch_screen();
    platform.clock.advance(20);
    clock_state.line_read_start_time = now_seconds() - 20;
    json asking = status();
    EXPECT_EQ(asking["caller"], "JH1XYZ");
    EXPECT_EQ(asking["time_on"], 20);
    EXPECT_EQ(asking["access"], json::array({0, 1800}));
    EXPECT_EQ(asking["hold"], json::array({20, 300}));
    // The opening banner starts the visit's clock; the time on the air runs on.
    clock_state.session_start_time = now_seconds();
    platform.clock.advance(5);
    json visiting = status();
    EXPECT_EQ(visiting["time_on"], 25);
    EXPECT_EQ(visiting["access"], json::array({5, 1800}));
    // Gone, then another caller: counted from the new connect.
    session.connected = 0;
    site->watch_screen();
    platform.clock.advance(30);
    session.connected = 1;
    site->watch_screen();
    platform.clock.advance(2);
    EXPECT_EQ(status()["time_on"], 2);
    EXPECT_EQ(status()["access"], json::array({0, 1800}));
}

TEST_F(SiteTest, ASessionOutlastsARestartUnderTheSamePasswordUntilItIdlesTooLong) {
    options.sessions_file = platform.files.root() + "/web-sessions";
    options.sessions_key = hash;
    restart();
    std::string csrf = logged_in();
    struct stat st {};
    ASSERT_EQ(::stat(options.sessions_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto session = [&] { return body(get("/api/session")); };
    restart();
    EXPECT_EQ(session()["logged_in"], true);
    EXPECT_EQ(session()["csrf"], csrf);
    EXPECT_EQ(post("/api/key", {{"key", "F5"}}, csrf).status, 200);
    // An hour's use reaches the file; eleven idle hours and a restart later it still holds.
    now += 3600 * 1000;
    EXPECT_EQ(session()["logged_in"], true);
    now += 11 * 3600 * 1000;
    restart();
    EXPECT_EQ(session()["logged_in"], true);
    // Idle past twelve hours across a restart: gone.
    now += 13 * 3600 * 1000;
    restart();
    EXPECT_EQ(session()["logged_in"], false);
    // A log-out is kept too; and a new password ends the sessions of the old one.
    csrf = logged_in();
    restart();
    EXPECT_EQ(post("/api/logout", {}, csrf).status, 200);
    restart();
    EXPECT_EQ(session()["logged_in"], false);
    logged_in();
    options.sessions_key = web::hash_password("another password");
    restart();
    EXPECT_EQ(session()["logged_in"], false);
}

// Without a stored password each start hashes the one-time password afresh: the kept
// sessions hold on through a restart with the same one-time password, and a new one-time
// password (a fresh start) ends them.
TEST_F(SiteTest, SessionsOfAOneTimePasswordEndWithIt) {
    options.sessions_file = platform.files.root() + "/web-sessions";
    auto start_with = [&](const std::string& one_time) {
        options.password_hash = web::hash_password(one_time);
        options.sessions_key = options.password_hash;
        options.sessions_one_time = one_time;
        restart();
    };
    auto session = [&] { return body(get("/api/session"))["logged_in"]; };
    start_with("sesame-sesame");
    logged_in();
    start_with("sesame-sesame");
    EXPECT_EQ(session(), true);
    start_with("a-new-one-time");
    EXPECT_EQ(session(), false);
}

TEST_F(SiteTest, ABoardIsPagedAndAMarkupSubjectLeavesAsEscapedText) {
    logged_in();
    std::string index;
    for (int n = 1; n <= 120; ++n) {
        // Bulletin 77 alone has a subject with markup; the others are numbered, so a page's first
        // item can be recognised.
        std::string subject = n == 77 ? "<script>alert(1)</script>" : "news " + std::to_string(n);
        index += record_image({{"1", 1},
                               {std::to_string(n), 6},
                               {"26/12/01", 8},
                               {"12:00:00", 8},
                               {"JA1ABC", 6},
                               {subject, 40},
                               {"7", 6},
                               {"1", 5},
                               {"   0", 4}});
    }
    platform.files.write_file("BBS/B/B.IDX", index);
    platform.files.write_file("BBS/B/TEXT/B77", "line one\r\nline <two>\r\n");
    json newest = body(get("/api/board", {{"b", "B"}}));
    EXPECT_EQ(newest["count"], 120);
    // Without a starting number the newest page comes: the last 50 of 120 begin at 120 - 50 + 1 =
    // 71.
    EXPECT_EQ(newest["from"], 71);
    EXPECT_EQ(newest["items"].size(), 50u);
    json first = body(get("/api/board", {{"b", "B"}, {"from", "1"}}));
    EXPECT_EQ(first["items"][0]["subject"], "news 1");
    Response post77 = get("/api/bulletin", {{"b", "B"}, {"n", "77"}});
    EXPECT_EQ(post77.body.find('<'), std::string::npos);
    EXPECT_NE(post77.body.find("\\u003cscript\\u003e"), std::string::npos);
    EXPECT_EQ(body(post77)["subject"], "<script>alert(1)</script>");
    // The text file's CR LF line ends arrive as plain LF.
    EXPECT_EQ(body(post77)["body"], "line one\nline <two>\n");
    // Reading changes nothing: the read count stays.
    EXPECT_EQ(platform.files.read_file("BBS/B/B.IDX"), index);
    // A file left open would also make station_files_busy report the station as busy.
    EXPECT_EQ(platform.files.open_files(), 0);
}

// The buttons' route: the session's token, an action it names, and the station at rest;
// then the station's own deletion, and a refusal says why.
TEST_F(SiteTest, AnActionNeedsTheTokenWaitsForTheStationToRestAndDeletesAsTheAirDoes) {
    const std::string csrf = logged_in();
    platform.files.write_file("BBS/B/B.IDX", record_image({{"1", 1},
                                                           {"1", 6},
                                                           {"26/12/01", 8},
                                                           {"12:00:00", 8},
                                                           {"JA1ABC", 6},
                                                           {"spam", 40},
                                                           {"7", 6},
                                                           {"1", 5},
                                                           {"   0", 4}}));
    platform.files.write_file("BBS/B/TEXT/B1", "buy now\r\n");
    const std::map<std::string, std::string> remove = {
        {"do", "delete"}, {"board", "B"}, {"n", "1"}};
    EXPECT_EQ(post("/api/action", remove, "").status, 403);
    EXPECT_EQ(post("/api/action", {{"do", "format"}, {"board", "B"}}, csrf).status, 400);
    EXPECT_EQ(post("/api/action", {{"do", "delete"}, {"board", "B C"}, {"n", "1"}}, csrf).status,
              400);
    // Not at rest (in the middle of a caller's command): the request waits.
    EXPECT_GE(post("/api/action", remove, csrf).wait_until_ms, now);
    EXPECT_EQ(platform.files.read_file("BBS/B/B.IDX").substr(0, 1), "1");
    const AtRest between_commands;
    const Response done = post("/api/action", remove, csrf);
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(platform.files.read_file("BBS/B/B.IDX").substr(0, 1), "0");
    EXPECT_EQ(platform.files.read_file("BBS/B/TEXT/B1.DLT"), "buy now\r\n");
    const Response again = post("/api/action", remove, csrf);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(body(again)["reason"], "the bulletin is deleted already");
}

TEST_F(SiteTest, NothingFromTheRequestNamesAFile) {
    logged_in();
    // Path parts, separators, an overlong or empty call, and also a plain letter that is no board
    // of this station.
    const std::map<std::string, std::string> refused[] = {
        {{"b", "../B"}},     {{"b", "U"}},      {{"b", "BB"}},
        {{"call", "..\\X"}}, {{"call", "A/B"}}, {{"call", "TOOLONGCALL"}},
        {{"call", ""}},
    };
    for (const auto& q : refused) {
        // Each query goes to all four views, so a view is also asked with the other's parameter,
        // or without its own.
        for (const char* path : {"/api/board", "/api/mailbox", "/api/sentlog", "/api/mail"}) {
            Response r = get(path, q);
            EXPECT_EQ(r.status, 404) << path << " " << q.begin()->second;
        }
    }
}

TEST_F(SiteTest, FilesWaitWhileTheStationHoldsOneOpen) {
    logged_in();
    busy = true;
    Request r{"GET", "/api/boards", {}, {}, cookie, "", ++id, now};
    EXPECT_GE(site->handle(r).wait_until_ms, now);
    busy = false;
    // The very request that was held is answered once the files are free, with no new one needed.
    EXPECT_EQ(site->handle(r).status, 200);
    busy = true;
    now += 5000;
    // The request still bears its old time of asking, so after 5000 ms it is given up with a 503
    // instead of being held longer.
    EXPECT_EQ(site->handle(r).status, 503);
}

TEST_F(SiteTest, TheAccessLogIsFilteredByCallAndDateNewestFirst) {
    logged_in();
    auto log_line = [](int serial, const char* date, const char* call) {
        // Room for an 80-byte record, CR LF included, and the NUL that snprintf adds.
        char line[81];
        std::snprintf(
            line, sizeof line,
            " %08d %s  10:00:00 \x81\xa8 10:05:00   0: 5: 0  %-6s  144M  NORMAL END  \r\n", serial,
            date, call);
        return std::string(line);
    };
    std::string log = log_line(1, "26/12/01", "JA1ABC") + log_line(2, "26/12/02", "JH1XYZ") +
                      log_line(3, "26/12/02", "JA1ABC");
    // Three records of 80 bytes; a format of another length would shift the fields of the later
    // ones.
    ASSERT_EQ(log.size(), 240u);
    platform.files.write_file("LOGS/LOG.DAT", log);
    json all = body(get("/api/log"));
    EXPECT_EQ(all["lines"], 3);
    ASSERT_EQ(all["entries"].size(), 3u);
    // The record written last comes first.
    EXPECT_EQ(all["entries"][0]["serial"], "00000003");
    // The call is matched without regard to case: records 1 and 3 are found.
    json abc = body(get("/api/log", {{"call", "ja1abc"}}));
    EXPECT_EQ(abc["entries"].size(), 2u);
    // Both filters must hold, which leaves only record 3.
    json day = body(get("/api/log", {{"call", "JA1ABC"}, {"date", "26/12/02"}}));
    ASSERT_EQ(day["entries"].size(), 1u);
    EXPECT_EQ(day["entries"][0]["reason"], "NORMAL END");
}

}  // namespace
}  // namespace zorvik::test

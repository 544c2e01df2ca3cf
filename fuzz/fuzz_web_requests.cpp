// The web console's request handling below libmicrohttpd: a run of requests, each with
// its method, path, query, session cookie, CSRF token and URL-encoded body, to the site
// that serves the sample station's files, on a clock of the input's own. Requests are
// separated by NUL bytes; in each, the first byte moves the clock on (its low four bits
// pick how far) and says whether the station writes to its screen first (10h) and holds
// its files (20h); then lines: "METHOD PATH?QUERY", the cookie, the token, and the body.
// A cookie or token of "=" is the one the last log-in gave (the password is "sysop").
// A request that must wait is asked again at the time its answer names, as the server
// does. Checked:
// - every answer has a status, the security headers, and JSON text that parses and holds
//   no "<", ">" or "&" a page could take for markup;
// - a waiting answer names a time to come, within the longest log-in delay, and an answer
//   comes within a bounded number of askings;
// - nothing but the page, the log-in and the session question answers without the
//   cookie of a session a log-in opened (and no log-out closed); a key is pressed only
//   with that session's token, once for each answer that says so; a log-in opens a
//   session only with the password; only the log-in and the log-out set the cookie;
// - no station file is changed and none is left open.
#include <crypt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/screen_model.hpp"
#include "web/views.hpp"
#include "web/web.hpp"

using namespace zorvik;

namespace {

#define CHECK(condition) ((condition) ? void() : fail(#condition, __LINE__))

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, line, what);
    std::abort();
}

constexpr const char* kPassword = "sysop";
constexpr std::size_t kRequestsMax = 64;
constexpr int kAskingsMax = 200;
constexpr std::int64_t kLongestWaitMs = 30000;
constexpr std::int64_t kSessionIdleMs = 12LL * 3600 * 1000;
constexpr std::int64_t kClockSteps[16] = {
    0,    1,    4,    5,     20,    50,   100,     250,
    1000, 1001, 2000, 30000, 60000, 3600, 1000000, kSessionIdleMs + 1};

// A quick hash of the password: the old DES crypt, which reads eight characters of seven
// bits each, so "sysop" is not the only password that matches it; what the site lets in is
// checked against crypt itself.
const std::string& password_hash() {
    static const std::string hash = [] {
        crypt_data data{};
        const char* h = crypt_rn(kPassword, "zv", &data, sizeof data);
        CHECK(h && h[0] != '*');
        return std::string(h);
    }();
    return hash;
}

// A whole password (no NUL byte ends it early) that crypt takes to the hash.
bool opens(const std::string& password) {
    if (password.find('\0') != std::string::npos) return false;
    crypt_data data{};
    const char* h = crypt_rn(password.c_str(), password_hash().c_str(), &data, sizeof data);
    return h && password_hash() == h;
}

std::vector<std::string> listed(const char*) {
    return {"JA1ABC.IDX",   "ja1xyz.idx",      "JA1ABC.LOG", "..",           "X.IDX",
            "\x82\xa0.IDX", "TOOLONGCALL.IDX", ".IDX",       "JA1XYZ-15.LOG"};
}

std::vector<std::string_view> split(std::string_view text, char at, std::size_t most) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < most) {
        std::size_t end = text.find(at);
        if (end == std::string_view::npos) break;
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    parts.push_back(text);
    return parts;
}

struct Sessions {
    std::map<std::string, std::string> open;  // cookie -> token of each session opened
    std::string last_cookie, last_token;      // what the last log-in gave
};

std::string cookie_of(const web::Response& r) {
    auto it = r.headers.find("Set-Cookie");
    if (it == r.headers.end()) return "";
    const std::string& v = it->second;
    std::size_t eq = v.find('='), semi = v.find(';');
    return v.substr(eq + 1, semi - eq - 1);
}

void check_answer(const web::Response& r) {
    CHECK(r.status >= 200 && r.status <= 599);
    for (const char* h : {"Content-Security-Policy", "X-Content-Type-Options", "X-Frame-Options",
                          "Referrer-Policy"})
        CHECK(r.headers.count(h) == 1);
    if (r.content_type == "application/json") {
        CHECK(r.body.find_first_of("<>&") == std::string::npos);
        CHECK(nlohmann::json::accept(r.body));
    }
}

class Visit {
  public:
    explicit Visit(fuzz::FuzzStation& station) : station_(station), console_(nullptr) {
        web::SiteOptions options;
        options.console = &console_;
        options.password_hash = password_hash();
        options.station_files_busy = [this] { return files_busy_; };
        options.now_ms = [this] { return now_; };
        options.list_directory = listed;
        site_ = std::make_unique<web::Site>(std::move(options));
        const char screen[] = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd JA1ABC";
        console_.write(screen, sizeof screen - 1);
        console_.fill_box(1, 1, 10, 2, 4);
    }

    void request(std::string_view block) {
        if (block.empty()) return;
        auto control = static_cast<std::uint8_t>(block[0]);
        now_ += kClockSteps[control & 15];
        if (control & 0x10) {
            console_.write("73\r\n", 4);
            site_->watch_screen();
        }
        files_busy_ = (control & 0x20) != 0;
        std::vector<std::string_view> lines = split(block.substr(1), '\n', 4);
        lines.resize(4);
        web::Request r;
        std::vector<std::string_view> start = split(lines[0], ' ', 2);
        r.method = std::string(start[0]);
        std::string_view target = start.size() > 1 ? start[1] : std::string_view();
        std::vector<std::string_view> path = split(target, '?', 2);
        r.path = std::string(path[0]);
        if (path.size() > 1) r.query = web::form_fields(std::string(path[1]));
        r.cookie_session = lines[1] == "=" ? sessions_.last_cookie : std::string(lines[1]);
        r.csrf_token = lines[2] == "=" ? sessions_.last_token : std::string(lines[2]);
        if (r.method == "POST") r.form = web::form_fields(std::string(lines[3]));
        r.id = ++next_id_;
        r.arrived_ms = now_;
        check(r, answer(r));
    }

    void finish() {
        CHECK(station_.files.changed().empty());
        CHECK(station_.files.open_files() == 0);
    }

  private:
    web::Response answer(const web::Request& r) {
        for (int asked = 0; asked < kAskingsMax; ++asked) {
            web::Response a = site_->handle(r);
            CHECK(station_.files.open_files() == 0);
            if (a.wait_until_ms < 0) return a;
            CHECK(a.wait_until_ms > now_ && a.wait_until_ms <= now_ + kLongestWaitMs);
            now_ = a.wait_until_ms;
        }
        fail("an answer within the askings", __LINE__);
    }

    void check(const web::Request& r, const web::Response& a) {
        check_answer(a);
        const bool ok = a.status == 200;
        auto session = sessions_.open.find(r.cookie_session);
        const bool in_session = session != sessions_.open.end();
        bool public_route =
            r.path == "/login" || r.path == "/api/session" || r.path.compare(0, 5, "/api/") != 0;
        if (ok && !public_route) CHECK(in_session);
        int keys = 0;
        while (console_.key_waiting()) {
            console_.read_key();
            ++keys;
        }
        bool pressed = ok && r.path == "/api/key";
        CHECK(keys == (pressed ? 1 : 0));
        if (pressed || (ok && r.path == "/api/logout"))
            CHECK(in_session && r.csrf_token == session->second);
        bool sets_cookie = a.headers.count("Set-Cookie") == 1;
        CHECK(!sets_cookie || (ok && (r.path == "/login" || r.path == "/api/logout")));
        if (ok && r.path == "/login" && r.method == "POST") {
            auto password = r.form.find("password");
            CHECK(password != r.form.end() && opens(password->second));
            auto body = nlohmann::json::parse(a.body, nullptr, false);
            CHECK(sets_cookie && body.contains("csrf") && body["csrf"].is_string());
            sessions_.last_cookie = cookie_of(a);
            sessions_.last_token = body["csrf"].get<std::string>();
            sessions_.open[sessions_.last_cookie] = sessions_.last_token;
        }
        if (ok && r.path == "/api/logout") sessions_.open.erase(r.cookie_session);
    }

    fuzz::FuzzStation& station_;
    platform::WatchedConsole console_;
    std::unique_ptr<web::Site> site_;
    Sessions sessions_;
    std::int64_t now_ = 1000;
    bool files_busy_ = false;
    std::uint64_t next_id_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzStation& station = fuzz::FuzzStation::get();
    station.begin_input();
    {
        Visit visit(station);
        std::string_view input(reinterpret_cast<const char*>(data), size);
        for (std::string_view block : split(input, '\0', kRequestsMax)) visit.request(block);
        visit.finish();
    }
    station.end_input(false);
    return 0;
}

// The web console's routes: the page, the log-in with its sessions, the live screen as a
// long poll, the sysop's keys, and the file views. Every answer carries a policy that lets
// the page run only its own script and style, and no route but the page's own needs no
// session.
#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>

#include "actions/actions.hpp"
#include "console/console.hpp"
#include "vocabulary/vocabulary.hpp"
#include "web/page.hpp"
#include "web/private_files.hpp"
#include "web/views.hpp"
#include "web/web.hpp"

namespace zorvik::web {

namespace {

constexpr const char* kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::int64_t kLongPollMs = 1000;     // status (the timers) at least this often
constexpr std::int64_t kScreenEveryMs = 100;   // a busy screen at most this often
constexpr std::int64_t kScreenQuietMs = 5;     // the screen still that long before it goes
constexpr std::int64_t kPollLookMs = 50;       // how often a waiting poll looks again
constexpr std::int64_t kFilesWaitMs = 2000;    // how long a view waits for the station's files
constexpr std::int64_t kActionWaitMs = 20000;  // how long an action waits for the station to rest
constexpr std::int64_t kSessionIdleMs = 12LL * 3600 * 1000;
constexpr std::size_t kSessionsKept = 16;
// A session's use reaches its file at most this often (the file is written on the
// station's thread; a restart meanwhile only shortens the session's idle time).
constexpr std::int64_t kSessionsWrittenEveryMs = 10 * 60 * 1000;
// Password checks running at once, for all clients together; the last is kept for a
// client with no failures, so guessers elsewhere never shut the sysop out.
constexpr std::size_t kChecksAtOnce = 4;
constexpr std::int64_t kMaxLoginDelayMs = 30000;
// Client addresses whose failed log-ins are remembered; a new one pushes out the one
// whose last failure is the oldest.
constexpr std::size_t kClientsRemembered = 64;
// A finished check whose request is gone (its client left) is forgotten after this long.
constexpr std::int64_t kUnclaimedCheckMs = 60000;

struct Session {
    std::string csrf;
    std::int64_t last_used_ms = 0;
    std::int64_t written_ms = 0;  // last_used_ms as the sessions file holds it
};

// A log-in whose password is being checked away from the station's thread.
struct Check {
    std::string client;
    std::atomic<int> outcome{0};  // 0 running, 1 matched, 2 refused
    bool counted = false;         // its outcome is in the client's failures
    std::int64_t finished_ms = 0;
};

// One client address's failed log-ins since its last success.
struct Failures {
    int count = 0;
    std::int64_t last_ms = 0;
};

std::string random_token() {
    char text[33];
    for (int i = 0; i < 4; ++i)
        std::snprintf(text + i * 8, 9, "%08x", static_cast<unsigned>(platform::random_u32()));
    return std::string(text, 32);
}

bool is_token(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Compares without stopping at the first difference, so the time tells nothing.
bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

Response json_answer(int status, const json& body) {
    Response r;
    r.status = status;
    r.body = safe_json(body.dump());
    r.headers["Cache-Control"] = "no-store";
    return r;
}

Response error_answer(int status, const char* why) {
    return json_answer(status, json{{"error", why}});
}

Response waiting_until(std::int64_t ms) {
    Response r;
    r.wait_until_ms = ms;
    return r;
}

int key_code(const std::string& name) {
    if (name == "F1") return platform::kKeyF1;
    if (name == "F2") return platform::kKeyF2;
    if (name == "F3") return platform::kKeyF3;
    if (name == "F5") return platform::kKeyF5;
    if (name == "ESC") return platform::kKeyEsc;
    return 0;
}

std::string value(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

}  // namespace

struct Site::State {
    SiteOptions options;
    std::int64_t started_ms = 0;
    std::map<std::string, Session> sessions;
    std::map<std::uint64_t, std::shared_ptr<Check>> checks;
    std::map<std::string, Failures> failures;  // by client, at most kClientsRemembered
    std::int64_t last_screen_ms = -kScreenEveryMs;
    std::atomic<std::uint64_t> finished_checks{0};
    // The screen of the last answered revision, shared by every page that polls.
    std::uint64_t screen_revision = ~std::uint64_t{0};
    json screen;
    std::uint64_t seen_revision = 0, seen_screen = 0;
    std::int64_t last_change_ms = 0;
    CallerWatch caller_watch;

    std::int64_t now() const { return options.now_ms(); }
    Session* session_of(const Request& request);
    Response log_in(const Request& request);
    Response log_out(const Request& request);
    Response live(const Request& request);
    Response key(const Request& request);
    Response file_view(const Request& request);
    Response action(const Request& request);
    std::int64_t login_allowed_ms(const std::string& client) const;
    void count_finished_checks();
    void note_failure(const std::string& client);
    std::size_t running_checks(const std::string* client) const;
    bool check_may_start(const std::string& client) const;
    void note_screen(std::uint64_t revision, std::int64_t t) {
        if (revision == seen_revision) return;
        seen_revision = revision;
        last_change_ms = t;
    }
    bool start_check(const Request& request, const std::string& password);
    void read_sessions();
    void write_sessions();
    Response session_answer(const std::string& token, const Session& session);
};

Site::Site(SiteOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->started_ms = state_->now();
    state_->read_sessions();
}

Site::~Site() = default;

void Site::watch_screen() {
    state_->caller_watch.note();
    if (state_->options.console)
        state_->note_screen(state_->options.console->revision(), state_->now());
}

// The screen's changes wake no poll: a waiting poll looks again on its own time, so the
// picture is never taken in the middle of the station's work.
std::uint64_t Site::changes() const {
    return state_->finished_checks.load();
}

Session* Site::State::session_of(const Request& request) {
    auto it = sessions.find(request.cookie_session);
    if (request.cookie_session.empty() || it == sessions.end()) return nullptr;
    if (now() - it->second.last_used_ms > kSessionIdleMs) {
        sessions.erase(it);
        write_sessions();
        return nullptr;
    }
    it->second.last_used_ms = now();
    if (now() - it->second.written_ms >= kSessionsWrittenEveryMs) write_sessions();
    return &it->second;
}

// The sessions of the run before, as long as they are not idle too long and the password
// is still the one they were opened with.
void Site::State::read_sessions() {
    std::string text, error;
    bool present = false;
    if (options.sessions_file.empty() ||
        !read_private_file(options.sessions_file, text, present, error))
        return;
    std::istringstream in(text);
    std::string key, token, csrf;
    if (!std::getline(in, key)) return;
    bool same_password = options.sessions_one_time.empty()
                             ? key == options.sessions_key
                             : password_matches(options.sessions_one_time, key);
    if (!same_password) return;
    std::int64_t used = 0, t = now(), calendar = options.calendar_ms();
    while (sessions.size() < kSessionsKept && in >> token >> csrf >> used) {
        std::int64_t idle = calendar - used;
        if (!is_token(token) || !is_token(csrf) || idle < 0 || idle > kSessionIdleMs) continue;
        sessions[token] = Session{csrf, t - idle, t - idle};
    }
}

void Site::State::write_sessions() {
    if (options.sessions_file.empty()) return;
    std::string text = options.sessions_key + "\n";
    std::int64_t t = now(), calendar = options.calendar_ms();
    for (auto& [token, session] : sessions) {
        std::int64_t used = calendar - (t - session.last_used_ms);
        text += token + " " + session.csrf + " " + std::to_string(used) + "\n";
        session.written_ms = session.last_used_ms;
    }
    // Without the file the sessions last until the next restart only.
    std::string error;
    if (!write_private_file(options.sessions_file, text, false, error))
        console_print((ZORVIK_RED "Web console: " + error + ZORVIK_NORMAL "\n").c_str());
}

// After failures each attempt from the same client waits longer: one second after the
// first, doubling to half a minute. The answer is delayed; the station's thread never
// sleeps for it, and another client's attempts do not wait for it.
std::int64_t Site::State::login_allowed_ms(const std::string& client) const {
    auto it = failures.find(client);
    if (it == failures.end()) return 0;
    std::int64_t delay = 1000;
    for (int i = 1; i < it->second.count && delay < kMaxLoginDelayMs; ++i) delay *= 2;
    return it->second.last_ms + std::min(delay, kMaxLoginDelayMs);
}

void Site::State::note_failure(const std::string& client) {
    if (failures.size() >= kClientsRemembered && !failures.count(client)) {
        auto oldest = failures.begin();
        for (auto it = failures.begin(); it != failures.end(); ++it)
            if (it->second.last_ms < oldest->second.last_ms) oldest = it;
        failures.erase(oldest);
    }
    Failures& f = failures[client];
    ++f.count;
    f.last_ms = now();
}

// A check counts for its client when it finishes, whether or not its request is still
// there to be answered, so leaving early spares a guesser no delay.
void Site::State::count_finished_checks() {
    for (auto it = checks.begin(); it != checks.end();) {
        Check& c = *it->second;
        int outcome = c.outcome.load();
        if (outcome != 0 && !c.counted) {
            c.counted = true;
            c.finished_ms = now();
            if (outcome == 1)
                failures.erase(c.client);
            else
                note_failure(c.client);
        }
        if (c.counted && now() - c.finished_ms > kUnclaimedCheckMs)
            it = checks.erase(it);
        else
            ++it;
    }
}

// The checks still running, of one client or (nullptr) of all.
std::size_t Site::State::running_checks(const std::string* client) const {
    std::size_t n = 0;
    for (const auto& [id, check] : checks)
        if (check->outcome.load() == 0 && (!client || check->client == *client)) ++n;
    return n;
}

bool Site::State::check_may_start(const std::string& client) const {
    std::size_t running = running_checks(nullptr);
    if (running + 1 < kChecksAtOnce) return true;
    return running + 1 == kChecksAtOnce && !failures.count(client);
}

bool Site::State::start_check(const Request& request, const std::string& password) {
    auto check = std::make_shared<Check>();
    check->client = request.client;
    std::string hash = options.password_hash;
    std::atomic<std::uint64_t>* finished = &finished_checks;
    auto work = [check, password, hash, finished] {
        check->outcome = password_matches(password, hash) ? 1 : 2;
        ++*finished;
    };
    if (options.run_aside && !options.run_aside(work)) return false;
    checks[request.id] = check;
    if (!options.run_aside) work();
    return true;
}

Response Site::State::session_answer(const std::string& token, const Session& session) {
    Response r = json_answer(200, json{{"logged_in", true}, {"csrf", session.csrf}});
    r.headers["Set-Cookie"] =
        "zorvik_session=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200";
    return r;
}

// A client's attempts go one at a time, each after its client's delay; a check that
// cannot be started is answered at once.
Response Site::State::log_in(const Request& request) {
    count_finished_checks();
    if (!checks.count(request.id)) {
        const std::string& client = request.client;
        std::int64_t allowed = login_allowed_ms(client);
        if (now() < allowed) return waiting_until(allowed);
        if (running_checks(&client) > 0) return waiting_until(now() + kLongPollMs);
        if (!check_may_start(client)) return error_answer(429, "too many log-ins at once");
        if (!start_check(request, value(request.form, "password")))
            return error_answer(503, "the password cannot be checked now");
        count_finished_checks();
    }
    // Only a counted outcome is answered, so none is answered before it counts.
    auto pending = checks.find(request.id);
    if (!pending->second->counted) return waiting_until(now() + kLongPollMs);
    bool matched = pending->second->outcome.load() == 1;
    checks.erase(pending);
    if (!matched) return error_answer(403, "wrong password");
    if (sessions.size() >= kSessionsKept) {
        auto oldest = sessions.begin();
        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->second.last_used_ms < oldest->second.last_used_ms) oldest = it;
        sessions.erase(oldest);
    }
    std::string token = random_token();
    Session& session = sessions[token];
    session.csrf = random_token();
    session.last_used_ms = now();
    write_sessions();
    return session_answer(token, session);
}

Response Site::State::log_out(const Request& request) {
    sessions.erase(request.cookie_session);
    write_sessions();
    Response r = json_answer(200, json{{"logged_in", false}});
    r.headers["Set-Cookie"] = "zorvik_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
    return r;
}

// Answers when the screen changed since the page's revision and the station has let it be
// for a moment (so the picture is taken after a caller's answer has gone, never in the
// middle of one), at most every kScreenEveryMs; otherwise within kLongPollMs with the
// status alone. A waiting poll looks again every kPollLookMs.
Response Site::State::live(const Request& request) {
    const platform::WatchedConsole* console = options.console;
    std::uint64_t revision = console ? console->revision() : 0;
    std::int64_t t = now();
    note_screen(revision, t);
    caller_watch.note();
    bool changed = value(request.query, "since") != std::to_string(revision);
    std::int64_t due = request.arrived_ms + kLongPollMs;
    bool settled = t - last_change_ms >= kScreenQuietMs || t >= due;
    bool screen_now = changed && settled && t - last_screen_ms >= kScreenEveryMs;
    if (!screen_now && t < due) return waiting_until(std::min(due, t + kPollLookMs));
    json body{{"revision", std::to_string(screen_now || !changed ? revision : seen_screen)},
              {"status", status_json((t - started_ms) / 1000, caller_watch)}};
    if (screen_now && console) {
        if (screen_revision != revision) {
            screen = screen_json(console->model());
            screen_revision = revision;
        }
        body["screen"] = screen;
        seen_screen = revision;
        last_screen_ms = t;
    }
    return json_answer(200, body);
}

Response Site::State::key(const Request& request) {
    int code = key_code(value(request.form, "key"));
    if (code == 0) return error_answer(400, "no such key");
    if (!options.console || !options.console->push_key(code))
        return error_answer(503, "the key queue is full");
    return json_answer(200, json{{"pressed", value(request.form, "key")}});
}

namespace {

// The request line of the sysop's action a form names, "" for none: each field one word.
std::string action_words(const std::map<std::string, std::string>& form) {
    const std::string what = value(form, "do");
    std::string words = what;
    auto add = [&form, &words](const char* name) {
        const std::string v = value(form, name);
        if (v.empty() || v.size() > 16 || v.find_first_of(" \t\r\n") != std::string::npos)
            return false;
        words += " " + v;
        return true;
    };
    if (what == "delete") return add("board") && add("n") ? words : "";
    if (what == "mail-delete") return add("call") && add("n") ? words : "";
    if (what == "user-delete") return add("call") ? words : "";
    if (what == "expire") {
        if (!value(form, "board").empty() && !add("board")) return "";
        return add("days") ? words : "";
    }
    return "";
}

}  // namespace

// The sysop's actions, through the station's own procedures (those of zorvikctl); one asked
// while the station is in the middle of a command waits for it to rest.
Response Site::State::action(const Request& request) {
    const std::string words = action_words(request.form);
    if (words.empty()) return error_answer(400, "no such action");
    std::string reply;
    if (!answer_control_request(words, reply)) {
        if (now() - request.arrived_ms > kActionWaitMs)
            return error_answer(503, "the station is busy with a caller's command");
        return waiting_until(now() + 50);
    }
    const json answer = json::parse(reply, nullptr, false);
    const std::string result = answer.is_object() ? answer.value("result", "") : "";
    return json_answer(result == "done" ? 200 : result == "refused" ? 409 : 400, answer);
}

Response Site::State::file_view(const Request& request) {
    if (options.station_files_busy()) {
        if (now() - request.arrived_ms > kFilesWaitMs)
            return error_answer(503, "the station is busy with its files");
        return waiting_until(now() + 20);
    }
    const auto& q = request.query;
    const std::string& p = request.path;
    auto n = [&](const char* key, int fallback) { return number_or(value(q, key), fallback); };
    DirectoryLister list = options.list_directory;
    View v;
    if (p == "/api/users")
        v = users_view(n("from", 1));
    else if (p == "/api/users/search")
        v = user_search_view(value(q, "call"), n("from", 1));
    else if (p == "/api/user")
        v = user_view(n("n", 0));
    else if (p == "/api/boards")
        v = boards_view();
    else if (p == "/api/board")
        v = board_view(value(q, "b"), n("from", 0));
    else if (p == "/api/bulletin")
        v = bulletin_view(value(q, "b"), n("n", 0));
    else if (p == "/api/mailboxes")
        v = mailboxes_view(list);
    else if (p == "/api/mailbox")
        v = mailbox_view(value(q, "call"), n("from", 0));
    else if (p == "/api/mail")
        v = mail_view(value(q, "call"), n("n", 0));
    else if (p == "/api/sentlogs")
        v = sent_logs_view(list);
    else if (p == "/api/sentlog")
        v = sent_log_view(value(q, "call"), n("from", 0));
    else if (p == "/api/log")
        v = access_log_view(n("before", 0), value(q, "call"), value(q, "date"));
    else if (p == "/api/visits")
        v = visits_view();
    else if (p == "/api/errors")
        v = error_log_view(n("offset", -1));
    else
        return error_answer(404, "no such view");
    return json_answer(v.status, v.body);
}

// The routes of the console, tried in order: a request takes the first row of its path and
// method. A row that needs the session answers 401 without one, and one that needs the
// token the session's CSRF token in the form, or 403, before its handler runs: a new route
// states both in its row.
struct Site::Routes {
    enum class Needs { nothing, session, session_and_token };
    struct Route {
        const char* method;  // nullptr: any
        const char* path;    // ending in '*': every path it begins
        Needs needs;
        Response (*handler)(State& site, const Request& request, const Session* session);
    };

    static bool matches(const Route& route, const Request& request) {
        if (route.method && request.method != route.method) return false;
        const std::string_view path = route.path;
        if (path.back() != '*') return request.path == path;
        return std::string_view(request.path).substr(0, path.size() - 1) ==
               path.substr(0, path.size() - 1);
    }

    static constexpr Route kRoutes[] = {
        {"POST", "/login", Needs::nothing,
         [](State& s, const Request& r, const Session*) { return s.log_in(r); }},
        {nullptr, "/api/session", Needs::nothing,
         [](State&, const Request&, const Session* session) {
             if (!session) return json_answer(200, json{{"logged_in", false}});
             return json_answer(200, json{{"logged_in", true}, {"csrf", session->csrf}});
         }},
        {"POST", "/api/logout", Needs::session_and_token,
         [](State& s, const Request& r, const Session*) { return s.log_out(r); }},
        {nullptr, "/api/live", Needs::session,
         [](State& s, const Request& r, const Session*) { return s.live(r); }},
        {"POST", "/api/key", Needs::session_and_token,
         [](State& s, const Request& r, const Session*) { return s.key(r); }},
        {"POST", "/api/action", Needs::session_and_token,
         [](State& s, const Request& r, const Session*) { return s.action(r); }},
        {"GET", "/api/*", Needs::session,
         [](State& s, const Request& r, const Session*) { return s.file_view(r); }},
    };

    static Response answer(State& s, const Request& request) {
        const bool api = request.path.compare(0, 5, "/api/") == 0;
        // Looking the session up keeps it alive: only the console's own paths do.
        const Session* session = api ? s.session_of(request) : nullptr;
        for (const Route& route : kRoutes) {
            if (!matches(route, request)) continue;
            if (route.needs != Needs::nothing && !session) return error_answer(401, "log in first");
            if (route.needs == Needs::session_and_token &&
                !same_secret(request.csrf_token, session->csrf))
                return error_answer(403, "bad token");
            return route.handler(s, request, session);
        }
        if (!api) return error_answer(404, "not found");
        return session ? error_answer(405, "not allowed") : error_answer(401, "log in first");
    }
};

Response Site::handle(const Request& request) {
    Response r;
    if (const Asset* asset = page_asset(request.path)) {
        r.content_type = asset->content_type;
        r.body = asset->body;
    } else {
        r = Routes::answer(*state_, request);
    }
    r.headers["Content-Security-Policy"] = kSecurityPolicy;
    r.headers["X-Content-Type-Options"] = "nosniff";
    r.headers["X-Frame-Options"] = "DENY";
    r.headers["Referrer-Policy"] = "no-referrer";
    return r;
}

std::string safe_json(const std::string& json_dump) {
    std::string out;
    out.reserve(json_dump.size());
    for (char c : json_dump) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

}  // namespace zorvik::web

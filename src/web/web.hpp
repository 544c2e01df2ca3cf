// The sysop's web console: the station's screen live with its keys, its status, and a
// read-only look into its users, boards, mail and logs, served from the station's own
// thread (a platform::Service in the idle call) by libmicrohttpd in its external-poll
// mode. Host-side code: the program entry builds it; the station never calls it.
//
// The views change no station file: every file is opened read-only through the
// station's file layer by names the station itself builds (a board letter, a call sign
// that can name a file, a record number), one file at a time, and only while the station
// holds no file open. The sysop's actions (delete a bulletin, a mail, a registration;
// expire a board) go through the station's own procedures (answer_control_request, as
// zorvikctl's do), only while the station rests. Every text that came from a caller leaves as JSON
// text, which the page puts into the document as text only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/screen_model.hpp"

namespace zorvik::web {

// ---------------------------------------------------------------- the sysop's password
// The password file in the station directory (mode 0600): one crypt(3) hash line.
constexpr const char* kPasswordFile = "web-password";
std::string password_file_path(const std::string& station_dir);
// A salted slow hash of the password (yescrypt through libcrypt), or "" on failure.
std::string hash_password(const std::string& password);
bool password_matches(const std::string& password, const std::string& hash);
// Stores the hash; false with the reason when the file cannot be written.
bool store_password_hash(const std::string& station_dir, const std::string& hash,
                         std::string& error);
// The stored hash in hash ("" when none is set); false with the file's path and the reason
// when the file is there but cannot be read or holds no hash: a password the sysop set is
// never silently replaced by another.
bool read_password_hash(const std::string& station_dir, std::string& hash, std::string& error);
// zorvik --web-password: asks twice on the terminal without echo and stores the hash.
int set_password_interactively(const std::string& station_dir);

// The sessions, kept in the station directory (mode 0600) so that a restart of the station
// does not log the sysop out.
constexpr const char* kSessionsFile = "web-sessions";
std::string sessions_file_path(const std::string& station_dir);

// ---------------------------------------------------------------- requests and answers
struct Request {
    std::string method;  // "GET", "POST"
    std::string path;    // "/api/status"
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> form;  // a POST body, URL-encoded
    std::string cookie_session;               // the session cookie's value
    std::string csrf_token;                   // the X-CSRF-Token header
    std::uint64_t id = 0;                     // the same while the request is asked again
    std::int64_t arrived_ms = 0;              // when it came (platform::monotonic_ms)
    // Who asked: the client's address (an IPv6 one by its /64, which one host holds whole).
    std::string client = {};
};

struct Response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::map<std::string, std::string> headers;
    // Not answered yet: ask again at this monotonic millisecond or when the site changes
    // (a long poll, a log-in waiting for its hash or its delay). -1: answered.
    std::int64_t wait_until_ms = -1;
};

// What the site needs from beside the station.
struct SiteOptions {
    platform::WatchedConsole* console = nullptr;  // the screen and the key queue
    std::string password_hash;                    // the stored or the one-time password's
    // True while the station holds a data file open: files are then not read.
    std::function<bool()> station_files_busy = [] { return false; };
    std::function<std::int64_t()> now_ms = [] { return platform::monotonic_ms(); };
    // Where the sessions are kept across restarts ("" keeps them in memory only), and the
    // password they belong to: kept sessions are taken up again only under the same one.
    // Their times are written in calendar milliseconds.
    std::string sessions_file;
    std::string sessions_key;
    // Without a stored password: the one-time password the kept sessions must have been
    // opened with (its file outlives a restart of the run; a new one ends them).
    std::string sessions_one_time;
    std::function<std::int64_t()> calendar_ms = [] { return platform::calendar_seconds() * 1000; };
    // Runs the slow password check away from the station's thread and reports when done;
    // false when it cannot be started. Without it the check runs at once.
    std::function<bool(std::function<void()>)> run_aside;
    // The names in a station directory given by its DOS path (the mailboxes, the logs).
    std::function<std::vector<std::string>(const char*)> list_directory = [](const char*) {
        return std::vector<std::string>();
    };
};

// The routes, the sessions, the log-in and the views. handle() never waits: a request
// that must wait says so in its answer and is asked again.
class Site {
  public:
    explicit Site(SiteOptions options);
    ~Site();
    Response handle(const Request& request);
    // Something a waiting request may want at once: a finished password check.
    std::uint64_t changes() const;
    // Notes when the screen last changed and when the caller connected; called on every
    // idle call, so a poll can tell a screen the station has finished with from one it is
    // still writing.
    void watch_screen();

  private:
    struct State;
    struct Routes;
    std::unique_ptr<State> state_;
};

// JSON text with "<", ">" and "&" written as escapes, so no caller's text can close a tag
// of whatever document the text ends up in.
std::string safe_json(const std::string& json_dump);

// ---------------------------------------------------------------- the server
struct WebOptions {
    std::string address = "127.0.0.1";
    int port = 8073;
    std::string station_dir;        // where the password file lies
    std::string one_time_password;  // used when no password is stored (kept in its file)
    // The server's milliseconds for its deadlines and the log-in delays; when empty, the
    // host's real monotonic time (the station's own clock may run fast in a demonstration).
    std::function<std::int64_t()> now_ms;
};

// Parses "ADDR:PORT", ":PORT" or "PORT" (the address then 127.0.0.1).
bool parse_listen_address(const std::string& spec, WebOptions& out, std::string& error);
bool is_loopback(const std::string& address);

// The server as a service beside the station; nullptr with the reason when it cannot
// listen, or when it would listen beyond this machine without a stored password.
std::unique_ptr<platform::Service> make_web_service(const WebOptions& options,
                                                    platform::WatchedConsole& console,
                                                    platform::HostFiles* files, std::string& error);
// The port the service listens on (for tests that ask for any free port with 0).
int bound_port(const platform::Service& service);

// A random password for one run, for a station with none stored.
std::string make_one_time_password();
// The one-time password in a 0600 file of the station directory, where the sysop reads it:
// a restart of the same run (same_run: the station again, in the same environment) keeps
// the one stored, any other start makes a new one. False with the reason when it cannot
// be stored.
constexpr const char* kOneTimePasswordFile = "web-one-time-password";
std::string one_time_password_path(const std::string& station_dir);
bool keep_one_time_password(const std::string& station_dir, bool same_run, std::string& password,
                            std::string& error);
// Tells the sysop on the station's console, each time it draws its screen, where the web
// console is and, without a stored password, which file holds the one-time password (and
// the password itself when password_on_screen: a log line would carry it into the
// journal).
void announce_web_console(const WebOptions& options, int port, bool password_on_screen);

}  // namespace zorvik::web

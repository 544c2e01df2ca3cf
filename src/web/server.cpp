// The web console's HTTP server: libmicrohttpd without threads of its own, in its epoll
// mode, so the whole server is one descriptor in the station's idle wait and MHD_run()
// does its work in the idle call. A request that must wait (a long poll, a log-in) is
// suspended and asked again when the site changes or its time comes; nothing here ever
// blocks the station's thread. The one other thread is the slow password check's worker.
//
// No client holds the console from the others: each address gets a few of the
// connections, and each request's header and body must have come whole within a deadline
// from its start, however slowly its bytes keep coming.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.hpp"
#include "web/views.hpp"
#include "web/web.hpp"

namespace zorvik::web {

namespace {

constexpr std::size_t kBodyLimit = 8192;
constexpr unsigned kConnectionLimit = 64;
// A browser opens up to six connections to one server.
constexpr unsigned kConnectionsPerAddress = 8;
constexpr unsigned kConnectionTimeoutS = 60;
// From a connection's start, or from the answer before on a kept connection, to the whole
// of the next request's header and body.
constexpr std::int64_t kRequestDeadlineMs = 10000;
// The station calls the idle call thousands of times a second while it serves a caller;
// the server looks at its sockets at most this often, which no browser notices.
constexpr std::int64_t kServeEveryMs = 2;
// While a caller's bytes wait, the server stands back until this long after its last turn. Last
// served at 1000, it skips a run at 1050 and takes its turn at 1100.
constexpr std::int64_t kCallerFirstMs = 100;

// Milliseconds of the kernel's monotonic clock, so setting the system's date moves no deadline.
// All wake times of suspended requests are on this clock, because the site is given the same
// function.
std::int64_t real_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one form name or value: "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits
// after it, as in "%4" or "%zz", is kept as it stands.
std::string url_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Splits the body before decoding, so an encoded ampersand or equals sign stays inside its value.
// "a=1&b" gives a the value "1" and b an empty one; of a repeated name the last value wins.
std::map<std::string, std::string> form_fields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    // A position equal to the size is still valid for substr and gives an empty pair, which is
    // skipped. The step past the last pair makes the position size + 1 and ends the loop.
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(at, end - at);
        std::size_t eq = pair.find('=');
        if (!pair.empty())
            fields[url_decoded(pair.substr(0, eq))] =
                eq == std::string::npos ? "" : url_decoded(pair.substr(eq + 1));
        at = end + 1;
    }
    return fields;
}

namespace {

// What one connection's request gathered while it arrived.
struct Pending {
    // Kept over every retry of a suspended request, so its id and arrival time stay the same each
    // time the site is asked.
    Request request;
    std::string body;
    bool too_large = false;
};

struct Suspended {
    MHD_Connection* connection;
    Pending* pending;
    std::int64_t wake_ms;  // the server's milliseconds
};

// One connection while it lasts: since when its request has been arriving, until it has
// come whole.
struct Link {
    int fd = -1;
    std::int64_t since_ms = 0;
    bool arriving = true;
    bool cut = false;
};

// The client's address as the log-in delays know it: an IPv4 address (also one the IPv6
// socket maps), or an IPv6 address's /64 network.
std::string client_key(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    } else if (address && address->sa_family == AF_INET6) {
        in6_addr a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            ::inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
            return text;
        }
        std::memset(&a.s6_addr[8], 0, 8);
        ::inet_ntop(AF_INET6, &a, text, sizeof text);
        return std::string(text) + "/64";
    }
    return text;
}

// A thread that takes none of the process's signals: the station's stop and key
// signals are the main thread's, which holds them blocked through the exec of a restart,
// and a thread that took one then would lose it with the process image.
template <class Body>
std::thread thread_without_signals(Body body) {
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    struct Restore {
        sigset_t mask;
        ~Restore() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::move(body));
}

// The one thread the password checks run on, in turn, started with the first check and
// kept until the server stops. A thread that cannot be started refuses the check.
class CheckWorker {
  public:
    explicit CheckWorker(std::function<void()> after_each) : after_each_(std::move(after_each)) {}
    ~CheckWorker() { stop(); }

    bool run(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = thread_without_signals([this] { serve(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        work_.push_back(std::move(work));
        wanted_.notify_one();
        return true;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            wanted_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (stopping_) return;
            std::function<void()> work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            after_each_();
            lock.lock();
        }
    }

    std::function<void()> after_each_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

// Called by libmicrohttpd once for each query argument; an argument without a value arrives as
// null and is stored as empty. Returning MHD_YES keeps the iteration going.
MHD_Result collect_query(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* query = static_cast<std::map<std::string, std::string>*>(cls);
    if (key) (*query)[key] = value ? value : "";
    return MHD_YES;
}

std::string lookup(MHD_Connection* c, MHD_ValueKind kind, const char* key) {
    const char* v = MHD_lookup_connection_value(c, kind, key);
    return v ? v : "";
}

class WebService : public platform::Service {
  public:
    WebService(SiteOptions options, std::function<std::int64_t()> clock, int wake_read,
               int wake_write)
        : clock_(std::move(clock)),
          worker_([this, wake_write] { check_finished(wake_write); }),
          site_(with_aside(std::move(options))),
          wake_read_(wake_read),
          wake_write_(wake_write) {}
    ~WebService() override {
        if (daemon_) {
            // A waiting request is taken up once more and closed: the daemon stops only
            // with none suspended.
            stopping_ = true;
            for (const Suspended& s : suspended_) MHD_resume_connection(s.connection);
            suspended_.clear();
            MHD_run(daemon_);  // sees them resumed
            MHD_run(daemon_);  // takes them up
            MHD_stop_daemon(daemon_);
        }
        worker_.stop();
        ::close(wake_read_);
        ::close(wake_write_);
    }

    // where: the address as the sysop wrote it, for the reason it cannot be listened on.
    bool start(const sockaddr* address, bool ipv6, const std::string& where, std::string& error) {
        unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (ipv6 ? MHD_USE_IPv6 : 0);
        daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &WebService::on_request, this,
                                   MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_CONNECTION_LIMIT,
                                   kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                                   kConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
                                   kConnectionTimeoutS, MHD_OPTION_NOTIFY_CONNECTION,
                                   &WebService::on_connection, this, MHD_OPTION_NOTIFY_COMPLETED,
                                   &WebService::on_completed, this, MHD_OPTION_END);
        if (!daemon_) {
            error = "cannot listen on " + where + ": " + std::strerror(errno);
            return false;
        }
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
        epoll_fd_ = info ? info->epoll_fd : -1;
        info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
        port_ = info ? info->port : 0;
        return true;
    }
    int port() const { return port_; }

    int wait_descriptors(int* fds, int max) const override {
        int n = 0;
        if (n < max && epoll_fd_ >= 0) fds[n++] = epoll_fd_;
        if (n < max) fds[n++] = wake_read_;
        return n;
    }

    std::int64_t next_due_ms() const override {
        std::int64_t due = -1;
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        if (daemon_ && MHD_get_timeout(daemon_, &timeout) == MHD_YES)
            due = static_cast<std::int64_t>(timeout);
        std::int64_t now = clock_();
        auto sooner = [&](std::int64_t at) {
            std::int64_t in = std::max<std::int64_t>(0, at - now);
            due = due < 0 ? in : std::min(due, in);
        };
        for (const Suspended& s : suspended_) sooner(s.wake_ms);
        for (const Link* link : links_)
            if (link->arriving && !link->cut) sooner(link->since_ms + kRequestDeadlineMs);
        return due < 0 ? -1 : platform::monotonic_ms() + due;
    }

    void run() override {
        std::int64_t now = real_ms();
        site_.watch_screen();
        if (checks_done_.exchange(false)) {
            char drained[64];
            while (::read(wake_read_, drained, sizeof drained) > 0) {
            }
        }
        // Callers first: while the caller's bytes wait for the station the server waits, a
        // little at most, so a caller who never pauses still leaves it its turn.
        if (caller_input_waits() && now - last_served_ms_ < kCallerFirstMs) return;
        bool resumed = wake_due(clock_());
        if (!resumed && now - last_served_ms_ < kServeEveryMs) return;
        last_served_ms_ = now;
        cut_overdue(clock_());
        MHD_run(daemon_);
        // A resumed request is taken up again by the run after the one that saw it resumed.
        if (resumed) MHD_run(daemon_);
    }

  private:
    static bool caller_input_waits() {
        // The port can lie outside the channel table, so the range is checked before it is used as
        // an index.
        int port = traffic.current_port;
        if (port < 0 || port >= platform::kChannels) return false;
        platform::Channel* channel = platform::installed().channels[port];
        return channel && channel->receive_available();
    }

    // The password checks run on the worker, which says on the wake pipe when each is done.
    SiteOptions with_aside(SiteOptions options) {
        options.run_aside = [this](std::function<void()> work) {
            return worker_.run(std::move(work));
        };
        options.now_ms = clock_;
        return options;
    }
    void check_finished(int wake_write) {
        checks_done_ = true;
        char byte = 1;
        (void)!::write(wake_write, &byte, 1);
    }

    // Ends every connection whose request has not come whole by its deadline: its socket
    // is shut, and the server closes it as one its client closed.
    void cut_overdue(std::int64_t now) {
        for (Link* link : links_)
            if (link->arriving && !link->cut && now - link->since_ms >= kRequestDeadlineMs) {
                ::shutdown(link->fd, SHUT_RDWR);
                link->cut = true;
            }
    }

    static void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<WebService*>(cls);
        auto* link = static_cast<Link*>(*socket_context);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            link = new Link;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            link->fd = info ? info->connect_fd : -1;
            link->since_ms = self->clock_();
            self->links_.push_back(link);
            *socket_context = link;
        } else if (link) {
            auto& l = self->links_;
            l.erase(std::remove(l.begin(), l.end(), link), l.end());
            delete link;
            *socket_context = nullptr;
        }
    }

    static Link* link_of(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Link*>(info->socket_context) : nullptr;
    }

    // Resumes every waiting request whose time came or that the site's change may answer;
    // true when one was.
    bool wake_due(std::int64_t now) {
        // The seen count is not brought up to date here, so a request suspended after a change
        // nobody waited for may be resumed once early. The site then simply tells it to wait
        // again.
        if (suspended_.empty()) return false;
        std::uint64_t changes = site_.changes();
        bool changed = changes != seen_changes_;
        seen_changes_ = changes;
        // Both the loop and the erase below use this test. It depends on values fixed for the
        // whole call, so exactly the resumed entries leave the list and no connection is resumed
        // twice.
        auto due = [&](const Suspended& s) { return changed || now >= s.wake_ms; };
        bool any = false;
        for (const Suspended& s : suspended_)
            if (due(s)) {
                MHD_resume_connection(s.connection);
                any = true;
            }
        suspended_.erase(std::remove_if(suspended_.begin(), suspended_.end(), due),
                         suspended_.end());
        return any;
    }

    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url,
                                 const char* method, const char*, const char* upload_data,
                                 std::size_t* upload_size, void** state) {
        auto* self = static_cast<WebService*>(cls);
        auto* pending = static_cast<Pending*>(*state);
        if (self->stopping_) return MHD_NO;
        if (!pending) {
            pending = new Pending;
            Request& r = pending->request;
            r.method = method;
            r.path = url;
            r.id = ++self->next_id_;
            r.arrived_ms = self->clock_();
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            r.client = client_key(info ? info->client_addr : nullptr);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_query, &r.query);
            r.cookie_session = lookup(connection, MHD_COOKIE_KIND, "zorvik_session");
            r.csrf_token = lookup(connection, MHD_HEADER_KIND, "X-CSRF-Token");
            *state = pending;
            return MHD_YES;
        }
        if (*upload_size > 0) {
            if (pending->body.size() + *upload_size > kBodyLimit)
                pending->too_large = true;
            else
                pending->body.append(upload_data, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        return self->answer(connection, *pending);
    }

    MHD_Result answer(MHD_Connection* connection, Pending& pending) {
        if (Link* link = link_of(connection)) link->arriving = false;
        Response r;
        if (pending.too_large) {
            r.status = 413;
            r.body = "{\"error\":\"too large\"}";
        } else {
            if (pending.request.method == "POST" && pending.request.form.empty())
                pending.request.form = form_fields(pending.body);
            r = site_.handle(pending.request);
        }
        if (r.wait_until_ms >= 0) {
            MHD_suspend_connection(connection);
            suspended_.push_back({connection, &pending, r.wait_until_ms});
            return MHD_YES;
        }
        MHD_Response* response =
            MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
        for (const auto& [name, value] : r.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void on_completed(void* cls, MHD_Connection* connection, void** state,
                             MHD_RequestTerminationCode) {
        auto* self = static_cast<WebService*>(cls);
        auto& s = self->suspended_;
        s.erase(std::remove_if(s.begin(), s.end(),
                               [&](const Suspended& x) { return x.connection == connection; }),
                s.end());
        // A kept connection's next request is timed from here.
        if (Link* link = link_of(connection)) {
            link->arriving = true;
            link->since_ms = self->clock_();
        }
        delete static_cast<Pending*>(*state);
        *state = nullptr;
    }

    std::function<std::int64_t()> clock_;
    std::atomic<bool> checks_done_{false};
    CheckWorker worker_;
    Site site_;
    int wake_read_, wake_write_;
    MHD_Daemon* daemon_ = nullptr;
    int epoll_fd_ = -1;
    int port_ = 0;
    std::uint64_t next_id_ = 0;
    std::uint64_t seen_changes_ = 0;
    std::vector<Suspended> suspended_;
    std::vector<Link*> links_;
    bool stopping_ = false;
    std::int64_t last_served_ms_ = 0;
};

// The names in a station directory, through the host file layer's mapping.
std::vector<std::string> list_host_directory(platform::HostFiles* files, const char* dos_dir) {
    // Without a file layer, a mapped path or a readable directory the list is empty, with no
    // error. Names starting with a dot are left out, and the order is whatever the host gives.
    std::vector<std::string> names;
    std::string dir = files ? files->host_path(dos_dir) : std::string();
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

}  // namespace

bool is_loopback(const std::string& address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

bool parse_listen_address(const std::string& spec, WebOptions& out, std::string& error) {
    std::string address = "127.0.0.1", port = spec;
    std::size_t colon = spec.rfind(':');
    if (colon != std::string::npos) {
        address = spec.substr(0, colon);
        port = spec.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        if (address.empty()) address = "127.0.0.1";
    }
    char* end = nullptr;
    long number = std::strtol(port.c_str(), &end, 10);
    in6_addr v6{};
    in_addr v4{};
    bool numeric = ::inet_pton(AF_INET, address.c_str(), &v4) == 1 ||
                   ::inet_pton(AF_INET6, address.c_str(), &v6) == 1;
    if (port.empty() || !std::isdigit(static_cast<unsigned char>(port[0])) || *end != '\0' ||
        number > 65535) {
        error = "port must be a number from 0 to 65535, got '" + spec + "'";
        return false;
    }
    if (!numeric) {
        error = "the address must be numeric (as 127.0.0.1 or [::1]), got '" + spec + "'";
        return false;
    }
    out.address = address;
    out.port = static_cast<int>(number);
    return true;
}

std::unique_ptr<platform::Service> make_web_service(const WebOptions& options,
                                                    platform::WatchedConsole& console,
                                                    platform::HostFiles* files,
                                                    std::string& error) {
    SiteOptions site;
    site.console = &console;
    if (!read_password_hash(options.station_dir, site.password_hash, error)) return nullptr;
    site.sessions_file = sessions_file_path(options.station_dir);
    site.sessions_key = site.password_hash;
    if (site.password_hash.empty() && !is_loopback(options.address)) {
        error =
            "the web console listens beyond this machine only with a password (zorvik "
            "--web-password)";
        return nullptr;
    }
    if (site.password_hash.empty()) {
        site.password_hash = hash_password(options.one_time_password);
        site.sessions_key = site.password_hash;
        site.sessions_one_time = options.one_time_password;
    }
    if (site.password_hash.empty()) {
        error = "the web console has no password to check";
        return nullptr;
    }
    site.station_files_busy = [files] { return files && files->open_count() > 0; };
    site.list_directory = [files](const char* dos_dir) {
        return list_host_directory(files, dos_dir);
    };
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("the web console cannot make its pipe: ") + std::strerror(errno);
        return nullptr;
    }
    auto clock = options.now_ms ? options.now_ms : std::function<std::int64_t()>(real_ms);
    auto service = std::make_unique<WebService>(std::move(site), clock, wake[0], wake[1]);
    sockaddr_storage address{};
    bool ipv6 = options.address.find(':') != std::string::npos;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(options.port));
        ::inet_pton(AF_INET6, options.address.c_str(), &a->sin6_addr);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(options.port));
        ::inet_pton(AF_INET, options.address.c_str(), &a->sin_addr);
    }
    std::string where =
        (ipv6 ? "[" + options.address + "]" : options.address) + ":" + std::to_string(options.port);
    if (!service->start(reinterpret_cast<sockaddr*>(&address), ipv6, where, error)) return nullptr;
    return service;
}

// Gives 0 for a service of any other kind.
int bound_port(const platform::Service& service) {
    const auto* web = dynamic_cast<const WebService*>(&service);
    return web ? web->port() : 0;
}

}  // namespace zorvik::web

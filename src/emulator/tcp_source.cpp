// The TCP link source: people call the simulated TNC with telnet or any line terminal; a
// text-mode port is a TELNET server (protocol::telnet), a raw one passes every byte.
// Everything is non-blocking and runs in the station's thread; the listening socket and
// the callers sit behind one epoll descriptor, which the idle call can poll().
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"
#include "platform/host.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::emulator {

namespace {

namespace telnet = protocol::telnet;

constexpr std::size_t kMaxClients = 4;
// Above this much of the station's text not yet taken by the caller, the channel reports
// transmit-busy, as a TNC whose buffers are full.
constexpr std::size_t kBusyBacklog = 64 * 1024;
constexpr std::size_t kSocketBuffer = 64 * 1024;
// The station's text stops at kBusyBacklog (a little over it: a packet's worth turned into
// UTF-8, the bytes sent without asking); a TELNET client's answers are a few bytes each.
// A client whose unsent bytes pass this has asked for more than it ever reads: it is
// dropped, or it would grow the station without end.
constexpr std::size_t kMostUnsent = kBusyBacklog + 32 * 1024;
// The station's text goes on to the caller at each line end and at this much of a line, as
// a TNC sends a packet, not only when the station pauses: at once when the caller was
// sent nothing for kGatherMs (the first line of a listing, an answer), otherwise gathered
// with what follows until the station pauses (its next idle call), kGatherMs have passed
// since the last send, or kGatherBytes wait. A screen written in one go leaves in one send.
constexpr std::size_t kPacketBytes = 256;
constexpr std::int64_t kGatherMs = 2;
constexpr std::size_t kGatherBytes = 16 * 1024;
// While the station has this much of the caller's text unread, the caller is not read.
constexpr std::size_t kInputPause = 64 * 1024;
// A caller who keeps the channel busy this long is gone, as a link that fails: the
// station itself gives up on a channel busy for 30 seconds and restarts.
constexpr std::int64_t kStallSeconds = 20;
constexpr std::int64_t kAskSeconds = 120;
constexpr std::int64_t kCloseSeconds = 5;
constexpr int kCallTries = 3;
constexpr std::size_t kCallLineMax = 32;
constexpr const char* kAsk = "callsign: ";
constexpr const char* kInvalid = "invalid callsign\r\n";

struct Client {
    enum class Stage { asking, linked, closing, draining };
    int fd = -1;
    Stage stage = Stage::asking;
    std::int64_t since = 0;  // when the stage began
    std::string answer;      // the call-sign line so far
    int tries = 0;
    std::string air;        // the station's bytes, as on the air, not converted yet
    std::string wire;       // bytes on their way to the socket
    std::string partial;    // the caller's UTF-8 ending in a cut character
    bool after_cr = false;  // the caller's last byte was a CR: its LF or NUL goes
    telnet::Server telnet;  // text mode's protocol
    bool reading = true;
    bool writing = false;          // waiting for the socket to take more of wire
    std::int64_t sent_ms = -1;     // when flush() last gave the socket bytes, or -1
    std::int64_t busy_since = -1;  // when the backlog rose above kBusyBacklog, or -1
    CallerScreen screen;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The station's text for a terminal: CR LF line ends, no NUL bytes, UTF-8.
std::string terminal_text(std::string_view air) {
    std::string plain;
    for (char c : air) {
        if (c == '\0') continue;
        plain += c;
        if (c == '\r') plain += '\n';
    }
    return platform::cp932_to_utf8(plain);
}

class TcpSource final : public TcpLinkSource {
  public:
    explicit TcpSource(bool raw) : raw_(raw) {}
    ~TcpSource() override {
        for (auto& c : clients_) close_fd(*c);
        if (listen_fd_ >= 0) ::close(listen_fd_);
        if (epoll_fd_ >= 0) ::close(epoll_fd_);
    }

    bool listen(const std::string& host, int port, std::string& error);

    // The sockets are asked once per idle call, and not at all when the idle call's poll
    // found the epoll descriptor quiet: what arrives later makes the idle call's wait end
    // at once, and the TNC's next pump takes it.
    void descriptor_polled(bool ready) override { polled_quiet_ = !ready; }
    void idle_tick() override {
        events_taken_ = polled_quiet_;
        polled_quiet_ = false;
    }
    void poll() override {
        epoll_event events[16];
        int n = events_taken_ ? 0 : ::epoll_wait(epoll_fd_, events, 16, 0);
        events_taken_ = true;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == listen_fd_)
                accept_callers();
            else if (events[i].events == EPOLLOUT)
                continue;  // the socket takes more: service() below sends it
            else if (Client* c = find(events[i].data.fd))
                read_client(*c);
        }
        for (auto& c : clients_) service(*c);
        std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->fd < 0; });
    }

    void accept_link(const std::string& mycall) override {
        if (!pending_) return;
        pending_->stage = Client::Stage::linked;
        linked_ = pending_;
        to_caller(*linked_, linked_->screen.connected(mycall));
    }
    void refuse_link(const std::string& mycall) override {
        Client* c = pending_ ? pending_ : linked_;
        if (!c) return;
        to_caller(*c, c->screen.busy(mycall));
        if (c == linked_) linked_ = nullptr;
        begin_close(*c);
    }
    void send_data(std::string_view bytes) override {
        if (!linked_) return;
        linked_->screen.shown(bytes);
        to_caller(*linked_, bytes);
        if (bytes.find('\r') != std::string_view::npos || linked_->air.size() >= kPacketBytes)
            packet_ends(*linked_);
    }
    void end_link() override {
        if (!linked_) return;
        to_caller(*linked_, linked_->screen.disconnected());
        begin_close(*linked_);
        linked_ = nullptr;
    }
    // Nobody monitors the channel over TCP: the frame goes out unheard.
    void send_ui(const std::string&, const std::string&, std::string_view) override {}
    bool transmit_busy() override { return linked_ && backlogged(*linked_); }
    int wait_descriptor() const override { return epoll_fd_; }
    // The station's bytes are due at once unless the socket is full (its descriptor then
    // says when it takes more); the stages' limits in whole seconds.
    std::int64_t next_due_ms() const override {
        std::int64_t due = -1;
        auto earlier = [&due](std::int64_t t) {
            if (due < 0 || t < due) due = t;
        };
        for (const auto& c : clients_) {
            if (c->fd < 0) continue;
            if (!c->writing && (!c->wire.empty() || has_whole_text(*c)))
                earlier(platform::monotonic_ms());
            if (std::int64_t limit = stage_limit(*c); limit >= 0) earlier((limit + 1) * 1000);
        }
        return due;
    }
    int bound_port() const override { return bound_port_; }
    // Before the station's process ends or is replaced: what was gathered goes on.
    void flush_output() override {
        for (auto& c : clients_)
            if (c->fd >= 0 && c->stage != Client::Stage::draining) flush(*c);
    }

  private:
    static bool backlogged(const Client& c) { return c.air.size() + c.wire.size() >= kBusyBacklog; }

    // Whether air holds text flush() passes on now (a cut character waits for its rest).
    bool has_whole_text(const Client& c) const {
        if (c.air.empty()) return false;
        return raw_ || c.stage != Client::Stage::linked || detail::whole_sjis_prefix(c.air) > 0;
    }

    // The monotonic second after which the client's stage ends by time, or -1.
    static std::int64_t stage_limit(const Client& c) {
        switch (c.stage) {
            case Client::Stage::asking:
                return c.since + kAskSeconds;
            case Client::Stage::linked:
                return c.busy_since < 0 ? -1 : c.busy_since + kStallSeconds;
            case Client::Stage::closing:
            case Client::Stage::draining:
                return c.since + kCloseSeconds;
        }
        return -1;
    }

    Client* find(int fd) {
        for (auto& c : clients_)
            if (c->fd == fd) return c.get();
        return nullptr;
    }

    void watch(Client& c, bool reading, bool writing) {
        epoll_event ev{};
        ev.events = (reading ? static_cast<std::uint32_t>(EPOLLIN) : 0u) |
                    (writing ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
        ev.data.fd = c.fd;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
        c.reading = reading;
        c.writing = writing;
    }
    void watch(Client& c, bool reading) { watch(c, reading, c.writing); }

    void accept_callers() {
        for (;;) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (clients_.size() >= kMaxClients) {
                ::close(fd);
                continue;
            }
            // A small kernel buffer keeps the backlog where the TNC can see it, so a
            // caller who stops reading holds up the station as a full TNC would.
            int size = static_cast<int>(kSocketBuffer);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            detail::send_at_once(fd);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
            auto c = std::make_unique<Client>();
            c->fd = fd;
            c->since = platform::monotonic_seconds();
            c->wire = raw_ ? std::string(kAsk) : c->telnet.opening() + kAsk;
            clients_.push_back(std::move(c));
        }
    }

    void read_client(Client& c) {
        char buf[4096];
        while (c.fd >= 0) {
            if (c.stage == Client::Stage::linked && tnc_ &&
                tnc_->station_backlog() >= kInputPause) {
                watch(c, false);
                return;
            }
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (n <= 0) {
                client_gone(c);
                return;
            }
            std::string_view bytes(buf, static_cast<std::size_t>(n));
            std::string data;
            if (!raw_) {
                c.telnet.take(bytes, data, c.wire);
                bytes = data;
                if (c.air.size() + c.wire.size() > kMostUnsent) {
                    client_gone(c);
                    return;
                }
            }
            if (c.stage == Client::Stage::asking)
                take_answer(c, bytes);
            else if (c.stage == Client::Stage::linked)
                caller_bytes(c, bytes);
        }
    }

    // The call-sign question; what follows the answer in the same read is link data.
    void take_answer(Client& c, std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char ch = bytes[i];
            bool swallowed = c.after_cr && (ch == '\n' || ch == '\0');
            c.after_cr = false;
            if (swallowed) continue;
            if (ch != '\r' && ch != '\n') {
                if (c.answer.size() <= kCallLineMax) c.answer += ch;
                continue;
            }
            c.after_cr = ch == '\r';
            answer_line(c);
            if (c.stage != Client::Stage::asking) {
                if (c.stage == Client::Stage::linked && i + 1 < bytes.size())
                    caller_bytes(c, bytes.substr(i + 1));
                return;
            }
        }
    }

    void answer_line(Client& c) {
        std::string line = std::string(trim(c.answer));
        c.answer.clear();
        std::string call;
        if (line.empty()) {
            c.wire += kAsk;
        } else if (protocol::ax25::call_sign(line, call)) {
            request_link(c, call);
        } else if (++c.tries >= kCallTries) {
            c.wire += kInvalid;
            begin_close(c);
        } else {
            c.wire += kInvalid;
            c.wire += kAsk;
        }
    }

    void request_link(Client& c, const std::string& call) {
        if (!tnc_) {
            begin_close(c);
            return;
        }
        pending_ = &c;
        tnc_->incoming_link(call);
        pending_ = nullptr;
        if (c.stage == Client::Stage::asking) begin_close(c);
    }

    void caller_bytes(Client& c, std::string_view bytes) {
        if (!tnc_) return;
        if (raw_) {
            // Only the line end of the call-sign answer is not the caller's data.
            if (c.after_cr && !bytes.empty() && (bytes[0] == '\n' || bytes[0] == '\0'))
                bytes.remove_prefix(1);
            c.after_cr = false;
            tnc_->link_data(bytes);
            return;
        }
        std::string text = c.partial;
        text += bytes;  // each line end already one CR
        std::size_t whole = detail::whole_utf8_prefix(text);
        c.partial = text.substr(whole);
        tnc_->link_data(platform::utf8_to_cp932(std::string_view(text).substr(0, whole)));
    }

    void to_caller(Client& c, std::string_view air) { c.air += air; }

    // A line end or a packet's worth of a line, while the station is still writing.
    void packet_ends(Client& c) {
        const std::int64_t now = platform::monotonic_ms();
        if (c.sent_ms < 0 || now - c.sent_ms >= kGatherMs || c.air.size() >= kGatherBytes) flush(c);
    }

    void flush(Client& c) {
        if (raw_) {
            c.wire += c.air;
            c.air.clear();
        } else if (!c.air.empty()) {
            // A character cut at the end waits for its second byte, unless the link ends.
            std::size_t whole =
                c.stage == Client::Stage::linked ? detail::whole_sjis_prefix(c.air) : c.air.size();
            c.wire += telnet::escape(terminal_text(std::string_view(c.air).substr(0, whole)));
            c.air.erase(0, whole);
        }
        if (!c.wire.empty()) c.sent_ms = platform::monotonic_ms();
        switch (detail::send_pending(c.fd, c.wire, false)) {
            case detail::Sent::all:
                if (c.writing) watch(c, c.reading, false);
                return;
            case detail::Sent::blocked:
                // The idle call waits for the socket to take more.
                if (!c.writing) watch(c, c.reading, true);
                return;
            case detail::Sent::failed:
                client_gone(c);
                return;
        }
    }

    void service(Client& c) {
        if (c.fd < 0) return;
        if (c.stage != Client::Stage::draining) flush(c);
        if (c.fd < 0) return;
        std::int64_t now = platform::monotonic_seconds();
        switch (c.stage) {
            case Client::Stage::asking:
                if (now - c.since > kAskSeconds) begin_close(c);
                break;
            case Client::Stage::linked:
                if (!backlogged(c)) {
                    c.busy_since = -1;
                } else if (c.busy_since < 0) {
                    c.busy_since = now;
                } else if (now - c.busy_since > kStallSeconds) {
                    client_gone(c);
                    break;
                }
                if (tnc_) {
                    // Level-triggered: a caller read again reports what waits at once.
                    bool want = tnc_->station_backlog() < kInputPause;
                    if (want != c.reading) watch(c, want);
                }
                break;
            case Client::Stage::closing:
                if (c.air.empty() && c.wire.empty()) {
                    // Our last words reach the caller before the connection ends.
                    ::shutdown(c.fd, SHUT_WR);
                    c.stage = Client::Stage::draining;
                    c.since = now;
                } else if (now - c.since > kCloseSeconds) {
                    close_fd(c);
                }
                break;
            case Client::Stage::draining:
                if (now - c.since > kCloseSeconds)
                    close_fd(c);
                else
                    discard_input(c);
                break;
        }
    }

    void discard_input(Client& c) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_fd(c);
            return;
        }
    }

    void begin_close(Client& c) {
        if (c.stage == Client::Stage::closing || c.stage == Client::Stage::draining) return;
        c.stage = Client::Stage::closing;
        c.since = platform::monotonic_seconds();
        if (!c.reading) watch(c, true);  // what the caller still sends is read and dropped
    }

    // The caller's connection ended or failed.
    void client_gone(Client& c) {
        bool was_linked = &c == linked_;
        if (was_linked) linked_ = nullptr;
        close_fd(c);
        if (was_linked && tnc_) tnc_->link_gone();
    }

    void close_fd(Client& c) {
        if (c.fd < 0) return;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        if (&c == pending_) pending_ = nullptr;
    }

    bool raw_;
    bool events_taken_ = false;  // the sockets were asked since the last idle call
    bool polled_quiet_ = false;  // the idle call's poll found none of them ready
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int bound_port_ = 0;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* linked_ = nullptr;
    Client* pending_ = nullptr;  // the caller whose connect the TNC is answering
};

int port_of(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

bool TcpSource::listen(const std::string& host, int port, std::string& error) {
    std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot listen on " + where + ": " + ::gai_strerror(rc);
        return false;
    }
    int last_errno = 0;
    for (addrinfo* a = found; a && listen_fd_ < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 8) == 0) {
            listen_fd_ = fd;
        } else {
            last_errno = errno;
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listen_fd_ < 0) {
        error = "cannot listen on " + where + ": " + std::strerror(last_errno);
        return false;
    }
    bound_port_ = port_of(listen_fd_);
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) != 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TcpLinkSource> make_tcp_source(const std::string& host, int port, bool raw,
                                               std::string& error) {
    auto source = std::make_unique<TcpSource>(raw);
    if (!source->listen(host, port, error)) return nullptr;
    return source;
}

}  // namespace zorvik::emulator

// The one stream client of the link sources, and the socket steps the TCP callers' port
// shares with it. Everything is non-blocking and runs in the station's thread; a connect
// under way is looked at from the polls, a peer that is gone is tried again from them.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "emulator/detail.hpp"
#include "platform/host.hpp"

namespace zorvik::emulator {

namespace {

constexpr std::int64_t kRetryMs = 2000;
constexpr std::int64_t kConnectMs = 5000;
// How often a connect under way is looked at (its success wakes no wait for input).
constexpr std::int64_t kConnectCheckMs = 20;
// A peer that takes nothing more is offered the rest again this much later.
constexpr std::int64_t kBlockedRetryMs = 10;
constexpr int kDrainStepMs = 10;

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

void detail::send_at_once(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

detail::Sent detail::send_pending(int fd, std::string& wire, bool tty) {
    while (!wire.empty()) {
        ssize_t n = tty ? ::write(fd, wire.data(), wire.size())
                        : ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
        if (n > 0) {
            wire.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && would_block(errno)) return Sent::blocked;
        return Sent::failed;
    }
    return Sent::all;
}

StreamClient::StreamClient(const StreamPeer& peer, const std::string& label,
                           const std::string& peer_name, std::size_t most_unsent,
                           StreamEvents& events)
    : peer_(peer),
      label_(label),
      peer_name_(peer_name),
      most_unsent_(most_unsent),
      events_(events) {}

StreamClient::~StreamClient() {
    close_fd();
}

void StreamClient::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void StreamClient::poll() {
    if (state_ == State::down && platform::monotonic_ms() >= next_try_) open();
    if (state_ == State::connecting) check_connect(0);
}

bool StreamClient::wait_up(int timeout_ms) {
    if (state_ == State::down) open();
    if (state_ == State::connecting) check_connect(timeout_ms);
    return up();
}

std::int64_t StreamClient::next_due_ms() const {
    const std::int64_t now = platform::monotonic_ms();
    switch (state_) {
        case State::down:
            return next_try_;
        case State::connecting:
            return now + kConnectCheckMs;
        case State::up:
            break;
    }
    if (wire_.empty()) return -1;
    return blocked_ ? now + kBlockedRetryMs : now;
}

void StreamClient::open() {
    next_try_ = platform::monotonic_ms() + kRetryMs;
    if (!peer_.device.empty())
        open_tty();
    else
        start_connect();
}

void StreamClient::open_tty() {
    platform::TtyLine line;
    line.device = peer_.device;
    line.baud = peer_.baud;
    std::string why;
    fd_ = platform::open_tty(line, why);
    if (fd_ < 0) return lose("cannot open: " + why);
    on_up();
}

// A name with several addresses: each attempt takes the next one.
void StreamClient::start_connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(peer_.host.c_str(), std::to_string(peer_.port).c_str(), &hints, &found);
    if (rc != 0) return lose(std::string("cannot connect: ") + ::gai_strerror(rc));
    int count = 0;
    for (addrinfo* a = found; a; a = a->ai_next) ++count;
    addrinfo* a = found;
    for (int i = attempts_++ % count; i > 0; --i) a = a->ai_next;
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ >= 0) detail::send_at_once(fd_);
    int result = fd_ < 0 ? -1 : ::connect(fd_, a->ai_addr, a->ai_addrlen);
    int error = errno;
    ::freeaddrinfo(found);
    if (result == 0) return on_up();
    if (fd_ < 0 || error != EINPROGRESS)
        return lose(std::string("cannot connect: ") + std::strerror(error));
    state_ = State::connecting;
    connect_started_ = platform::monotonic_ms();
}

void StreamClient::check_connect(int timeout_ms) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
        if (platform::monotonic_ms() - connect_started_ > kConnectMs)
            lose("cannot connect: no answer");
        return;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return lose(std::string("cannot connect: ") + std::strerror(error));
    on_up();
}

void StreamClient::on_up() {
    state_ = State::up;
    input_.clear();
    wire_.clear();
    blocked_ = false;
    last_trouble_.clear();
    events_.stream_up();
}

// The peer is gone or cannot be reached: the TNC does not answer until it is back. The
// console hears of each new trouble once, not of every attempt that fails the same way.
void StreamClient::lose(const std::string& why) {
    bool was_up = state_ == State::up;
    close_fd();
    state_ = State::down;
    next_try_ = platform::monotonic_ms() + kRetryMs;
    input_.clear();
    wire_.clear();
    if (was_up || why != last_trouble_)
        platform::console_notice(label_ + why + "; the TNC does not answer until " + peer_name_ +
                                 " is back");
    last_trouble_ = why;
    events_.stream_lost();
}

void StreamClient::receive() {
    char buf[4096];
    while (state_ == State::up) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            input_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // A tty with nothing there reads 0 (VMIN 0); a socket's 0 is the peer's end.
        if (n == 0 && peer_.device.empty()) return lose(peer_name_ + " closed the connection");
        if (n == 0 || would_block(errno)) return;
        return lose(std::string("connection lost: ") + std::strerror(errno));
    }
}

void StreamClient::flush() {
    blocked_ = false;
    if (state_ != State::up) return;
    switch (detail::send_pending(fd_, wire_, !peer_.device.empty())) {
        case detail::Sent::all:
            return;
        case detail::Sent::blocked:
            blocked_ = true;
            break;
        case detail::Sent::failed:
            return lose(std::string("connection lost: ") + std::strerror(errno));
    }
    if (wire_.size() > most_unsent_) lose(peer_name_ + " takes nothing");
}

// In host time: the station's clock may stand while its process ends.
void StreamClient::drain(int slack_ms, int stuck_ms) {
    flush();
    const std::size_t bytes = wire_.size();
    const int line_ms = peer_.device.empty() ? 0 : static_cast<int>(bytes * 10'000 / peer_.baud);
    int waited = 0, stuck = 0;
    while (state_ == State::up && !wire_.empty() && stuck < stuck_ms &&
           waited < line_ms + slack_ms) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, kDrainStepMs);
        waited += kDrainStepMs;
        const std::size_t before = wire_.size();
        flush();
        stuck = wire_.size() < before ? 0 : stuck + kDrainStepMs;
    }
}

}  // namespace zorvik::emulator

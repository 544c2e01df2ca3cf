/*
 * Works a simulated TNC from both ends: bytes on the station's side of its serial line, and real
 * loopback sockets on the caller's side. The waits pump the TNC themselves between short pauses,
 * which lets one thread play both sides. They run for a fixed number of rounds, so a missing
 * answer ends in a short result or a failure value instead of a hang.
 */
#include "support/sim_caller.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::test {

namespace {
// 200 rounds of at most 10 ms.
constexpr int kRounds = 200;
// A round whose socket is ready ends sooner but still uses up one of the 200.
constexpr int kRoundMs = 10;
}  // namespace

void SimTerminal::type(const std::string& bytes) {
    for (char c : bytes) tnc_.send(static_cast<std::uint8_t>(c));
}

std::string SimTerminal::read() {
    std::string out;
    while (tnc_.receive_available()) out += static_cast<char>(tnc_.read());
    return out;
}

std::string SimTerminal::read_until(const std::string& ending) {
    std::string got;
    pump_until(tnc_, [&] {
        got += read();
        // The size is checked first because the subtraction is unsigned and would wrap while less
        // than the ending has come.
        return got.size() >= ending.size() &&
               got.compare(got.size() - ending.size(), ending.size(), ending) == 0;
    });
    return got;
}

std::string SimTerminal::command(const std::string& line) {
    type(line);
    // The zero byte is made by count, since a plain literal would end at it.
    type(std::string(1, '\0') + "\r");
    // Reads without pumping, so the result holds only what the TNC answered as soon as it got the
    // CR.
    return read();
}

TcpCaller::TcpCaller(platform::Channel& tnc, int port, int receive_buffer) : tnc_(tnc) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because TCP settles its window scaling in the handshake.
    if (fd_ >= 0 && receive_buffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A loopback connect completes in the kernel's backlog without the listener's help.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

TcpCaller::~TcpCaller() {
    close();
}

void TcpCaller::close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second close harmless and also stops send and the read loops from touching a
    // descriptor number that may since belong to something else.
    fd_ = -1;
}

void TcpCaller::send(const std::string& bytes) {
    // MSG_NOSIGNAL keeps a write to a closed connection from killing the test process with
    // SIGPIPE.
    if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool TcpCaller::wait_and_read(std::string& got) {
    // Pumped before the poll, so bytes the TNC sends now can be read in this same round.
    if (pumping_) tnc_.pump();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kRoundMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero is the peer's orderly close and a negative count an error such as a reset; both count
    // as closed and end the read loops.
    if (n <= 0) {
        peer_closed_ = true;
        return false;
    }
    got.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string TcpCaller::read_until(const std::string& ending, bool anywhere) {
    std::string got;
    for (int i = 0; i < kRounds && fd_ >= 0 && !peer_closed_; ++i) {
        // Only bytes read in this call are compared, so text returned by an earlier call cannot
        // match again.
        wait_and_read(got);
        bool done = anywhere
                        ? got.find(ending) != std::string::npos
                        : got.size() >= ending.size() &&
                              got.compare(got.size() - ending.size(), ending.size(), ending) == 0;
        if (done) break;
    }
    return got;
}

bool TcpCaller::read_to_close(std::string& got) {
    for (int i = 0; i < kRounds && fd_ >= 0 && !peer_closed_; ++i) wait_and_read(got);
    return peer_closed_;
}

namespace {

int port_of(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    // Other families, such as Unix sockets, get -1, which makes the search below pass over them.
    return -1;
}

}  // namespace

bool socket_sends_at_once(int local_port, int peer_port) {
    // Tries the process's own descriptor numbers in turn. Closed numbers and plain files fail
    // getsockname, listening sockets fail getpeername, and the first match gives the answer.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t local_len = sizeof local, peer_len = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
        if (port_of(local) < 0 || (local_port != 0 && port_of(local) != local_port)) continue;
        if (peer_port != 0 && port_of(peer) != peer_port) continue;
        int on = 0;
        socklen_t len = sizeof on;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
    }
    return false;
}

int listen_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets the port be bound again while an old connection on it is still in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int local_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Port 0 stands for failure here, as a bound socket never has it.
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

int accept_pumping(platform::Channel& tnc, int listen_fd) {
    for (int i = 0; i < kRounds && listen_fd >= 0; ++i) {
        tnc.pump();
        pollfd p{listen_fd, POLLIN, 0};
        if (::poll(&p, 1, kRoundMs) > 0)
            return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

bool pump_until(platform::Channel& tnc, const std::function<bool()>& cond) {
    for (int i = 0; i < kRounds; ++i) {
        tnc.pump();
        if (cond()) return true;
        ::poll(nullptr, 0, 1);
    }
    // One last look after the final pause. cond can run 201 times, so one that collects bytes must
    // append to what it has, as SimTerminal::read_until does.
    return cond();
}

}  // namespace zorvik::test

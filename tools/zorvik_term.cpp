// zorvik-term HOST:PORT: a caller's terminal for the simulated TNCs' text-mode ports, for
// those without a telnet client. The port speaks TELNET with UTF-8 and CR LF line ends,
// so this is a thin TELNET client and a line terminal: it agrees to BINARY and
// SUPPRESS-GO-AHEAD and refuses every other option, each line typed (edited by the
// terminal itself) goes out with a CR LF, and what the station sends is shown as it
// comes, without the CRs and the protocol's commands. End of input (Ctrl-D) hangs up; the
// program ends when the station's side closes.
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/protocol.hpp"

namespace {

namespace telnet = zorvik::protocol::telnet;

const char* const kUsage =
    "usage: zorvik-term HOST:PORT\n"
    "  calls a station's simulated TNC on a text-mode port (zorvik --portN sim:HOST:PORT),\n"
    "  for example: zorvik-term 127.0.0.1:7301 (a HOST may be written [::1])\n";

bool split_address(const std::string& arg, std::string& host, std::string& port) {
    std::size_t colon = arg.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == arg.size()) return false;
    host = arg.substr(0, colon);
    port = arg.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return port.find_first_not_of("0123456789") == std::string::npos;
}

int connect_to(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "zorvik-term: %s: %s\n", host.c_str(), ::gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        std::fprintf(stderr, "zorvik-term: cannot call %s:%s: %s\n", host.c_str(), port.c_str(),
                     std::strerror(error));
    return fd;
}

bool write_all(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The station's text as a terminal on this side shows it: LF line ends.
bool show(const char* bytes, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != '\r' && bytes[i] != '\0') text += bytes[i];
    return write_all(STDOUT_FILENO, text.data(), text.size());
}

// The caller's lines with the CR LF line ends of a telnet client.
bool send_typed(int fd, const char* bytes, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') text += '\r';
        text += bytes[i];
    }
    text = telnet::escape(text);
    return write_all(fd, text.data(), text.size());
}

// Ctrl-C erases the line being typed, as a telnet client's does, and goes to the station
// as an interrupt (which it ignores): the call stays up.
volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) {
    interrupted = 1;
}

bool send_interrupt(int fd) {
    interrupted = 0;
    const char ip[] = {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kIp)};
    return write_all(fd, ip, sizeof ip);
}

// The station's bytes without the protocol, and its negotiation answered.
bool take_from_station(int fd, telnet::Receiver& receiver, telnet::Options& options,
                       const char* bytes, std::size_t n) {
    std::string data;
    receiver.take(std::string_view(bytes, n), data);
    std::string& answers = options.output();
    if (!answers.empty() && !write_all(fd, answers.data(), answers.size())) return false;
    answers.clear();
    return show(data.data(), data.size());
}

int converse(int fd) {
    telnet::Options options;
    for (std::uint8_t option : {telnet::kBinary, telnet::kSuppressGoAhead}) {
        options.allow_ours(option);
        options.allow_peers(option);
    }
    telnet::Receiver receiver(options, false);
    pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char buf[4096];
    for (;;) {
        if (interrupted && !send_interrupt(fd)) return 1;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::fputs("\n[the station closed the connection]\n", stderr);
                return 0;
            }
            if (!take_from_station(fd, receiver, options, buf, static_cast<std::size_t>(n)))
                return 1;
        }
        if (fds[1].revents) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::shutdown(fd, SHUT_WR);  // hanging up; what the station still sends shows
                fds[1].fd = -1;
                continue;
            }
            if (!send_typed(fd, buf, static_cast<std::size_t>(n))) return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string host, port;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || !split_address(argv[1], host, port)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int fd = connect_to(host, port);
    if (fd < 0) return 1;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    int status = converse(fd);
    ::close(fd);
    return status;
}

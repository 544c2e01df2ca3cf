#include "web/web_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zorvik::test {

WebClient::WebClient(const char* from, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // The kernel completes the connection from the server's backlog.
    connected_ = connected_ && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

WebClient::~WebClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool WebClient::send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void WebClient::take() {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
        return;
    }
}

bool WebClient::answered() const {
    std::size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::size_t length = 0;
    std::size_t at = got.find("Content-Length: ");
    if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
    return got.size() >= end + 4 + length;
}

WebAnswer parse_answer(const std::string& got) {
    WebAnswer a;
    if (got.compare(0, 9, "HTTP/1.1 ") == 0) a.status = std::stoi(got.substr(9, 3));
    std::size_t at = got.find("zorvik_session=");
    if (at != std::string::npos) a.cookie = got.substr(at + 15, got.find(';', at) - at - 15);
    std::size_t body = got.find("\r\n\r\n");
    if (body != std::string::npos && body + 4 < got.size())
        a.body = nlohmann::json::parse(got.substr(body + 4), nullptr, false);
    return a;
}

std::string login_request(const std::string& password) {
    std::string form = "password=" + password;
    return "POST /login HTTP/1.1\r\nHost: zorvik\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
}

std::string get_request(const std::string& path, const std::string& cookie) {
    return "GET " + path + " HTTP/1.1\r\nHost: zorvik\r\nCookie: zorvik_session=" + cookie +
           "\r\n\r\n";
}

}  // namespace zorvik::test

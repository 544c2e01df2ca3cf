// A web console client for the tests that meet the server on real sockets: a connection
// from a loopback address of the test's choosing (127.0.0.2 and on reach a server on
// 127.0.0.1 as other hosts would), the requests the page makes, and their answers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zorvik::test {

class WebClient {
  public:
    WebClient(const char* from, int port);
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;
    ~WebClient();

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // False when the bytes could not all be sent.
    bool send(const std::string& bytes);
    // Takes what has come without waiting; closed once the server ended the connection.
    void take();
    // A whole answer has come: its header and as much body as it says.
    bool answered() const;

    std::string got;
    bool closed = false;

  private:
    int fd_ = -1;
    bool connected_ = false;
};

struct WebAnswer {
    int status = 0;       // 0: none came
    std::string cookie;   // the session cookie's value it sets
    nlohmann::json body;  // discarded when no JSON
};
WebAnswer parse_answer(const std::string& got);

std::string login_request(const std::string& password);
std::string get_request(const std::string& path, const std::string& cookie);

}  // namespace zorvik::test

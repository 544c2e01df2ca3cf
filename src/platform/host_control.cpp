// The sysop's control socket: a Unix-domain stream socket in the station directory, served
// in the idle call. Who may connect is the file's mode (0600, the station's user); each
// connection brings one request line and gets one answer line.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/host.hpp"

namespace zorvik::platform {
namespace {

constexpr std::size_t kRequestLimit = 512;  // bytes of a request line
constexpr std::size_t kClientLimit = 16;    // connections taken at once; more wait in the backlog
constexpr std::int64_t kClientLimitMs = 30000;  // a client that sends no line in this time goes

struct Client {
    int fd = -1;
    std::string in;
    std::string out;
    bool asked = false;  // the request line is whole
    bool answered = false;
    std::int64_t since_ms = 0;
};

bool make_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Whether a station answers on the socket at path.
bool someone_listens(const sockaddr_un& address) {
    // Without waiting: a live station whose backlog is full answers EAGAIN, and a start-up
    // must not hang on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    ::close(fd);
    return answered;
}

// The socket a station left behind (killed, or restarted by an exec) is taken away; a file
// that is no socket, or a socket a live station answers on, stays and the new one is refused.
bool clear_the_place(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || (error = std::strerror(errno), false);
    if (!S_ISSOCK(st.st_mode)) return error = path + " is there and is no socket", false;
    if (someone_listens(address))
        return error = "a station already runs there (" + path + ")", false;
    if (::unlink(path.c_str()) != 0) return error = path + ": " + std::strerror(errno), false;
    return true;
}

// The socket's file goes at exit() too, which ends the process without the entry's
// destructors; only the file this run made.
std::string made_path;
dev_t made_dev = 0;
ino_t made_ino = 0;

void remove_made_socket() {
    struct stat st;
    if (made_path.empty() || ::lstat(made_path.c_str(), &st) != 0) return;
    if (st.st_dev == made_dev && st.st_ino == made_ino) ::unlink(made_path.c_str());
    made_path.clear();
}

class ControlSocket : public Service {
  public:
    ControlSocket(int fd, ControlAnswer answer) : fd_(fd), answer_(std::move(answer)) {}
    ~ControlSocket() override {
        for (Client& c : clients_) ::close(c.fd);
        ::close(fd_);
        remove_made_socket();
    }
    int wait_descriptors(int* fds, int max) const override {
        int n = 0;
        if (n < max && clients_.size() < kClientLimit) fds[n++] = fd_;
        for (const Client& c : clients_)
            if (n < max && !c.asked) fds[n++] = c.fd;
        return n;
    }
    std::int64_t next_due_ms() const override {
        for (const Client& c : clients_)
            if (c.asked) return monotonic_ms() + 100;  // an answer waits for the station
        return -1;
    }
    // Nothing to take or read when the idle call's poll found every descriptor quiet.
    void descriptors_polled(bool any_ready) override { polled_quiet_ = !any_ready; }
    void run() override {
        if (!polled_quiet_) {
            take_new_clients();
            for (Client& c : clients_) read_request(c);
        }
        polled_quiet_ = false;
        answer_in_order();
        for (Client& c : clients_) send_answer(c);
        drop_finished();
    }

  private:
    void take_new_clients() {
        while (clients_.size() < kClientLimit) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            Client c;
            c.fd = fd;
            c.since_ms = monotonic_ms();
            clients_.push_back(std::move(c));
        }
    }
    static void read_request(Client& c) {
        char buf[256];
        while (!c.asked) {
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            if (got < 0) return;
            if (got == 0) {  // the client is done writing: what came is the request
                c.asked = true;
                return;
            }
            c.in.append(buf, static_cast<std::size_t>(got));
            const std::size_t end = c.in.find('\n');
            if (end != std::string::npos) {
                c.in.resize(end);
                c.asked = true;
            } else if (c.in.size() > kRequestLimit) {
                c.out = "{\"result\":\"usage\",\"reason\":\"the request line is too long\"}\n";
                c.asked = c.answered = true;
            }
        }
    }
    // Requests are answered in the order they came; one the station cannot take yet holds
    // the ones behind it.
    void answer_in_order() {
        for (Client& c : clients_) {
            if (c.answered) continue;
            if (!c.asked) continue;
            std::string reply;
            if (!answer_(c.in, reply)) return;
            c.out = reply + "\n";
            c.answered = true;
        }
    }
    static void send_answer(Client& c) {
        while (c.answered && !c.out.empty()) {
            const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                if (sent < 0 && errno == EAGAIN) return;
                c.out.clear();  // the client is gone
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(sent));
        }
    }
    void drop_finished() {
        const std::int64_t now = monotonic_ms();
        for (auto it = clients_.begin(); it != clients_.end();) {
            const bool done = it->answered && it->out.empty();
            const bool stale = !it->asked && now - it->since_ms > kClientLimitMs;
            if (done || stale) {
                ::close(it->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }

    int fd_;
    bool polled_quiet_ = false;
    ControlAnswer answer_;
    std::deque<Client> clients_;
};

}  // namespace

std::unique_ptr<Service> make_control_socket(const std::string& path, ControlAnswer answer,
                                             std::string& error) {
    sockaddr_un address;
    if (!make_address(path, address)) return error = path + ": the path is too long", nullptr;
    if (!clear_the_place(path, address, error)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return error = std::strerror(errno), nullptr;
    // Made 0600 from the start: no moment in which another user could connect.
    const mode_t before = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(before);
    struct stat st;
    if (bound != 0 || ::listen(fd, 64) != 0 || ::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    made_path = path;
    made_dev = st.st_dev;
    made_ino = st.st_ino;
    static bool registered = false;
    if (!registered) registered = std::atexit(remove_made_socket) == 0;
    return std::make_unique<ControlSocket>(fd, std::move(answer));
}

}  // namespace zorvik::platform

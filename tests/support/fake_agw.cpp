#include "support/fake_agw.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "support/sim_caller.hpp"

namespace zorvik::test {

namespace {

// 200 rounds of at most 10 ms.
constexpr int kRounds = 200;
constexpr int kRoundMs = 10;

// Goes from the highest byte down, so 2C 01 00 00 gives 0x12C, 300. The cast keeps bytes from 0x80
// up from being sign-extended into the sum.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

// With no NUL in the field, find gives npos and all ten bytes are kept.
std::string call_field(const std::string& s, std::size_t at) {
    std::string field = s.substr(at, 10);
    return field.substr(0, field.find('\0'));
}

// The header written out by hand, so the source's own encoder is not tested with itself.
std::string header(const FakeAgwServer::Frame& f) {
    std::string h(36, '\0');
    h[0] = static_cast<char>(f.port);
    h[4] = f.kind;
    h[6] = static_cast<char>(f.pid);
    // At most nine characters are copied, so the tenth byte of each name field stays the NUL from
    // the fill.
    for (std::size_t i = 0; i < f.from.size() && i < 9; ++i) h[8 + i] = f.from[i];
    for (std::size_t i = 0; i < f.to.size() && i < 9; ++i) h[18 + i] = f.to[i];
    std::uint32_t n = static_cast<std::uint32_t>(f.data.size());
    for (int i = 0; i < 4; ++i) h[28 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return h;
}

}  // namespace

FakeAgwServer::FakeAgwServer() {
    listen_ = listen_loopback(0);
    port_ = local_port(listen_);
}

FakeAgwServer::~FakeAgwServer() {
    drop_client();
    stop_listening();
}

void FakeAgwServer::stop_listening() {
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

// Uses the port_ kept from the constructor, so a source set to that port can connect again.
bool FakeAgwServer::listen_again() {
    if (listen_ < 0) listen_ = listen_loopback(port_);
    return listen_ >= 0;
}

// Half a frame left in buffer_ must go, or the next connection's first header would be read from
// the wrong place. Frames already parsed stay available.
void FakeAgwServer::drop_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    buffer_.clear();
}

bool FakeAgwServer::accept(platform::Channel& tnc) {
    if (client_ < 0) client_ = accept_pumping(tnc, listen_);
    return client_ >= 0;
}

// True only when bytes came in. With no client it returns without waiting, so such rounds take no
// poll time.
bool FakeAgwServer::pump_once(platform::Channel& tnc) {
    tnc.pump();
    if (client_ < 0) return false;
    pollfd p{client_, POLLIN, 0};
    if (::poll(&p, 1, kRoundMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n <= 0) {
        drop_client();
        return false;
    }
    raw_.append(buf, static_cast<std::size_t>(n));
    buffer_.append(buf, static_cast<std::size_t>(n));
    parse();
    return true;
}

void FakeAgwServer::parse() {
    while (buffer_.size() >= 36) {
        std::uint32_t n = le32(buffer_, 28);
        // An incomplete frame waits for more bytes. With 50 buffered and a data length of 10, one
        // frame takes 46 and 4 remain.
        if (buffer_.size() < 36 + n) return;
        Frame f;
        f.port = static_cast<std::uint8_t>(buffer_[0]);
        f.kind = buffer_[4];
        f.pid = static_cast<std::uint8_t>(buffer_[6]);
        f.from = call_field(buffer_, 8);
        f.to = call_field(buffer_, 18);
        f.data = buffer_.substr(36, n);
        frames_.push_back(f);
        buffer_.erase(0, 36 + n);
    }
}

bool FakeAgwServer::read_until(platform::Channel& tnc, const std::function<bool()>& cond) {
    for (int i = 0; i < kRounds; ++i) {
        if (cond()) return true;
        pump_once(tnc);
    }
    // Checked once more, since the last round may have brought what was awaited.
    return cond();
}

bool FakeAgwServer::next(platform::Channel& tnc, char kind, Frame& out) {
    // Kept outside the condition so that each round goes on where the last stopped. When nothing
    // matches, taken_ is unmoved and the frames passed over can still be taken.
    std::size_t at = taken_;
    bool found = read_until(tnc, [&] {
        for (; at < frames_.size(); ++at)
            if (frames_[at].kind == kind) return true;
        return false;
    });
    if (!found) return false;
    out = frames_[at];
    taken_ = at + 1;
    return true;
}

std::vector<FakeAgwServer::Frame> FakeAgwServer::settle(platform::Channel& tnc, int rounds) {
    for (int i = 0; i < rounds; ++i) pump_once(tnc);
    return take();
}

std::vector<FakeAgwServer::Frame> FakeAgwServer::take() {
    std::vector<Frame> fresh(frames_.begin() + static_cast<std::ptrdiff_t>(taken_), frames_.end());
    taken_ = frames_.size();
    return fresh;
}

// Does nothing without a client. MSG_NOSIGNAL makes a write to a closed connection fail instead of
// raising SIGPIPE, which would end the test program.
void FakeAgwServer::send(const Frame& frame) {
    if (client_ < 0) return;
    std::string bytes = header(frame) + frame.data;
    ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string agw_header(char port, char kind, char pid, const std::string& from,
                       const std::string& to, std::uint8_t length) {
    auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
    return std::string(1, port) + zeros(3) + kind + zeros(1) + pid + zeros(1) + from +
           zeros(10 - from.size()) + to + zeros(10 - to.size()) + static_cast<char>(length) +
           zeros(3) + zeros(4);
}

protocol::agw::Frame agw_frame(char kind, const std::string& from, const std::string& to,
                               const std::string& data, int pid, int radio) {
    protocol::agw::Frame f;
    f.port = radio;
    f.kind = kind;
    f.pid = pid;
    f.from = from;
    f.to = to;
    f.data = data;
    return f;
}

void FakeAgwServer::send(char kind, const std::string& from, const std::string& to,
                         const std::string& data, int pid, int radio) {
    send(agw_frame(kind, from, to, data, pid, radio));
}

void FakeAgwServer::send_outstanding(const std::string& own, const std::string& remote, int count,
                                     int radio) {
    std::string n(4, '\0');
    for (int i = 0; i < 4; ++i) n[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    send('Y', own, remote, n, 0, radio);
}

}  // namespace zorvik::test

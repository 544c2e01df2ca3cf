// The KISS link source: the simulated TNC-2 in front of a KISS TNC (over TCP, as Dire
// Wolf's KISS port, or on a tty or pseudo-terminal), with the station's own AX.25 link
// layer between them. Everything is non-blocking and runs in the station's thread; the
// socket or the tty is the wait descriptor of the idle call, and the link's timers are
// the channel's next due time.
//
// The TNC-2 parameters say how the link runs: MAXFRAME the window, PACLEN the length of
// the station's packets, FRACK T1, RESPTIME T2, CHECK T3, RETRY N2; TXDELAY and DWAIT go
// to the KISS TNC as its key-up delay and slot time.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/ax25_frame.hpp"
#include "emulator/ax25_link.hpp"
#include "emulator/detail.hpp"
#include "emulator/emulator.hpp"
#include "emulator/kiss.hpp"
#include "platform/platform.hpp"

namespace zorvik::emulator {

namespace {

constexpr std::int64_t kRetryMs = 2000;
constexpr std::int64_t kConnectMs = 5000;
// The station's text not yet acknowledged: this much makes the channel transmit-busy.
constexpr std::size_t kBusyBytes = 4096;
// A link that takes nothing while the station waits on it this long has failed: the
// station itself gives up on a channel busy for 30 seconds.
constexpr std::int64_t kStallMs = 20000;
// Bytes of the caller's the station has not read yet that make the link say RNR.
constexpr std::size_t kBacklogBusy = 8192;
constexpr std::size_t kWireMax = 256 * 1024;
// Before the station exits or chains, the frames the KISS TNC has not taken yet get the
// time their bytes need at the line's speed and this much more; a KISS TNC that takes
// nothing for this long gets no more.
constexpr int kFlushSlackMs = 1000;
constexpr int kFlushStuckMs = 2000;
constexpr int kSlowestAirBps = 1200;
constexpr int kTxTail = 3;  // 10 ms units; a TNC-2 has no parameter for it

int number_or(const std::string& text, int fallback) {
    int n = 0;
    return detail::decimal_text(text, 65535, n) ? n : fallback;
}

speed_t tty_speed(int baud) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate rates[] = {{1200, B1200},   {2400, B2400},    {4800, B4800},
                                 {9600, B9600},   {19200, B19200},  {38400, B38400},
                                 {57600, B57600}, {115200, B115200}};
    for (const Rate& r : rates)
        if (r.baud == baud) return r.speed;
    return B0;
}

// A speed as written on the command line.
bool tty_baud(std::string_view text, int& baud) {
    for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        if (text == std::to_string(b)) {
            baud = b;
            return true;
        }
    }
    return false;
}

class KissSource final : public LinkSource, private ax25::LinkOutput {
  public:
    KissSource(const KissSpec& spec, int port_number)
        : spec_(spec), label_("[PORT" + std::to_string(port_number) + " KISS " + where() + "] ") {}
    ~KissSource() override { close_fd(); }

    // ------------------------------------------------------------ LinkSource
    void poll() override {
        std::int64_t now = platform::monotonic_ms();
        if (state_ == State::down && now >= next_try_) open_transport();
        if (state_ == State::connecting) check_connect(0);
        if (state_ != State::up) return;
        read_input();
        service();
    }
    void idle_tick() override {
        if (state_ != State::up) return;
        // The station has paused: what it sent without a CR goes out now, as a TNC-2's
        // packet timer would send it.
        if (!partial_.empty() && !transmit_busy()) end_packet();
        service();
    }
    void accept_link(const std::string&) override { link_.accept(); }
    void refuse_link(const std::string&) override { link_.refuse(); }
    void send_data(std::string_view bytes) override {
        if (!link_.linked()) return;
        std::size_t paclen = packet_length();
        for (char c : bytes) {
            partial_ += c;
            if (c == '\r' || partial_.size() >= paclen) end_packet();
        }
        flush();
    }
    void end_link() override {
        if (!partial_.empty()) end_packet();
        link_.close();
        flush();
    }
    void send_ui(const std::string& from, const std::string& to, std::string_view payload) override;
    void mycall_changed(const std::string&) override { sync_settings(); }
    void flush_output() override;
    bool transmit_busy() override {
        return link_.linked() && link_.queued_bytes() + partial_.size() >= kBusyBytes;
    }
    bool answering() const override { return state_ == State::up; }
    int wait_descriptor() const override { return fd_; }
    std::int64_t next_due_ms() const override {
        if (state_ != State::up) return next_try_;
        if (!partial_.empty()) return platform::monotonic_ms();
        return link_.next_due_ms();
    }

    bool wait_ready(int timeout_ms) {
        if (state_ == State::down) open_transport();
        if (state_ == State::connecting) check_connect(timeout_ms);
        return state_ == State::up;
    }

  private:
    enum class State { down, connecting, up };

    std::string where() const {
        return spec_.serial ? spec_.device : spec_.host + ":" + std::to_string(spec_.port);
    }

    // ------------------------------------------------------------ ax25::LinkOutput
    void transmit(const ax25::Frame& f) override {
        wire_ += kiss::encode(spec_.channel, kiss::data, ax25::encode_frame(f));
    }
    void incoming(const std::string& call) override {
        if (tnc_) tnc_->incoming_link(call);
    }
    void received(std::string_view info) override {
        if (tnc_) tnc_->link_data(info);
    }
    void gone() override {
        partial_.clear();
        if (tnc_) tnc_->link_gone();
    }

    // ------------------------------------------------------------ the transport
    void open_transport();
    void open_tty();
    void start_connect();
    void check_connect(int timeout_ms);
    void on_up();
    void lost(const std::string& why);
    void read_input();
    void flush();
    void close_fd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // A line of its own on the sysop's console.
    void notice(const std::string& text) { platform::console_notice(label_ + text); }

    // ------------------------------------------------------------ the link
    void service() {
        sync_settings();
        link_.tick(platform::monotonic_ms());
        if (tnc_) link_.set_busy(tnc_->station_backlog() >= kBacklogBusy);
        give_up_stalled_link();
        flush();
    }
    void sync_settings();
    std::size_t packet_length() const {
        // PACLEN 0 is 256 on a TNC-2.
        int n = tnc_ ? number_or(tnc_->parameter("PACLEN"), 128) : 128;
        return n <= 0 || n > 256 ? 256 : static_cast<std::size_t>(n);
    }
    void end_packet() {
        link_.send(std::move(partial_));
        partial_.clear();
    }
    void give_up_stalled_link();

    KissSpec spec_;
    std::string label_;
    State state_ = State::down;
    int fd_ = -1;
    std::int64_t next_try_ = 0;
    std::int64_t connect_started_ = 0;
    std::string last_trouble_;
    std::string wire_;
    kiss::Decoder decoder_;
    ax25::Link link_{*this};
    // The parameters the KISS TNC and the link were last set from.
    std::string access_key_, link_key_;
    std::string partial_;  // the packet being put together
    std::size_t last_queued_ = 0;
    std::int64_t progress_at_ = 0;
};

// ---------------------------------------------------------------- the transport
void KissSource::open_transport() {
    next_try_ = platform::monotonic_ms() + kRetryMs;
    if (spec_.serial)
        open_tty();
    else
        start_connect();
}

void KissSource::open_tty() {
    fd_ = ::open(spec_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return lost(std::string("cannot open: ") + std::strerror(errno));
    termios tio{};
    speed_t speed = tty_speed(spec_.baud);
    if (speed == B0) return lost("unsupported speed " + std::to_string(spec_.baud));
    if (::tcgetattr(fd_, &tio) != 0) return lost("not a serial line");
    ::cfmakeraw(&tio);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
        return lost(std::string("cannot set the line: ") + std::strerror(errno));
    on_up();
}

void KissSource::start_connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(spec_.host.c_str(), std::to_string(spec_.port).c_str(), &hints, &found);
    if (rc != 0) return lost(std::string("cannot connect: ") + ::gai_strerror(rc));
    fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int result = fd_ < 0 ? -1 : ::connect(fd_, found->ai_addr, found->ai_addrlen);
    int error = errno;
    ::freeaddrinfo(found);
    if (result == 0) return on_up();
    if (fd_ < 0 || error != EINPROGRESS)
        return lost(std::string("cannot connect: ") + std::strerror(error));
    state_ = State::connecting;
    connect_started_ = platform::monotonic_ms();
}

void KissSource::check_connect(int timeout_ms) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
        if (platform::monotonic_ms() - connect_started_ > kConnectMs)
            lost("cannot connect: no answer");
        return;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error != 0) return lost(std::string("cannot connect: ") + std::strerror(error));
    on_up();
}

void KissSource::on_up() {
    state_ = State::up;
    wire_.clear();
    decoder_ = kiss::Decoder();
    access_key_.clear();
    last_trouble_.clear();
    notice("open, TNC port " + std::to_string(spec_.channel));
    sync_settings();
    flush();
}

// The KISS TNC is gone or cannot be reached: so is the link through it, and the TNC-2
// does not answer until it is back. The console hears of each new trouble once.
void KissSource::lost(const std::string& why) {
    bool was_up = state_ == State::up;
    close_fd();
    state_ = State::down;
    next_try_ = platform::monotonic_ms() + kRetryMs;
    wire_.clear();
    partial_.clear();
    if (was_up || why != last_trouble_)
        notice(why + "; the TNC does not answer until the KISS TNC is back");
    last_trouble_ = why;
    bool had_link = link_.linked();
    link_.forget();
    if (had_link && tnc_) tnc_->link_gone();
}

void KissSource::read_input() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0 && !spec_.serial) return lost("the KISS TNC closed the connection");
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return lost(std::string("connection lost: ") + std::strerror(errno));
    }
    int port = 0;
    std::uint8_t command = 0;
    std::string payload;
    std::int64_t now = platform::monotonic_ms();
    while (state_ == State::up && decoder_.next(port, command, payload)) {
        ax25::Frame f;
        if (port == spec_.channel && command == kiss::data && ax25::decode_frame(payload, f))
            link_.receive(f, now);
    }
}

void KissSource::flush() {
    while (state_ == State::up && !wire_.empty()) {
        ssize_t n = spec_.serial ? ::write(fd_, wire_.data(), wire_.size())
                                 : ::send(fd_, wire_.data(), wire_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            wire_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        return lost(std::string("connection lost: ") + std::strerror(errno));
    }
    if (wire_.size() > kWireMax) lost("the KISS TNC takes nothing");
}

// What the link layer framed last (the end of a visit, a ready message) reaches the KISS
// TNC before the station's process ends, in host time: the station's clock may stand.
void KissSource::flush_output() {
    flush();
    const std::size_t bytes = wire_.size();
    const int speed_ms = spec_.serial ? static_cast<int>(bytes * 10'000 / spec_.baud) : 0;
    int waited = 0, stuck = 0;
    while (state_ == State::up && !wire_.empty() && stuck < kFlushStuckMs &&
           waited < speed_ms + kFlushSlackMs) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
        waited += 10;
        const std::size_t before = wire_.size();
        flush();
        stuck = wire_.size() < before ? 0 : stuck + 10;
    }
}

// ---------------------------------------------------------------- the link
// The KISS TNC takes new channel settings whenever they change, the link while it
// stands by.
void KissSource::sync_settings() {
    if (!tnc_ || state_ != State::up) return;
    std::string access_key = tnc_->parameter("TXDELAY") + "," + tnc_->parameter("DWAIT");
    if (access_key != access_key_) {
        access_key_ = access_key;
        kiss::ChannelAccess access;
        access.tx_delay = number_or(tnc_->parameter("TXDELAY"), 30);
        access.slot_time = number_or(tnc_->parameter("DWAIT"), 16);
        access.tx_tail = kTxTail;
        wire_ += kiss::encode_access(spec_.channel, access);
    }
    if (link_.state() != ax25::Link::State::standby) return;
    std::string link_key;
    for (const char* name :
         {"MYCALL", "MAXFRAME", "RETRY", "FRACK", "RESPTIME", "CHECK", "TXDELAY"})
        link_key += tnc_->parameter(name) + ",";
    if (link_key == link_key_) return;
    link_key_ = link_key;
    ax25::Address mycall;
    // NOCALL, a TNC-2's call sign before it is set, takes no calls (as on the AGW path).
    if (!ax25::parse_address(tnc_->parameter("MYCALL"), mycall) || mycall.call == "NOCALL")
        mycall = ax25::Address();
    ax25::LinkSettings s;
    s.window = number_or(tnc_->parameter("MAXFRAME"), 4);
    s.retries = number_or(tnc_->parameter("RETRY"), 10);
    if (s.retries < 1) s.retries = 10;
    s.frack_ms =
        1000 * static_cast<std::int64_t>(std::max(1, number_or(tnc_->parameter("FRACK"), 3)));
    s.response_ms = 100 * static_cast<std::int64_t>(number_or(tnc_->parameter("RESPTIME"), 5));
    s.check_ms = 10000 * static_cast<std::int64_t>(number_or(tnc_->parameter("CHECK"), 30));
    // Radios behind KISS TNCs run at 1200 bit/s or faster: T1 waits for the slowest.
    s.air_bps = kSlowestAirBps;
    s.key_up_ms = 10 * static_cast<std::int64_t>(number_or(tnc_->parameter("TXDELAY"), 30));
    link_.configure(mycall, s);
}

// A caller whose link takes nothing more while the station waits on it is gone, as a
// link whose retries ran out.
void KissSource::give_up_stalled_link() {
    std::int64_t now = platform::monotonic_ms();
    std::size_t queued = link_.queued_bytes();
    if (queued < last_queued_ || !transmit_busy()) progress_at_ = now;
    last_queued_ = queued;
    if (now - progress_at_ <= kStallMs) return;
    progress_at_ = now;
    link_.drop();
}

void KissSource::send_ui(const std::string& from, const std::string& to, std::string_view payload) {
    if (state_ != State::up) return;
    ax25::Frame f;
    std::string dest;
    std::vector<std::string> via;
    if (!ax25::parse_address(from, f.src) || !detail::unproto_path(to, dest, via) ||
        !ax25::parse_address(dest, f.dest)) {
        notice("UNPROTO " + to + " is no path for a frame from " + from);
        return;
    }
    for (const std::string& d : via) {
        ax25::Address a;
        if (ax25::parse_address(d, a) && f.digis.size() < ax25::kMaxDigipeaters)
            f.digis.push_back(a);
    }
    f.kind = ax25::Kind::UI;
    f.command = true;
    f.info = std::string(payload);
    transmit(f);
    flush();
}

}  // namespace

bool parse_kiss_spec(std::string_view spec, KissSpec& out, std::string& error) {
    KissSpec parsed;
    std::size_t comma = spec.find(',');
    std::string_view head = spec.substr(0, comma);
    std::vector<std::string_view> numbers;
    while (comma != std::string_view::npos) {
        std::size_t next = spec.find(',', comma + 1);
        numbers.push_back(
            spec.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1));
        comma = next;
    }
    const char* usage = "(kiss:HOST:PORT[,CHANNEL] or kiss-serial:DEVICE[,BAUD][,CHANNEL])";
    if (head.substr(0, 5) == "kiss:") {
        PortSpec address;
        if (!detail::address_text(head.substr(5), address, error)) return false;
        parsed.host = address.host;
        parsed.port = address.port;
        if (numbers.size() > 1) {
            error = "kiss: takes one number after the address, the TNC port " + std::string(usage);
            return false;
        }
    } else if (head.substr(0, 12) == "kiss-serial:" && head.size() > 12) {
        parsed.serial = true;
        parsed.device = std::string(head.substr(12));
        if (numbers.size() > 2) {
            error =
                "kiss-serial: takes a speed and a TNC port after the device " + std::string(usage);
            return false;
        }
    } else {
        error = "unknown port type in \"" + std::string(spec) + "\" " + usage;
        return false;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        bool last = i + 1 == numbers.size();
        bool small = detail::decimal_text(numbers[i], 15, parsed.channel);
        bool speed = parsed.serial && !(last && (numbers.size() == 2 || small));
        if (speed && !tty_baud(numbers[i], parsed.baud)) {
            error = "unsupported speed \"" + std::string(numbers[i]) + "\" " + usage;
            return false;
        }
        if (!speed && !small) {
            error = "the TNC port must be a number from 0 to 15 " + std::string(usage);
            return false;
        }
    }
    out = parsed;
    return true;
}

std::unique_ptr<SimTnc> make_kiss_tnc(const KissSpec& spec, int port_number,
                                      const SimOptions& options, std::string& error) {
    if (!detail::trace_writable(options, error)) return nullptr;
    auto source = std::make_unique<KissSource>(spec, port_number);
    // Opened before the station starts, so that its set-up is answered; a KISS TNC that
    // is not there yet is tried again from the station's polls.
    source->wait_ready(2000);
    return std::make_unique<SimTnc>(port_number, std::move(source), options);
}

}  // namespace zorvik::emulator

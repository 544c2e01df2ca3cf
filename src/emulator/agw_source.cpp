// The AGW link source: the simulated TNC-2's links are real AX.25 links of a software
// modem (Dire Wolf) reached over TCP. Everything is non-blocking and runs in the
// station's thread; the socket is the wait descriptor of the idle call.
//
// The modem owns the links: it answers a call to a registered call sign by itself and
// then reports it ('C'), so a TNC that turns a caller away accepts and disconnects. Its
// disconnect ('d') discards what it has not sent yet, so the station's last words must be
// acknowledged ('Y' counts the frames still outstanding) before the link is ended.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"
#include "platform/host.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::emulator {

namespace {

namespace agw = protocol::agw;
namespace ax25 = protocol::ax25;

// The station's text beyond the modem's window waits here; this much makes the channel
// transmit-busy, as a TNC whose buffers are full.
constexpr std::size_t kBusyBytes = 4096;
// A link whose frames are not acknowledged for this long while the station waits on it
// has failed; the station itself gives up on a channel busy for 30 seconds.
constexpr std::int64_t kStallSeconds = 20;
// How long the station's last words on an ended link may take, and how long the modem's
// report that it is gone is waited for.
constexpr std::int64_t kDeliverSeconds = 120;
constexpr std::int64_t kReleaseSeconds = 60;
// Idle calls, or milliseconds, between two questions for the outstanding frames of a
// link, whichever come first (an idle call waits until something is due).
constexpr int kQueryTicks = 20;
constexpr std::int64_t kQueryMs = 200;
constexpr std::size_t kWireMax = 1024 * 1024;
constexpr int kPidText = 0xF0;

struct Link {
    std::string remote;              // the caller
    std::string own;                 // the call sign the caller reached
    std::string partial;             // the packet being put together
    std::deque<std::string> frames;  // packets waiting for room in the modem's window
    std::size_t queued = 0;          // their bytes
    int outstanding = 0;             // frames in the modem, as last counted, plus those sent since
    int sent_since_query = 0;
    bool query_in_flight = false;
    int ticks_since_query = kQueryTicks;
    std::int64_t query_ms = -kQueryMs;  // when the last question went
    std::int64_t stalled_since = -1;    // undelivered text and no progress since, or -1
    bool ending = false;                // the station ended it: 'd' once all is delivered
    bool released = false;              // 'd' sent
    std::int64_t since = 0;             // when it was ended, or released
};

StreamPeer peer_of(const AgwSpec& spec) {
    StreamPeer peer;
    peer.host = spec.host;
    peer.port = spec.port;
    return peer;
}

class AgwSource final : public AgwLinkSource, private StreamEvents {
  public:
    AgwSource(const AgwSpec& spec, int port_number)
        : spec_(spec),
          label_("[PORT" + std::to_string(port_number) + " AGW " + spec.host + ":" +
                 std::to_string(spec.port) + "] "),
          stream_(peer_of(spec), label_, "the modem", kWireMax, *this) {}

    // ------------------------------------------------------------ LinkSource
    void poll() override {
        stream_.poll();
        if (!stream_.up()) return;
        read_input();
        if (!stream_.up()) return;
        sync_mycall();
        service_links();
        flush();
    }
    void idle_tick() override {
        if (!stream_.up()) return;
        if (link_) ++link_->ticks_since_query;
        for (auto& l : ended_) ++l->ticks_since_query;
        // The station has paused: what it sent without a CR goes out now, as a TNC-2's
        // packet timer would send it.
        if (link_ && !link_->partial.empty() && !transmit_busy()) end_packet(*link_);
        service_links();
        flush();
    }
    void accept_link(const std::string&) override {
        if (pending_.empty()) return;
        if (link_) end_link();
        // A caller who calls again before the last link was released reset that link:
        // what was left of it is moot.
        std::erase_if(ended_,
                      [this](const std::unique_ptr<Link>& l) { return l->remote == pending_; });
        link_ = std::make_unique<Link>();
        link_->remote = pending_;
        link_->own = pending_own_;
        pending_.clear();
    }
    void refuse_link(const std::string&) override {
        if (pending_.empty()) return;
        send_frame('d', 0, pending_own_, pending_, "");
        pending_.clear();
    }
    void send_data(std::string_view bytes) override {
        if (!link_) return;
        cut_packets(bytes, link_->partial, [this] { end_packet(*link_); });
        std::size_t waiting = stream_.unsent();
        hand_on(*link_);
        // A packet the window lets through goes to the modem now, not when the station
        // pauses: a long listing reaches the air as it is written.
        if (stream_.unsent() != waiting) flush();
    }
    void end_link() override {
        if (!link_) return;
        if (!link_->partial.empty()) end_packet(*link_);
        link_->ending = true;
        link_->since = platform::monotonic_seconds();
        ended_.push_back(std::move(link_));
        service(*ended_.back());
    }
    void send_ui(const std::string& from, const std::string& to, std::string_view payload) override;
    void mycall_changed(const std::string&) override { sync_mycall(); }
    bool transmit_busy() override {
        return link_ && link_->queued + link_->partial.size() >= kBusyBytes;
    }
    bool answering() const override { return stream_.up(); }
    int wait_descriptor() const override { return stream_.descriptor(); }
    std::int64_t next_due_ms() const override {
        std::int64_t due = stream_.next_due_ms();
        if (!stream_.up()) return due;
        const std::int64_t now = platform::monotonic_ms();
        auto earlier = [&due](std::int64_t t) {
            if (due < 0 || t < due) due = t;
        };
        // The station paused after text without a CR: the packet timer sends it.
        if (link_ && !link_->partial.empty() && link_->queued + link_->partial.size() < kBusyBytes)
            earlier(now);
        if (link_) earlier_query(*link_, earlier);
        for (const auto& l : ended_) earlier_query(*l, earlier);
        return due;
    }

    // ------------------------------------------------------------ AgwLinkSource
    bool connected() const override { return stream_.up(); }
    bool wait_connected(int timeout_ms) override { return stream_.wait_up(timeout_ms); }

  private:
    // ------------------------------------------------------------ the connection
    void stream_up() override;
    void stream_lost() override;
    void read_input();
    void flush() { stream_.flush(); }
    void send_frame(char kind, int pid, const std::string& from, const std::string& to,
                    std::string data) {
        agw::Frame f;
        f.port = spec_.radio;
        f.kind = kind;
        f.pid = pid;
        f.from = from;
        f.to = to;
        f.data = std::move(data);
        stream_.send(agw::encode(f));
    }
    // A line of its own on the sysop's console.
    void notice(const std::string& text) { platform::console_notice(label_ + text); }

    // ------------------------------------------------------------ what the modem says
    void on_frame(const agw::Frame& f);
    void incoming(const std::string& remote, const std::string& own);
    void link_ended(const std::string& remote);
    void outstanding_count(const std::string& remote, std::string_view data);
    void check_radio(std::string_view ports);
    void sync_mycall();

    // ------------------------------------------------------------ the station's text
    int window() const {
        // Twice MAXFRAME: the modem has the next frames at hand when an acknowledgement
        // comes, and no more.
        int n = number("MAXFRAME");
        if (n < 1 || n > 7) n = detail::initial_number("MAXFRAME");
        return 2 * n;
    }
    void end_packet(Link& l) {
        l.queued += l.partial.size();
        l.frames.push_back(std::move(l.partial));
        l.partial.clear();
    }
    void hand_on(Link& l);
    void service(Link& l);
    template <typename Earlier>
    static void earlier_query(const Link& l, Earlier& earlier) {
        if (!l.released && l.outstanding > 0 && !l.query_in_flight) earlier(l.query_ms + kQueryMs);
    }
    void service_links();
    void give_up_stalled_link();
    Link* find_link(const std::string& remote);

    AgwSpec spec_;
    std::string label_;
    StreamClient stream_;
    std::string registered_;
    std::string pending_, pending_own_;  // the caller whose connect the TNC is answering
    std::unique_ptr<Link> link_;
    std::vector<std::unique_ptr<Link>> ended_;
};

// ---------------------------------------------------------------- the connection
void AgwSource::stream_up() {
    registered_.clear();
    notice("connected, radio channel " + std::to_string(spec_.radio));
    send_frame('G', 0, "", "", "");  // the modem's radio channels
    sync_mycall();
    flush();
}

// The modem is gone or cannot be reached: the links with it are gone too.
void AgwSource::stream_lost() {
    registered_.clear();
    pending_.clear();
    ended_.clear();
    if (link_) {
        link_.reset();
        if (tnc_) tnc_->link_gone();
    }
}

void AgwSource::read_input() {
    stream_.receive();
    agw::Frame f;
    bool broken = false;
    while (stream_.up() && agw::take_frame(stream_.input(), f, broken)) on_frame(f);
    if (broken) stream_.lose("the modem sent what is no AGW frame");
}

// ---------------------------------------------------------------- what the modem says
void AgwSource::on_frame(const agw::Frame& f) {
    switch (f.kind) {
        case 'X':
            if (f.data.empty() || f.data[0] != 1)
                notice("the modem refused the call sign " + f.from +
                       " (in use by another program)");
            break;
        case 'G':
            check_radio(f.data);
            break;
        case 'C':
            if (f.port == spec_.radio) incoming(f.from, f.to);
            break;
        case 'D':
            if (link_ && tnc_ && f.port == spec_.radio && f.pid == kPidText &&
                f.from == link_->remote)
                tnc_->link_data(f.data);
            break;
        case 'd':
            if (f.port == spec_.radio) link_ended(f.from);
            break;
        case 'Y':
            if (f.port == spec_.radio) outstanding_count(f.to, f.data);
            break;
        default:  // monitoring and answers the source never asked for
            break;
    }
}

void AgwSource::incoming(const std::string& remote, const std::string& own) {
    std::string call;
    if (!ax25::call_sign(remote, call)) call = remote;
    pending_ = call;
    pending_own_ = own;
    if (tnc_) tnc_->incoming_link(call);
    // A TNC that neither took nor refused the caller: the link must not stay up.
    if (!pending_.empty()) refuse_link("");
}

void AgwSource::link_ended(const std::string& remote) {
    for (std::size_t i = 0; i < ended_.size(); ++i) {
        if (ended_[i]->remote == remote) {
            ended_.erase(ended_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    if (link_ && link_->remote == remote) {
        link_.reset();
        if (tnc_) tnc_->link_gone();
    }
}

void AgwSource::outstanding_count(const std::string& remote, std::string_view data) {
    Link* l = find_link(remote);
    if (!l || !l->query_in_flight || data.size() < 4) return;
    int count = 0;
    for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<std::uint8_t>(data[i]);
    int now_outstanding = count + l->sent_since_query;
    if (now_outstanding < l->outstanding) l->stalled_since = -1;  // acknowledged: progress
    l->outstanding = now_outstanding;
    l->query_in_flight = false;
}

// The answer lists "N;Port1 ...;Port2 ...;" with "INVALID CHANNEL" for the unused ones.
void AgwSource::check_radio(std::string_view ports) {
    std::string_view rest = ports;
    for (int field = 0; field <= spec_.radio + 1; ++field) {
        std::size_t semi = rest.find(';');
        if (semi == std::string_view::npos) {
            rest = "";
            break;
        }
        if (field == spec_.radio + 1) {
            rest = rest.substr(0, semi);
            break;
        }
        rest = rest.substr(semi + 1);
    }
    if (rest.empty() || rest.find("INVALID") != std::string_view::npos)
        notice("the modem has no radio channel " + std::to_string(spec_.radio));
}

// The modem answers calls to the TNC's call sign; a TNC that has none yet takes none.
void AgwSource::sync_mycall() {
    if (!stream_.up() || !tnc_) return;
    std::string want;
    if (!ax25::call_sign(tnc_->parameter("MYCALL"), want) || want == "NOCALL") want.clear();
    if (want == registered_) return;
    if (!registered_.empty()) send_frame('x', 0, registered_, "", "");
    if (!want.empty()) send_frame('X', 0, want, "", "");
    registered_ = want;
}

// ---------------------------------------------------------------- the station's text
void AgwSource::send_ui(const std::string& from, const std::string& to, std::string_view payload) {
    if (!stream_.up()) return;
    std::string dest;
    std::vector<std::string> via;
    if (!detail::unproto_path(to, dest, via)) {
        notice("UNPROTO " + to + " is no destination the modem takes");
        return;
    }
    std::string text = agw::ui_text(payload);
    if (via.empty()) {
        send_frame('M', kPidText, from, dest, text);
        return;
    }
    std::string data(1, static_cast<char>(via.size()));
    for (const std::string& digi : via) {
        std::string field = digi;
        field.resize(10, '\0');
        data += field;
    }
    send_frame('V', kPidText, from, dest, data + text);
}

// Frames go to the modem while its window has room.
void AgwSource::hand_on(Link& l) {
    int room = window();
    while (!l.frames.empty() && l.outstanding < room) {
        std::string frame = std::move(l.frames.front());
        l.frames.pop_front();
        l.queued -= frame.size();
        send_frame('D', kPidText, l.own, l.remote, std::move(frame));
        ++l.outstanding;
        ++l.sent_since_query;
        l.stalled_since = -1;
    }
    // The stall clock runs from the last progress while anything is undelivered.
    if (l.frames.empty() && l.outstanding == 0)
        l.stalled_since = -1;
    else if (l.stalled_since < 0)
        l.stalled_since = platform::monotonic_seconds();
}

void AgwSource::service(Link& l) {
    if (l.released) return;
    hand_on(l);
    const std::int64_t now_ms = platform::monotonic_ms();
    if (l.outstanding > 0 && !l.query_in_flight &&
        (l.ticks_since_query >= kQueryTicks || now_ms - l.query_ms >= kQueryMs)) {
        send_frame('Y', 0, l.own, l.remote, "");
        l.query_in_flight = true;
        l.sent_since_query = 0;
        l.ticks_since_query = 0;
        l.query_ms = now_ms;
    }
    if (!l.ending) return;
    std::int64_t now = platform::monotonic_seconds();
    bool delivered = l.frames.empty() && l.outstanding == 0;
    bool stalled = l.stalled_since >= 0 && now - l.stalled_since > kStallSeconds;
    if (delivered || stalled || now - l.since > kDeliverSeconds) {
        send_frame('d', 0, l.own, l.remote, "");
        l.released = true;
        l.since = now;
    }
}

void AgwSource::service_links() {
    give_up_stalled_link();
    if (link_) service(*link_);
    for (auto& l : ended_) service(*l);
    std::int64_t now = platform::monotonic_seconds();
    std::erase_if(ended_, [now](const std::unique_ptr<Link>& l) {
        return l->released && now - l->since > kReleaseSeconds;
    });
}

// A caller whose link takes nothing more while the station waits on it is gone, as a
// link that fails.
void AgwSource::give_up_stalled_link() {
    if (!link_ || !transmit_busy() || link_->stalled_since < 0) return;
    if (platform::monotonic_seconds() - link_->stalled_since <= kStallSeconds) return;
    send_frame('d', 0, link_->own, link_->remote, "");
    link_.reset();
    if (tnc_) tnc_->link_gone();
}

Link* AgwSource::find_link(const std::string& remote) {
    if (link_ && link_->remote == remote) return link_.get();
    for (auto& l : ended_)
        if (l->remote == remote && !l->released) return l.get();
    return nullptr;
}

}  // namespace

std::unique_ptr<AgwLinkSource> make_agw_source(const AgwSpec& spec, int port_number) {
    return std::make_unique<AgwSource>(spec, port_number);
}

}  // namespace zorvik::emulator

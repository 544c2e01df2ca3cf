// The KISS link source: the simulated TNC-2 in front of a KISS TNC (over TCP, as Dire
// Wolf's KISS port, or on a tty or pseudo-terminal), with the station's own AX.25 link
// layer between them. Everything is non-blocking and runs in the station's thread; the
// socket or the tty is the wait descriptor of the idle call, and the link's timers are
// the channel's next due time.
//
// The TNC-2 parameters say how the link runs: MAXFRAME the window, PACLEN the length of
// the station's packets, FRACK T1, RESPTIME T2, CHECK T3, RETRY N2; TXDELAY and DWAIT go
// to the KISS TNC as its key-up delay and slot time.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"
#include "emulator/emulator.hpp"
#include "platform/host.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::emulator {

namespace {

namespace ax25 = protocol::ax25;
namespace kiss = protocol::kiss;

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

StreamPeer peer_of(const KissSpec& spec) {
    StreamPeer peer;
    if (spec.serial) {
        peer.device = spec.device;
        peer.baud = spec.baud;
    } else {
        peer.host = spec.host;
        peer.port = spec.port;
    }
    return peer;
}

std::string where(const KissSpec& spec) {
    return spec.serial ? spec.device : spec.host + ":" + std::to_string(spec.port);
}

class KissSource final : public LinkSource, private ax25::LinkOutput, private StreamEvents {
  public:
    KissSource(const KissSpec& spec, int port_number)
        : spec_(spec),
          label_("[PORT" + std::to_string(port_number) + " KISS " + where(spec) + "] "),
          stream_(peer_of(spec), label_, "the KISS TNC", kWireMax, *this) {}

    // ------------------------------------------------------------ LinkSource
    void poll() override {
        stream_.poll();
        if (!stream_.up()) return;
        read_input();
        service();
    }
    void idle_tick() override {
        if (!stream_.up()) return;
        // The station has paused: what it sent without a CR goes out now, as a TNC-2's
        // packet timer would send it.
        if (!partial_.empty() && !transmit_busy()) end_packet();
        service();
    }
    void accept_link(const std::string&) override { link_.accept(); }
    void refuse_link(const std::string&) override { link_.refuse(); }
    void send_data(std::string_view bytes) override {
        if (!link_.linked()) return;
        cut_packets(bytes, partial_, [this] { end_packet(); });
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
    bool answering() const override { return stream_.up(); }
    int wait_descriptor() const override { return stream_.descriptor(); }
    std::int64_t next_due_ms() const override {
        std::int64_t due = stream_.next_due_ms();
        if (!stream_.up()) return due;
        if (!partial_.empty()) return platform::monotonic_ms();
        std::int64_t link_due = link_.next_due_ms();
        if (due < 0 || (link_due >= 0 && link_due < due)) due = link_due;
        return due;
    }

    bool wait_ready(int timeout_ms) { return stream_.wait_up(timeout_ms); }

  private:
    // ------------------------------------------------------------ ax25::LinkOutput
    void transmit(const ax25::Frame& f) override {
        stream_.send(kiss::encode(spec_.channel, kiss::data, ax25::encode_frame(f)));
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
    void stream_up() override;
    void stream_lost() override;
    void read_input();
    void flush() { stream_.flush(); }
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
    void end_packet() {
        link_.send(std::move(partial_));
        partial_.clear();
    }
    void give_up_stalled_link();

    KissSpec spec_;
    std::string label_;
    StreamClient stream_;
    kiss::Decoder decoder_;
    ax25::Link link_{*this};
    // The parameters the KISS TNC and the link were last set from.
    std::string access_key_, link_key_;
    std::string partial_;  // the packet being put together
    std::size_t last_queued_ = 0;
    std::int64_t progress_at_ = 0;
};

// ---------------------------------------------------------------- the transport
void KissSource::stream_up() {
    decoder_ = kiss::Decoder();
    access_key_.clear();
    notice("open, TNC port " + std::to_string(spec_.channel));
    sync_settings();
    flush();
}

// The KISS TNC is gone or cannot be reached: so is the link through it.
void KissSource::stream_lost() {
    partial_.clear();
    bool had_link = link_.linked();
    link_.forget();
    if (had_link && tnc_) tnc_->link_gone();
}

void KissSource::read_input() {
    stream_.receive();
    decoder_.feed(stream_.input());
    stream_.input().clear();
    int port = 0;
    std::uint8_t command = 0;
    std::string payload;
    std::int64_t now = platform::monotonic_ms();
    while (stream_.up() && decoder_.next(port, command, payload)) {
        ax25::Frame f;
        if (port == spec_.channel && command == kiss::data && ax25::decode_frame(payload, f))
            link_.receive(f, now);
    }
}

// What the link layer framed last (the end of a visit, a ready message) reaches the KISS
// TNC before the station's process ends.
void KissSource::flush_output() {
    stream_.drain(kFlushSlackMs, kFlushStuckMs);
}

// ---------------------------------------------------------------- the link
// The KISS TNC takes new channel settings whenever they change, the link while it
// stands by.
void KissSource::sync_settings() {
    if (!tnc_ || !stream_.up()) return;
    std::string access_key = tnc_->parameter("TXDELAY") + "," + tnc_->parameter("DWAIT");
    if (access_key != access_key_) {
        access_key_ = access_key;
        kiss::ChannelAccess access;
        access.tx_delay = number("TXDELAY");
        access.slot_time = number("DWAIT");
        access.tx_tail = kTxTail;
        stream_.send(kiss::encode_access(spec_.channel, access));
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
    s.window = number("MAXFRAME");
    s.retries = number("RETRY");
    if (s.retries < 1) s.retries = detail::initial_number("RETRY");
    s.frack_ms = 1000 * static_cast<std::int64_t>(std::max(1, number("FRACK")));
    s.response_ms = 100 * static_cast<std::int64_t>(number("RESPTIME"));
    s.check_ms = 10000 * static_cast<std::int64_t>(number("CHECK"));
    // Radios behind KISS TNCs run at 1200 bit/s or faster: T1 waits for the slowest.
    s.air_bps = kSlowestAirBps;
    s.key_up_ms = 10 * static_cast<std::int64_t>(number("TXDELAY"));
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
    if (!stream_.up()) return;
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
        if (speed && !platform::parse_tty_speed(numbers[i], parsed.baud)) {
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
    if (!trace_writable(options, error)) return nullptr;
    auto source = std::make_unique<KissSource>(spec, port_number);
    // Opened before the station starts, so that its set-up is answered; a KISS TNC that
    // is not there yet is tried again from the station's polls.
    source->wait_ready(2000);
    return std::make_unique<SimTnc>(port_number, std::move(source), options);
}

}  // namespace zorvik::emulator

// The TNC-2 of the simulated TNC: command and converse mode, the commands, the link
// reports and the carrier, the UI frames and the beacon. Its links come from a link
// source; nothing here knows whether that is a test, a TCP socket or a modem.
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/detail.hpp"
#include "platform/host.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::emulator {

namespace {

constexpr char kDel = 0x7F;
constexpr std::size_t kCommandLineMax = 1024;
constexpr std::size_t kUiFrameMax = 256;
constexpr std::int64_t kBeaconUnitSeconds = 10;
constexpr const char* kBanner = "ZORVIK SIMULATED TNC-2 1.0";

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

std::string_view trim_blanks(std::string_view s) {
    s = skip_blanks(s);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

class SimTnc::Impl : public LinkEvents {
  public:
    Impl(int port_number, std::unique_ptr<LinkSource> source, const SimOptions& options)
        : port_(port_number), source_(std::move(source)), trace_(port_number, options.trace_path) {
        source_->attach(this);
        banner();
    }
    ~Impl() override { source_->attach(nullptr); }

    // ------------------------------------------------------------ the station's side
    bool byte_waits() {
        if (out_.empty()) advance();
        return !stopped_ && !out_.empty() && source_->answering();
    }
    std::uint8_t take_byte() {
        if (out_.empty()) return 0;
        char c = out_.front();
        out_.pop_front();
        read_since_idle_ = true;
        return static_cast<std::uint8_t>(c);
    }
    void station_byte(char c) {
        if (!source_->answering()) return;
        // The flow characters work in both modes and go no further.
        if (c == kCtrlQ) {
            stopped_ = false;
        } else if (c == kCtrlS) {
            stopped_ = true;
        } else if (command_mode_) {
            command_byte(c);
        } else {
            converse_byte(c);
        }
    }
    void advance() {
        source_->poll();
        beacon_due();
    }
    void idle_tick() {
        read_since_idle_ = false;
        source_->idle_tick();
        advance();
    }
    // The station reads a line at a time while it stands by: what it has begun to read
    // is due at once. Bytes it does not read (a busy port's during a session) wait for it
    // without waking the idle call.
    std::int64_t next_due_ms() const {
        std::int64_t due = source_->next_due_ms();
        auto earlier = [&due](std::int64_t t) {
            if (t >= 0 && (due < 0 || t < due)) due = t;
        };
        if (read_since_idle_ && !out_.empty() && !stopped_) earlier(platform::monotonic_ms());
        if (next_beacon_ != 0) earlier(next_beacon_ * 1000);
        return due;
    }

    // ------------------------------------------------------------ LinkEvents
    void incoming_link(const std::string& call) override {
        std::string mycall = params_.get("MYCALL");
        if (linked_) {
            // One link at a time: a second caller hears the TNC busy.
            source_->refuse_link(mycall);
            trace_.event("refuse", call + " (link in use)");
        } else if (!params_.on("CONOK")) {
            line_of_own("*** connect request: " + call);
            source_->refuse_link(mycall);
            trace_.event("refuse", call + " (CONOK OFF)");
        } else if (params_.on("CMSGDISC")) {
            source_->accept_link(mycall);
            send_connect_text();
            source_->end_link();
            trace_.event("refuse", call + " (CMSGDISC ON)");
        } else {
            linked_ = true;
            peer_ = call;
            source_->accept_link(mycall);
            line_of_own("*** CONNECTED to " + call);
            send_connect_text();
            command_mode_ = false;
            ui_line_.clear();
            trace_.event("connect", call);
        }
    }
    void link_data(std::string_view bytes) override {
        if (!linked_) return;
        for (char c : bytes) {
            put(std::string_view(&c, 1));
            if (c == kCr) put("\n");  // AUTOLF
        }
    }
    void link_gone() override {
        if (!linked_) return;
        // The carrier drops before the report, which comes as a line of its own; the
        // mode stays, so the station's next text to a caller who left goes nowhere.
        linked_ = false;
        trace_.event("disconnect", peer_ + " (caller)");
        line_of_own("*** DISCONNECTED");
    }
    std::size_t station_backlog() const override { return out_.size(); }
    std::string parameter(std::string_view full_name) const override {
        return params_.get(full_name);
    }

    int port_;
    std::unique_ptr<LinkSource> source_;
    detail::Trace trace_;
    detail::Parameters params_;
    bool command_mode_ = true;
    bool linked_ = false;
    // ECHO, asked for every byte the station sends: kept at hand.
    bool echo_ = params_.on("ECHO");

  private:
    // ------------------------------------------------------------ output to the station
    void put(std::string_view bytes) {
        if (bytes.empty()) return;
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        at_line_start_ = bytes.back() == kLf;
    }
    void line_of_own(std::string_view text) {
        if (!at_line_start_) put("\r\n");
        put(text);
        put("\r\n");
    }
    void prompt() {
        if (!at_line_start_) put("\r\n");
        put("cmd:");
    }
    void banner() {
        line_of_own(kBanner);
        prompt();
    }
    void echo(char c) {
        if (!echo_) return;
        if (c == kCr)
            put("\r\n");
        else
            put(std::string_view(&c, 1));
    }

    // ------------------------------------------------------------ command mode
    void command_byte(char c) {
        switch (c) {
            case kNul:  // the zero byte that ends each of the station's texts
            case kCtrlC:
            case kLf:
                return;
            case kBs:
            case kDel:
                if (!line_.empty()) line_.pop_back();
                if (echo_) put("\b \b");
                return;
            case kCr: {
                echo(c);
                std::string line;
                line.swap(line_);
                execute(line);
                return;
            }
            default:
                if (line_.size() < kCommandLineMax) line_ += c;
                echo(c);
        }
    }

    void execute(std::string_view line) {
        line = skip_blanks(line);
        if (line.empty()) {
            prompt();
            return;
        }
        trace_.event("command", line);
        std::size_t blank = line.find(' ');
        std::string_view word = line.substr(0, blank);
        std::string_view arg =
            blank == std::string_view::npos ? "" : skip_blanks(line.substr(blank));
        if (detail::abbreviates(word, "CONNECT", 1)) {
            connect_command(trim_blanks(arg));
        } else if (detail::abbreviates(word, "CONVERSE", 4) || detail::abbreviates(word, "K", 1)) {
            command_mode_ = false;
            ui_line_.clear();
            return;  // converse mode prompts nothing
        } else if (detail::abbreviates(word, "DISCONNECT", 1)) {
            disconnect_command();
        } else if (detail::abbreviates(word, "RESET", 5)) {
            drop_link("RESET");
            params_.reset();
            echo_ = params_.on("ECHO");
            stopped_ = false;
            arm_beacon();
            line_of_own(kBanner);
        } else if (detail::abbreviates(word, "RESTART", 7)) {
            drop_link("RESTART");
            stopped_ = false;
            line_of_own(kBanner);
        } else if (const detail::ParamSpec* spec = detail::find_parameter(word)) {
            parameter_command(*spec, arg);
        } else {
            line_of_own("?EH");
        }
        prompt();
    }

    void connect_command(std::string_view call) {
        if (call.empty()) {
            line_of_own(linked_ ? "Link state is: CONNECTED to " + peer_
                                : std::string("Link state is: DISCONNECTED"));
        } else if (linked_) {
            line_of_own("?already connected");
        } else {
            // No station answers a call from the simulated TNC.
            line_of_own("*** retry count exceeded");
            line_of_own("*** DISCONNECTED");
        }
    }

    void disconnect_command() {
        if (linked_) {
            linked_ = false;
            source_->end_link();
            trace_.event("disconnect", peer_ + " (station)");
        }
        // Also without a link, as the station's TNCs answer.
        line_of_own("*** DISCONNECTED");
    }

    void parameter_command(const detail::ParamSpec& spec, std::string_view arg) {
        if (spec.kind != detail::ParamKind::text) arg = trim_blanks(arg);
        std::string name = spec.name;
        std::string old = params_.get(name);
        if (arg.empty()) {
            line_of_own(old.empty() ? name : name + " " + old);
            return;
        }
        std::string complaint;
        if (!params_.set(spec, arg, complaint)) {
            line_of_own(complaint);
            return;
        }
        line_of_own(old.empty() ? name + " was" : name + " was " + old);
        echo_ = params_.on("ECHO");
        if (name == "MYCALL") source_->mycall_changed(params_.get(name));
        if (name == "BEACON") arm_beacon();
    }

    void drop_link(const char* why) {
        command_mode_ = true;
        line_.clear();
        if (!linked_) return;
        linked_ = false;
        source_->end_link();
        trace_.event("disconnect", peer_ + " (" + why + ")");
    }

    // ------------------------------------------------------------ converse mode
    void converse_byte(char c) {
        if (c == kCtrlC) {
            command_mode_ = true;
            ui_line_.clear();
            prompt();
            return;
        }
        echo(c);
        if (linked_) {
            source_->send_data(std::string_view(&c, 1));
            transmitted();
        } else if (params_.on("TXUIFRAM")) {
            // Without a link each line goes out as an unconnected frame.
            if (c == kCr) {
                if (params_.on("CR")) ui_line_ += kCr;
                send_ui(ui_line_);
                ui_line_.clear();
            } else {
                ui_line_ += c;
                if (ui_line_.size() >= kUiFrameMax) {
                    send_ui(ui_line_);
                    ui_line_.clear();
                }
            }
        }
    }

    void send_connect_text() {
        const std::string& text = params_.get("CTEXT");
        if (params_.on("CMSG") && !text.empty()) source_->send_data(text + "\r");
    }

    void send_ui(const std::string& payload) {
        const std::string& from = params_.get("MYCALL");
        const std::string& to = params_.get("UNPROTO");
        source_->send_ui(from, to, payload);
        trace_.event("ui", from + ">" + to + " " + payload);
        transmitted();
    }

    // ------------------------------------------------------------ beacon
    // EVERY n: a beacon each n x 10 seconds; AFTER n: one beacon once the channel has
    // been quiet for n x 10 seconds since the TNC last sent.
    void arm_beacon() {
        bool every = false;
        int units = 0;
        if (!detail::timer_value(params_.get("BEACON"), every, units)) units = 0;
        beacon_every_ = every;
        beacon_period_ = units * kBeaconUnitSeconds;
        next_beacon_ = beacon_period_ == 0 ? 0 : platform::monotonic_seconds() + beacon_period_;
    }
    void transmitted() {
        if (!beacon_every_ && beacon_period_ != 0)
            next_beacon_ = platform::monotonic_seconds() + beacon_period_;
    }
    void beacon_due() {
        if (next_beacon_ == 0 || platform::monotonic_seconds() < next_beacon_) return;
        const std::string& text = params_.get("BTEXT");
        if (!text.empty()) send_ui(params_.on("CR") ? text + "\r" : text);
        // The beacon itself is no traffic that would start another AFTER interval.
        next_beacon_ = beacon_every_ ? platform::monotonic_seconds() + beacon_period_ : 0;
    }

    std::deque<char> out_;
    bool read_since_idle_ = false;
    bool at_line_start_ = true;
    bool stopped_ = false;
    std::string line_;
    std::string ui_line_;
    std::string peer_;
    bool beacon_every_ = true;
    std::int64_t beacon_period_ = 0;  // seconds; 0: no beacon
    std::int64_t next_beacon_ = 0;
};

SimTnc::SimTnc(int port_number, std::unique_ptr<LinkSource> source, const SimOptions& options)
    : impl_(std::make_unique<Impl>(port_number, std::move(source), options)) {}

SimTnc::~SimTnc() = default;

void SimTnc::initialise(std::uint16_t) {}
bool SimTnc::receive_available() {
    return impl_->byte_waits();
}
std::uint8_t SimTnc::read() {
    return impl_->take_byte();
}
void SimTnc::send(std::uint8_t byte) {
    impl_->station_byte(static_cast<char>(byte));
}
bool SimTnc::transmit_busy() {
    return impl_->source_->transmit_busy();
}
bool SimTnc::carrier() {
    return impl_->linked_;
}
void SimTnc::descriptor_polled(bool ready) {
    impl_->source_->descriptor_polled(ready);
}
void SimTnc::pump() {
    impl_->idle_tick();
}
int SimTnc::wait_descriptor() const {
    return impl_->source_->wait_descriptor();
}
std::int64_t SimTnc::next_due_ms() const {
    return impl_->next_due_ms();
}
void SimTnc::flush_output() {
    impl_->source_->flush_output();
}

int SimTnc::port_number() const {
    return impl_->port_;
}
LinkSource& SimTnc::source() {
    return *impl_->source_;
}
TcpLinkSource* SimTnc::tcp() {
    return dynamic_cast<TcpLinkSource*>(impl_->source_.get());
}
bool SimTnc::command_mode() const {
    return impl_->command_mode_;
}
bool SimTnc::linked() const {
    return impl_->linked_;
}
std::string SimTnc::parameter(std::string_view full_name) const {
    return impl_->params_.get(full_name);
}

}  // namespace zorvik::emulator

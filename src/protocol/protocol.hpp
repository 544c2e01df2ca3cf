// The protocols the emulator speaks with the air and with its callers, as pure code over
// bytes and a clock: AX.25 frames and the station's own AX.25 link layer, KISS framing,
// the TELNET protocol of the text-mode ports (and of zorvik-term at the other end), and
// the frames of a software modem's AGW interface. Nothing here touches the host: the
// standard library is all it includes, so the caller's terminal program and the fuzz
// targets build it as it is.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// ================================================================ AX.25 frames
// AX.25 frames as they travel in a KISS data frame (no flags, no FCS): the address field
// with call signs, SSIDs, the command/response bits and the digipeaters' has-been-repeated
// bits, the control field of the I, S and U frames with their sequence numbers and the
// poll/final bit, the protocol identifier and the information. Pure functions over bytes.
namespace zorvik::protocol::ax25 {

constexpr std::size_t kMaxDigipeaters = 8;
constexpr int kPidText = 0xF0;  // no layer 3

struct Address {
    std::string call;  // one to six capital letters and digits
    int ssid = 0;
    // The C bit of the destination and the source, the H bit of a digipeater.
    bool bit = false;
};

// An AX.25 call sign: one to six letters and digits and an optional SSID 0-15, kept in
// capitals and without "-0". False when text is none.
bool call_sign(std::string_view text, std::string& out);
// "JA1ZRV", "JA1ZRV-3" (any letter case); false when it is no call sign.
bool parse_address(std::string_view text, Address& out);
// "JA1ZRV" for SSID 0, "JA1ZRV-3" otherwise.
std::string address_text(const Address& a);
bool same_station(const Address& a, const Address& b);

enum class Kind { I, RR, RNR, REJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, unknown };

struct Frame {
    Address dest, src;
    std::vector<Address> digis;
    // A command carries the destination's C bit and not the source's, a response the
    // reverse; a frame of the first protocol version (both bits equal) counts as a command.
    bool command = true;
    Kind kind = Kind::UI;
    bool poll = false;  // P in a command, F in a response
    int ns = 0, nr = 0;
    int pid = kPidText;  // I and UI frames
    std::string info;
    std::uint8_t control = 0;  // as received
};

std::uint8_t control_byte(const Frame& f);
std::string encode_frame(const Frame& f);
// False for bytes that are no AX.25 frame (a short or malformed address field, more
// than eight digipeaters, an I or UI frame without its PID).
bool decode_frame(std::string_view bytes, Frame& out);
// True once every digipeater of the path has repeated the frame.
bool fully_repeated(const Frame& f);

// The FRMR information field: the rejected control byte, the receiver's V(R) and V(S)
// with the C/R bit of the rejected frame, and the reason bits.
constexpr std::uint8_t kFrmrW = 0x01;  // control field undefined or not implemented
constexpr std::uint8_t kFrmrX = 0x02;  // information where none is allowed
constexpr std::uint8_t kFrmrY = 0x04;  // information field too long
constexpr std::uint8_t kFrmrZ = 0x08;  // N(R) out of range
std::string frmr_info(std::uint8_t rejected, bool rejected_was_response, int vr, int vs,
                      std::uint8_t reasons);

}  // namespace zorvik::protocol::ax25

// ================================================================ the AX.25 link
// The AX.25 version 2.0 link layer of a TNC that answers calls: one connected-mode link
// at a time, modulo 8. A pure state machine: frames and the time go in, frames and the
// link's events come out through LinkOutput, so it runs on any clock.
//
// Standing by it takes a SABM to its call sign when the owner accepts the caller, and
// answers every other command with DM. Linked it carries the owner's information fields
// as I frames within a window of k, acknowledges the caller's I frames (at once when
// polled, else after T2 or with its own I frames), asks for a lost frame again with one
// REJ, enquires with a poll when T1 runs out and drops the link when N2 enquiries go
// unanswered. Ended by the owner it first delivers what is queued, then sends DISC.
namespace zorvik::protocol::ax25 {

// The largest information field taken from the caller.
constexpr std::size_t kInfoMax = 256;

struct LinkSettings {
    int window = 4;                    // k, 1 to 7
    int retries = 10;                  // N2
    std::int64_t frack_ms = 3000;      // T1 on a direct path; times 2n+1 through n digipeaters
    std::int64_t response_ms = 500;    // T2
    std::int64_t check_ms = 300000;    // T3, 0 for none
    std::int64_t deliver_ms = 120000;  // how long an ended link may take to deliver its queue
    // A KISS TNC does not say when a frame has left: T1 runs from when the frames handed
    // to it would have gone out at this speed after the key-up delay (0: at once).
    int air_bps = 0;
    std::int64_t key_up_ms = 0;
};

class LinkOutput {
  public:
    virtual ~LinkOutput() = default;
    virtual void transmit(const Frame& f) = 0;
    // A station calls while the link stands by; the owner calls accept() or refuse()
    // before this returns (neither is a refusal).
    virtual void incoming(const std::string& call) = 0;
    // The information of the caller's next I frame without layer 3 (PID F0): its text.
    virtual void received(std::string_view info) = 0;
    // The caller ended the link or it failed; not said of a link the owner ended.
    virtual void gone() = 0;
};

class Link {
  public:
    enum class State { standby, connected, recovery, frmr, releasing };

    explicit Link(LinkOutput& out) : out_(out) {}
    void configure(const Address& mycall, const LinkSettings& settings);
    const Address& mycall() const { return mycall_; }

    // The air and the clock.
    void receive(const Frame& f, std::int64_t now_ms);
    void tick(std::int64_t now_ms);
    // The monotonic millisecond of the next timer, or -1.
    std::int64_t next_due_ms() const;

    // The owner.
    void accept();
    void refuse();
    void send(std::string info);  // one I frame's information
    void close();                 // deliver what is queued, then DISC
    void set_busy(bool busy);     // the owner cannot take more: RNR
    void drop();                  // the link failed: DM, and the owner hears it is gone
    void forget();                // the channel is gone: standing by, nothing sent or said

    State state() const { return state_; }
    bool linked() const { return state_ != State::standby && !ending_; }
    const Address& peer() const { return peer_; }
    std::size_t queued_bytes() const { return queued_; }

  private:
    enum class Answer { none, accepted, refused };

    void stranger(const Frame& f);
    void from_peer(const Frame& f);
    void info_frame(const Frame& f);
    void supervisory(const Frame& f);
    void unnumbered(const Frame& f);
    void frame_reject(const Frame& f, std::uint8_t reasons);
    bool nr_in_window(int nr) const;
    void acknowledge(int nr);
    void retransmit_from_va();
    void pump();

    void establish(const Frame& sabm);
    void reset_sequence();
    void to_standby(bool tell_owner);
    void link_failed();
    void start_release();

    Frame to_peer(Kind kind, bool command, bool poll) const;
    void reply_to(const Frame& f, Kind kind);  // a response to a station with no link
    void send_supervisory(Kind kind, bool command, bool poll);
    void enquire();
    void put_on_air(const Frame& f);
    std::int64_t t1_span() const;
    std::int64_t t1_from_now() const;  // T1 from when the channel is through with what it has

    LinkOutput& out_;
    Address mycall_;
    LinkSettings settings_;
    State state_ = State::standby;
    Address peer_;
    std::vector<Address> path_;  // the caller's digipeaters reversed
    const Frame* calling_ = nullptr;
    Answer answer_ = Answer::none;

    int vs_ = 0, va_ = 0, vr_ = 0;
    int retry_count_ = 0;
    bool peer_busy_ = false, own_busy_ = false;
    bool reject_sent_ = false, ack_pending_ = false;
    bool ending_ = false;
    std::string frmr_;                // the information of the FRMR being repeated
    std::deque<std::string> sent_;    // sent, not acknowledged; the first has N(S) = V(A)
    std::deque<std::string> unsent_;  // waiting for the window
    std::size_t queued_ = 0;          // the bytes of both

    std::int64_t now_ = 0;
    std::int64_t air_free_at_ = 0;  // when the frames handed out will have gone
    std::int64_t t1_ = -1, t2_ = -1, t3_ = -1, deliver_by_ = -1;
};

}  // namespace zorvik::protocol::ax25

// ================================================================ KISS
// KISS framing between a host and a TNC: each frame between FEND bytes, FEND and FESC
// inside escaped as FESC TFEND and FESC TFESC, the first byte the TNC port (high nibble)
// and the command (low nibble): data, or one of the parameters that tell the TNC how to
// key the transmitter and take the channel.
namespace zorvik::protocol::kiss {

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;

enum Command : std::uint8_t {
    data = 0x00,
    tx_delay = 0x01,     // 10 ms units
    persistence = 0x02,  // p x 256 - 1
    slot_time = 0x03,    // 10 ms units
    tx_tail = 0x04,      // 10 ms units
    full_duplex = 0x05,  // 0 half duplex
};

// The largest frame the decoder takes; anything longer is dropped whole.
constexpr std::size_t kFrameMax = 2048;

std::string encode(int port, std::uint8_t command, std::string_view payload);

// How the transmitter is keyed and the channel taken, each a KISS parameter.
struct ChannelAccess {
    int tx_delay = 30;
    int persistence = 63;
    int slot_time = 10;
    int tx_tail = 3;
    bool full_duplex = false;
};
// The parameter frames of access for the port, in the order above.
std::string encode_access(int port, const ChannelAccess& access);

// Takes the bytes of a stream in any cuts and hands out whole frames.
class Decoder {
  public:
    void feed(std::string_view bytes);
    // The next whole frame; false while none is complete.
    bool next(int& port, std::uint8_t& command, std::string& payload);

  private:
    struct Whole {
        int port;
        std::uint8_t command;
        std::string payload;
    };
    void end_frame();
    bool started_ = false;  // a FEND was seen: bytes before the first one are line noise
    bool escaped_ = false;
    bool broken_ = false;  // a bad escape or an over-long frame: dropped at its FEND
    std::string frame_;
    std::deque<Whole> whole_;
};

}  // namespace zorvik::protocol::kiss

// ================================================================ TELNET
// The TELNET protocol as the text-mode TCP ports speak it, and as zorvik-term speaks it
// from the other end: the option negotiation of each side by the Q method (RFC 1143, so
// that no two ends ever answer each other in a loop), the commands taken off what arrives,
// and IAC doubled in what goes out.
namespace zorvik::protocol::telnet {

// The commands (RFC 854) and the options this code knows by name.
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kNop = 241;
constexpr std::uint8_t kIp = 244;
constexpr std::uint8_t kAyt = 246;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kTimingMark = 6;
constexpr std::uint8_t kLinemode = 34;

// The options of one connection, both sides of each: ours (we send WILL and WONT and are
// answered DO and DONT) and the peer's (we send DO and DONT and are answered WILL and
// WONT). Each side of each option runs the Q method's states; the answers to send pile up
// in output().
class Options {
  public:
    enum class State : std::uint8_t { no, yes, want_no, want_yes };

    // What this end agrees to when the other end asks: our side of an option, or the peer's.
    void allow_ours(std::uint8_t option) { ours_[option].allowed = true; }
    void allow_peers(std::uint8_t option) { peers_[option].allowed = true; }

    // This end asks for an option on (true) or off.
    void ask_ours(std::uint8_t option, bool on) { ask(ours_[option], option, on, kWill, kWont); }
    void ask_peers(std::uint8_t option, bool on) { ask(peers_[option], option, on, kDo, kDont); }

    // A WILL, WONT, DO or DONT received for option.
    void received(std::uint8_t verb, std::uint8_t option);

    bool ours_on(std::uint8_t option) const { return ours_[option].state == State::yes; }
    bool peers_on(std::uint8_t option) const { return peers_[option].state == State::yes; }
    State ours(std::uint8_t option) const { return ours_[option].state; }
    State peers(std::uint8_t option) const { return peers_[option].state; }

    std::string& output() { return out_; }

  private:
    struct Side {
        State state = State::no;
        bool opposite = false;  // the Q method's queue: the other wish waits for an answer
        bool allowed = false;
    };
    void ask(Side& side, std::uint8_t option, bool on, std::uint8_t yes_verb, std::uint8_t no_verb);
    // The other end says it will do (or does) the option, or will not.
    void enable_said(Side& side, std::uint8_t option, std::uint8_t yes_verb, std::uint8_t no_verb);
    void disable_said(Side& side, std::uint8_t option, std::uint8_t yes_verb, std::uint8_t no_verb);
    void send(std::uint8_t verb, std::uint8_t option);

    std::array<Side, 256> ours_{};
    std::array<Side, 256> peers_{};
    std::string out_;
};

// The bytes that arrive on a connection: commands and subnegotiations are taken off,
// negotiations go to the options, a doubled IAC is one data byte. With line ends set,
// CR LF, CR NUL and a lone CR or LF each become one CR. It keeps its place between calls,
// so a sequence cut between two reads is whole.
class Receiver {
  public:
    Receiver(Options& options, bool line_ends) : options_(options), line_ends_(line_ends) {}
    // Appends the data among bytes to data; true when a negotiation arrived.
    bool take(std::string_view bytes, std::string& data);

  private:
    enum class Stage : std::uint8_t { data, command, option, sub, sub_command };
    void data_byte(std::uint8_t byte, std::string& data);
    Options& options_;
    bool line_ends_;
    Stage stage_ = Stage::data;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;
};

// bytes with each IAC doubled, as data.
std::string escape(std::string_view bytes);

// The server side of a text-mode port: at connect it asks the client to send in BINARY,
// offers and asks for SUPPRESS-GO-AHEAD both ways and leaves the echo to the client; it
// sends in BINARY only when asked (its line ends are CR LF in any case). Once the client
// shows it speaks TELNET it asks for LINEMODE, so a client that goes to character mode for
// SUPPRESS-GO-AHEAD still edits each line itself, and its Ctrl-C arrives as a command.
class Server {
  public:
    Server();
    // What to send first.
    std::string opening();
    // The caller's bytes: the data appended to data (line ends as one CR); what to send
    // back is appended to reply.
    void take(std::string_view bytes, std::string& data, std::string& reply);
    const Options& options() const { return options_; }

  private:
    Options options_;
    Receiver receiver_{options_, true};
    bool linemode_asked_ = false;
    bool linemode_set_ = false;
};

}  // namespace zorvik::protocol::telnet

// ================================================================ AGW frames
// A software modem's AGW interface over TCP: each frame a 36-byte header (little-endian:
// the radio port, the kind, the PID, two call fields, the data's length) and its data.
namespace zorvik::protocol::agw {

struct Frame {
    int port = 0;
    char kind = 0;
    int pid = 0;
    std::string from, to;  // at most 9 characters each on the wire
    std::string data;
};
std::string encode(const Frame& frame);
// Moves the first whole frame of buffer into out; false while it is not all there. A
// header announcing more than kDataMax bytes sets broken.
constexpr std::size_t kDataMax = 64 * 1024;
bool take_frame(std::string& buffer, Frame& out, bool& broken);

// A UI frame's text as the modem's text form takes it: NUL bytes and "<" are written as
// "<0x00>" and "<0x3c>", so every byte reaches the air as the station sent it.
std::string ui_text(std::string_view payload);

}  // namespace zorvik::protocol::agw

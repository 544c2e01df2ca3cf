// The TELNET protocol as the text-mode TCP ports speak it, and as zorvik-term speaks it
// from the other end: the option negotiation of each side by the Q method (RFC 1143, so
// that no two ends ever answer each other in a loop), the commands taken off what arrives,
// and IAC doubled in what goes out. Plain standard C++, no system header, so the caller's
// terminal program builds it as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::emulator::telnet {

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

}  // namespace zorvik::emulator::telnet

// The TNC-2 emulator's inside, for its own files and its tests: the link sources (the
// TNC's side facing the air) and the stream client they reach their peers with, the trace,
// the parameter table and the text conversions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/emulator.hpp"

namespace zorvik::emulator {

// ================================================================ link sources
// The TNC-2 logic knows nothing of where its links come from: a source hands it the
// incoming connections, the caller's data and the end of a link, and takes the station's
// data, the connect texts and the UI frames. All bytes are as on the air: Shift-JIS, a
// CR ending each line.

// What a source tells the TNC.
class LinkEvents {
  public:
    virtual ~LinkEvents() = default;
    // A station calls in. The TNC answers before this returns: accept_link, or
    // refuse_link, or accept_link with a connect text and end_link at once.
    virtual void incoming_link(const std::string& call) = 0;
    // Bytes from the linked caller.
    virtual void link_data(std::string_view bytes) = 0;
    // The linked caller left, or the link failed.
    virtual void link_gone() = 0;
    // Bytes the station has not read yet; a source stops taking input while many wait.
    virtual std::size_t station_backlog() const = 0;
    // A parameter's stored value by its full name ("PACLEN"), for a source that needs it.
    virtual std::string parameter(std::string_view full_name) const = 0;
};

class LinkSource {
  public:
    virtual ~LinkSource() = default;
    void attach(LinkEvents* tnc) { tnc_ = tnc; }
    // I/O without waiting; runs whenever the TNC advances.
    virtual void poll() {}
    // Runs on every idle call of the station (the pace of a scripted caller).
    virtual void idle_tick() {}
    // Before an idle_tick: whether the idle call's poll found wait_descriptor() ready
    // (platform::Channel::descriptor_polled).
    virtual void descriptor_polled(bool ready) { (void)ready; }
    virtual void accept_link(const std::string& mycall) = 0;
    // The caller is turned away as busy and the link is gone.
    virtual void refuse_link(const std::string& mycall) = 0;
    virtual void send_data(std::string_view bytes) = 0;
    // The station's side ends the link.
    virtual void end_link() = 0;
    // An unconnected frame from `from` to the UNPROTO destination and path `to`.
    virtual void send_ui(const std::string& from, const std::string& to,
                         std::string_view payload) = 0;
    // The TNC's own call sign changed (a source that registers it with a modem).
    virtual void mycall_changed(const std::string&) {}
    // True while the caller's side cannot take more of the station's data.
    virtual bool transmit_busy() { return false; }
    // False while the source cannot work at all (a modem that is gone): the TNC then acts
    // like one that does not answer, taking no bytes and sending none.
    virtual bool answering() const { return true; }
    virtual int wait_descriptor() const { return -1; }
    // The monotonic millisecond at which the source next needs to run although its
    // descriptor is not ready (bytes still to pass on, a timer), or -1 for none.
    virtual std::int64_t next_due_ms() const { return -1; }
    // Before the station's process ends or is replaced (platform::Channel::flush_output).
    virtual void flush_output() {}

  protected:
    // A number parameter of the TNC's (PACLEN, MAXFRAME, a timer), or the value RESET
    // gives it while there is no TNC or no number.
    int number(std::string_view full_name) const;
    // The length of the station's packets: PACLEN, 0 (and anything past 256) read as 256
    // as a TNC-2 reads it.
    std::size_t packet_length() const;
    // The station's text cut into packets as a TNC-2 cuts it: partial grows by each byte
    // and end_packet() takes it at each CR and once it holds PACLEN bytes.
    template <class EndPacket>
    void cut_packets(std::string_view bytes, std::string& partial, EndPacket end_packet) const {
        const std::size_t paclen = packet_length();
        for (char c : bytes) {
            partial += c;
            if (c == '\r' || partial.size() >= paclen) end_packet();
        }
    }

    LinkEvents* tnc_ = nullptr;
};

// A caller at a plain terminal has no TNC of its own to tell it about the link, so the
// sources of such callers show what the caller's TNC would: each notice a line of its
// own, CR line ends as on the air.
class CallerScreen {
  public:
    // Notes bytes the caller was shown (for where the next notice starts).
    void shown(std::string_view bytes);
    // The notice as a line of its own: a CR first when the caller's line is not empty.
    std::string notice(std::string_view text);
    std::string connected(const std::string& mycall);  // "*** CONNECTED to MYCALL"
    std::string busy(const std::string& mycall);       // "*** MYCALL busy", "*** DISCONNECTED"
    std::string disconnected();                        // "*** DISCONNECTED"

  private:
    bool at_line_start_ = true;
};

// ---------------------------------------------------------------- TCP callers
// Listens on HOST:PORT. A caller who connects is asked "callsign: ", answers with a call
// sign (an optional SSID 0-15; SSID 0 is dropped), and is then an incoming connection
// from that call. One link at a time; other callers wait at the question or are turned
// away as busy. Raw mode passes exactly the bytes of the air both ways; text mode
// (the default) is a TELNET server: it negotiates BINARY and SUPPRESS-GO-AHEAD both ways
// and leaves the echo to the client, takes every command off what the caller sends,
// shows the caller CR as CR LF, drops NUL bytes, shows Shift-JIS as UTF-8 (IAC doubled),
// and sends the caller's UTF-8 on as Shift-JIS with each line end (CR LF, CR NUL, a lone
// CR or LF) as one CR. All descriptors sit behind one epoll descriptor for the idle
// call's poll().
class TcpLinkSource : public LinkSource {
  public:
    virtual int bound_port() const = 0;  // the port listened on (useful with port 0)
};
std::unique_ptr<TcpLinkSource> make_tcp_source(const std::string& host, int port, bool raw,
                                               std::string& error);

// ================================================================ trace
// One UTF-8 line per event: "YYYY-MM-DD HH:MM:SS portP EVENT DETAIL", with the events
// command (a command line the TNC got), connect, refuse, disconnect and ui. Shift-JIS is
// shown as UTF-8, control bytes by name ("<ESC>", "<CR>"), other bytes that are no
// Shift-JIS character as "<xHH>".
std::string spell_out(std::string_view sjis);

namespace detail {

// ---------------------------------------------------------------- trace file
class Trace {
  public:
    Trace(int port_number, const std::string& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    // detail is Shift-JIS as on the air; it is spelled out.
    void event(std::string_view name, std::string_view detail);

  private:
    int port_;
    std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------- parameters
enum class ParamKind { flag, number, timer, character, call, path, text };

struct ParamSpec {
    const char* name;        // the full name the TNC answers with
    std::size_t min_length;  // the shortest abbreviation it takes
    ParamKind kind;
    const char* initial;  // the value after RESET
};

// The value RESET gives a number parameter.
int initial_number(std::string_view full_name);
// The parameter a command word (any letter case) names, or nullptr.
const ParamSpec* find_parameter(std::string_view word);
// True when word (any letter case) is a prefix of name at least min_length long.
bool abbreviates(std::string_view word, std::string_view name, std::size_t min_length);

class Parameters {
  public:
    Parameters() { reset(); }
    void reset();
    const std::string& get(std::string_view full_name) const;
    bool on(std::string_view full_name) const { return get(full_name) == "ON"; }
    // Stores value in the parameter's own form; false with the TNC's complaint.
    bool set(const ParamSpec& spec, std::string_view value, std::string& complaint);

  private:
    std::vector<std::string> values_;
};

// The interval of a timer parameter ("EVERY 18" -> every, 18).
bool timer_value(const std::string& stored, bool& every, int& units);

// ---------------------------------------------------------------- text conversions
// Where a chunk can be cut without splitting a character: the length of the longest
// prefix of whole characters (Shift-JIS, UTF-8).
std::size_t whole_sjis_prefix(std::string_view bytes);
std::size_t whole_utf8_prefix(std::string_view bytes);
std::string upper_ascii(std::string_view text);

}  // namespace detail

// ================================================================ the stream client
// A byte stream to the peer a link source depends on: a software modem's AGW port or a
// KISS TNC over TCP, or a KISS TNC on a tty (platform::open_tty). It opens without
// waiting and is tried again every two seconds while the peer cannot be reached (a name
// with several addresses: each attempt the next one); a connect not answered in five
// seconds has failed. Its sockets send each write at once. What arrives waits in input(),
// what is to go in its own buffer; a peer that leaves more than most_unsent bytes of it
// untaken is given up. The console hears of each new trouble once, on a line beginning
// with the source's label.
class StreamEvents {
  public:
    virtual ~StreamEvents() = default;
    virtual void stream_up() = 0;    // connected or opened, both buffers empty
    virtual void stream_lost() = 0;  // gone or not reached, both buffers empty
};

struct StreamPeer {
    std::string host;  // a TCP peer
    int port = 0;
    std::string device;  // or, when set, a tty at this speed
    int baud = 9600;
};

class StreamClient {
  public:
    // peer_name calls the other end in the console's lines ("the modem").
    StreamClient(const StreamPeer& peer, const std::string& label, const std::string& peer_name,
                 std::size_t most_unsent, StreamEvents& events);
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // Opens when it is due and sees a connect under way through.
    void poll();
    // Opens now and waits at most timeout_ms (in poll(), host time) for the connect; for
    // the program entry, so the TNC answers from the station's first command.
    bool wait_up(int timeout_ms);
    bool up() const { return state_ == State::up; }
    int descriptor() const { return fd_; }
    // The next retry, the next look at a connect under way, or bytes still to go; -1 for
    // none.
    std::int64_t next_due_ms() const;

    // What arrived is appended to input(); the stream may be lost on the way.
    void receive();
    std::string& input() { return input_; }
    void send(std::string_view bytes) { wire_ += bytes; }
    void flush();
    std::size_t unsent() const { return wire_.size(); }
    void lose(const std::string& why);
    // What is still to go reaches the peer before the station's process ends, in host
    // time: at most the time it needs at the line's speed and slack_ms more, and no longer
    // than stuck_ms without progress.
    void drain(int slack_ms, int stuck_ms);

  private:
    enum class State { down, connecting, up };
    void open();
    void open_tty();
    void start_connect();
    void check_connect(int timeout_ms);
    void on_up();
    void close_fd();

    StreamPeer peer_;
    std::string label_, peer_name_;
    std::size_t most_unsent_;
    StreamEvents& events_;
    State state_ = State::down;
    int fd_ = -1;
    int attempts_ = 0;
    std::int64_t next_try_ = 0;
    std::int64_t connect_started_ = 0;
    std::string last_trouble_;
    std::string input_, wire_;
    bool blocked_ = false;  // the last flush found the peer full
};

class AgwLinkSource : public LinkSource {
  public:
    virtual bool connected() const = 0;  // the AGW connection is up
    // Waits at most timeout_ms (in poll(), host time) for a connection under way to be
    // made; for the program entry, so the TNC answers from the station's first command.
    virtual bool wait_connected(int timeout_ms) = 0;
};
// port_number 1-3 names the port in the console's notices.
std::unique_ptr<AgwLinkSource> make_agw_source(const AgwSpec& spec, int port_number);

namespace detail {

// The UNPROTO value ("CQ", "CQ VIA JR1XYZ,JA1ABC") as the destination and digipeaters.
bool unproto_path(std::string_view value, std::string& to, std::vector<std::string>& via);
// A decimal number of at most five digits, within 0..max.
bool decimal_text(std::string_view text, int max, int& out);

// Every stream socket of the emulator sends each write at once: a caller's terminal and
// the modem acknowledge late, and Nagle's wait for that would hold every second write.
void send_at_once(int fd);
// Writes what wire holds until the descriptor takes no more (what it took leaves wire);
// failed leaves the reason in errno. A tty is written, a socket sent to without SIGPIPE.
enum class Sent { all, blocked, failed };
Sent send_pending(int fd, std::string& wire, bool tty);

// Shared with the port specification of the simulated TNC.
bool address_text(std::string_view text, PortSpec& out, std::string& error);

}  // namespace detail

}  // namespace zorvik::emulator

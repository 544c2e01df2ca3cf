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
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/ax25_frame.hpp"

namespace zorvik::emulator::ax25 {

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

}  // namespace zorvik::emulator::ax25

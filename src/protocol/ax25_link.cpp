// The link state machine. Sequence numbers are modulo 8: V(S) the next N(S) to send,
// V(A) the oldest unacknowledged, V(R) the next N(S) expected from the caller.
#include <algorithm>
#include <string>
#include <utility>

#include "protocol/protocol.hpp"

namespace zorvik::protocol::ax25 {

namespace {

int mod8(int n) {
    return n & 7;
}

std::vector<Address> reversed_path(const Frame& f) {
    std::vector<Address> path(f.digis.rbegin(), f.digis.rend());
    for (Address& a : path) a.bit = false;
    return path;
}

bool supervisory_kind(Kind k) {
    return k == Kind::RR || k == Kind::RNR || k == Kind::REJ;
}

}  // namespace

void Link::configure(const Address& mycall, const LinkSettings& settings) {
    mycall_ = mycall;
    settings_ = settings;
    settings_.window = std::clamp(settings_.window, 1, 7);
    if (settings_.retries < 1) settings_.retries = 1;
}

// ---------------------------------------------------------------- the air
void Link::receive(const Frame& f, std::int64_t now_ms) {
    now_ = now_ms;
    // Only frames for this station that have come the whole way; no monitoring.
    if (!same_station(f.dest, mycall_) || !fully_repeated(f) || f.kind == Kind::UI) return;
    if (state_ != State::standby && same_station(f.src, peer_))
        from_peer(f);
    else
        stranger(f);
    pump();
}

void Link::stranger(const Frame& f) {
    if (f.kind == Kind::SABM && state_ == State::standby) {
        calling_ = &f;
        answer_ = Answer::none;
        out_.incoming(address_text(f.src));
        calling_ = nullptr;
        if (answer_ != Answer::accepted) reply_to(f, Kind::DM);
        return;
    }
    // A version 2.0 station does not know the extended mode: the caller falls back to SABM.
    if (f.kind == Kind::SABME && state_ == State::standby) {
        Frame r = f;
        r.info = frmr_info(f.control, !f.command, 0, 0, kFrmrW);
        reply_to(r, Kind::FRMR);
        return;
    }
    if (f.command) reply_to(f, Kind::DM);
}

void Link::from_peer(const Frame& f) {
    if (state_ == State::releasing) {
        if (f.kind == Kind::UA || f.kind == Kind::DM) {
            to_standby(false);
        } else if (f.kind == Kind::DISC) {
            send_supervisory(Kind::UA, false, f.poll);
            to_standby(false);
        } else if (f.command && (f.poll || f.kind == Kind::SABM)) {
            send_supervisory(Kind::DM, false, f.poll);
        }
        return;
    }
    if (state_ == State::frmr && f.kind != Kind::SABM && f.kind != Kind::DISC &&
        f.kind != Kind::DM) {
        Frame r = to_peer(Kind::FRMR, false, f.poll);
        r.info = frmr_;
        put_on_air(r);
        return;
    }
    switch (f.kind) {
        case Kind::I:
            info_frame(f);
            break;
        case Kind::RR:
        case Kind::RNR:
        case Kind::REJ:
            supervisory(f);
            break;
        default:
            unnumbered(f);
    }
}

void Link::unnumbered(const Frame& f) {
    switch (f.kind) {
        case Kind::SABM:  // the caller resets the link: numbering starts again
            send_supervisory(Kind::UA, false, f.poll);
            reset_sequence();
            state_ = State::connected;
            t3_ = settings_.check_ms > 0 ? now_ + settings_.check_ms : -1;
            break;
        case Kind::DISC:
            send_supervisory(Kind::UA, false, f.poll);
            to_standby(true);
            break;
        case Kind::DM:
            to_standby(true);
            break;
        case Kind::FRMR:  // the caller cannot go on with what this side sent
            if (!ending_) out_.gone();
            ending_ = true;
            start_release();
            break;
        case Kind::UA:
            break;
        default:
            frame_reject(f, kFrmrW);
    }
}

void Link::frame_reject(const Frame& f, std::uint8_t reasons) {
    frmr_ = frmr_info(f.control, !f.command, vr_, vs_, reasons);
    Frame r = to_peer(Kind::FRMR, false, f.poll);
    r.info = frmr_;
    put_on_air(r);
    state_ = State::frmr;
    retry_count_ = 0;
    t1_ = t1_from_now();
    t2_ = t3_ = -1;
}

bool Link::nr_in_window(int nr) const {
    return mod8(nr - va_) <= mod8(vs_ - va_);
}

void Link::info_frame(const Frame& f) {
    if (!nr_in_window(f.nr)) return frame_reject(f, kFrmrZ);
    if (f.info.size() > kInfoMax) return frame_reject(f, kFrmrY);
    acknowledge(f.nr);
    if (own_busy_) {
        if (f.poll) send_supervisory(Kind::RNR, false, true);
        return;
    }
    if (f.ns != vr_) {
        // Out of sequence: one REJ asks for the rest again from V(R).
        if (!reject_sent_) {
            reject_sent_ = true;
            send_supervisory(Kind::REJ, false, f.poll);
        } else if (f.poll) {
            send_supervisory(Kind::RR, false, true);
        }
        return;
    }
    vr_ = mod8(vr_ + 1);
    reject_sent_ = false;
    // An ended link's caller is still acknowledged; the station no longer listens. Only
    // an I frame without layer 3 carries the caller's text: one for another protocol (a
    // node's, IP, a segment of a longer field, which a version 2.0 link never sends) is
    // taken in sequence and acknowledged, but its bytes are nobody's text here.
    if (!ending_ && f.pid == kPidText) out_.received(f.info);
    if (f.poll) {
        send_supervisory(Kind::RR, false, true);
    } else {
        ack_pending_ = true;
        if (t2_ < 0) t2_ = now_ + settings_.response_ms;
    }
}

void Link::supervisory(const Frame& f) {
    if (!nr_in_window(f.nr)) return frame_reject(f, kFrmrZ);
    peer_busy_ = f.kind == Kind::RNR;
    if (f.command && f.poll) send_supervisory(own_busy_ ? Kind::RNR : Kind::RR, false, true);
    if (state_ == State::recovery && !f.command && f.poll) {
        // The answer to the enquiry: go on from what the caller has.
        t1_ = -1;
        acknowledge(f.nr);
        retransmit_from_va();
        retry_count_ = 0;
        state_ = State::connected;
        if (sent_.empty() && unsent_.empty() && settings_.check_ms > 0)
            t3_ = now_ + settings_.check_ms;
        return;
    }
    acknowledge(f.nr);
    if (f.kind == Kind::REJ) retransmit_from_va();
}

void Link::acknowledge(int nr) {
    int acked = mod8(nr - va_);
    for (int i = 0; i < acked && !sent_.empty(); ++i) {
        queued_ -= sent_.front().size();
        sent_.pop_front();
    }
    va_ = mod8(nr);
    if (state_ != State::connected || acked == 0) return;
    if (va_ == vs_) {
        t1_ = -1;
        if (settings_.check_ms > 0) t3_ = now_ + settings_.check_ms;
    } else {
        t1_ = t1_from_now();
    }
}

void Link::retransmit_from_va() {
    while (!sent_.empty()) {
        unsent_.push_front(std::move(sent_.back()));
        sent_.pop_back();
    }
    vs_ = va_;
    if (state_ == State::connected) t1_ = -1;
}

// New I frames go out while the window has room, the caller is not busy and no
// enquiry is open; an ended link whose queue is all acknowledged is released.
void Link::pump() {
    if (state_ != State::connected) return;
    while (!peer_busy_ && !unsent_.empty() && mod8(vs_ - va_) < settings_.window) {
        Frame f = to_peer(Kind::I, true, false);
        f.ns = vs_;
        f.info = unsent_.front();
        put_on_air(f);
        sent_.push_back(std::move(unsent_.front()));
        unsent_.pop_front();
        vs_ = mod8(vs_ + 1);
        ack_pending_ = false;
        t2_ = -1;
        t3_ = -1;
        t1_ = t1_from_now();  // from the end of the burst
    }
    // A busy caller is asked again on T1 until it says it can take more.
    if (peer_busy_ && queued_ > 0 && t1_ < 0) t1_ = t1_from_now();
    if (ending_ && sent_.empty() && unsent_.empty()) start_release();
}

// ---------------------------------------------------------------- the clock
void Link::tick(std::int64_t now_ms) {
    now_ = now_ms;
    auto due = [this](std::int64_t& timer) {
        if (timer < 0 || now_ < timer) return false;
        timer = -1;
        return true;
    };
    if (due(t2_) && ack_pending_ && (state_ == State::connected || state_ == State::recovery)) {
        send_supervisory(own_busy_ ? Kind::RNR : Kind::RR, false, false);
    }
    if (ending_ && deliver_by_ >= 0 && now_ >= deliver_by_ &&
        (state_ == State::connected || state_ == State::recovery)) {
        start_release();  // a caller who takes nothing for this long gets no more
    }
    if (due(t3_) && state_ == State::connected) {
        retry_count_ = 0;
        state_ = State::recovery;
        enquire();
    }
    if (!due(t1_)) return;
    switch (state_) {
        case State::connected:
            retry_count_ = 0;
            state_ = State::recovery;
            enquire();
            break;
        case State::recovery:
            if (retry_count_ >= settings_.retries) return link_failed();
            enquire();
            break;
        case State::releasing:
            if (retry_count_ >= settings_.retries) return to_standby(false);
            ++retry_count_;
            send_supervisory(Kind::DISC, true, true);
            t1_ = t1_from_now();
            break;
        case State::frmr: {
            if (retry_count_ >= settings_.retries) return link_failed();
            ++retry_count_;
            Frame r = to_peer(Kind::FRMR, false, false);
            r.info = frmr_;
            put_on_air(r);
            t1_ = t1_from_now();
            break;
        }
        case State::standby:
            break;
    }
}

std::int64_t Link::next_due_ms() const {
    // The delivery time of an ended link counts only while tick() would act on it: a link
    // already releasing (or in frame reject) has it behind it, and an owner waiting for
    // it would never wait at all.
    bool delivering = ending_ && (state_ == State::connected || state_ == State::recovery);
    std::int64_t next = -1;
    for (std::int64_t t : {t1_, t2_, t3_, delivering ? deliver_by_ : -1})
        if (t >= 0 && (next < 0 || t < next)) next = t;
    return next;
}

void Link::enquire() {
    ++retry_count_;
    send_supervisory(own_busy_ ? Kind::RNR : Kind::RR, true, true);
    t1_ = t1_from_now();
}

// ---------------------------------------------------------------- the owner
void Link::accept() {
    if (!calling_ || answer_ != Answer::none) return;
    answer_ = Answer::accepted;
    establish(*calling_);
}

void Link::refuse() {
    if (calling_ && answer_ == Answer::none) answer_ = Answer::refused;
}

void Link::send(std::string info) {
    if (!linked() || info.empty()) return;
    queued_ += info.size();
    unsent_.push_back(std::move(info));
    pump();
}

void Link::close() {
    if (!linked()) return;
    ending_ = true;
    deliver_by_ = now_ + settings_.deliver_ms;
    pump();
}

void Link::set_busy(bool busy) {
    if (busy == own_busy_) return;
    own_busy_ = busy;
    if (state_ == State::connected || state_ == State::recovery) {
        send_supervisory(busy ? Kind::RNR : Kind::RR, false, false);
    }
}

void Link::drop() {
    if (state_ != State::standby) link_failed();
}

void Link::forget() {
    ending_ = true;
    to_standby(false);
}

// ---------------------------------------------------------------- link life
void Link::establish(const Frame& sabm) {
    peer_ = sabm.src;
    peer_.bit = false;
    path_ = reversed_path(sabm);
    reset_sequence();
    own_busy_ = false;
    ending_ = false;
    unsent_.clear();
    queued_ = 0;
    send_supervisory(Kind::UA, false, sabm.poll);
    state_ = State::connected;
    t3_ = settings_.check_ms > 0 ? now_ + settings_.check_ms : -1;
}

void Link::reset_sequence() {
    retransmit_from_va();
    vs_ = va_ = vr_ = 0;
    retry_count_ = 0;
    peer_busy_ = reject_sent_ = ack_pending_ = false;
    t1_ = t2_ = -1;
}

void Link::to_standby(bool tell_owner) {
    bool tell = tell_owner && !ending_;
    state_ = State::standby;
    sent_.clear();
    unsent_.clear();
    queued_ = 0;
    ending_ = false;
    t1_ = t2_ = t3_ = deliver_by_ = -1;
    if (tell) out_.gone();
}

// N2 enquiries unanswered: the caller is told with DM in case it still hears.
void Link::link_failed() {
    send_supervisory(Kind::DM, false, false);
    to_standby(true);
}

void Link::start_release() {
    state_ = State::releasing;
    sent_.clear();
    unsent_.clear();
    queued_ = 0;
    retry_count_ = 0;
    t2_ = t3_ = -1;
    send_supervisory(Kind::DISC, true, true);
    t1_ = t1_from_now();
}

// ---------------------------------------------------------------- frames out
Frame Link::to_peer(Kind kind, bool command, bool poll) const {
    Frame f;
    f.dest = peer_;
    f.src = mycall_;
    f.digis = path_;
    f.kind = kind;
    f.command = command;
    f.poll = poll;
    f.nr = vr_;
    return f;
}

void Link::reply_to(const Frame& f, Kind kind) {
    Frame r;
    r.dest = f.src;
    r.src = mycall_;
    r.digis = reversed_path(f);
    r.kind = kind;
    r.command = false;
    r.poll = f.poll;
    r.info = kind == Kind::FRMR ? f.info : "";
    put_on_air(r);
}

void Link::send_supervisory(Kind kind, bool command, bool poll) {
    Frame f = to_peer(kind, command, poll);
    if (supervisory_kind(kind)) ack_pending_ = false;
    put_on_air(f);
}

void Link::put_on_air(const Frame& f) {
    if (settings_.air_bps > 0) {
        std::int64_t start = air_free_at_ > now_ ? air_free_at_ : now_ + settings_.key_up_ms;
        // The frame with its flags and FCS, eight bits a byte.
        auto bytes = static_cast<std::int64_t>(encode_frame(f).size() + 4);
        air_free_at_ = start + bytes * 8000 / settings_.air_bps;
    }
    out_.transmit(f);
}

std::int64_t Link::t1_from_now() const {
    return (air_free_at_ > now_ ? air_free_at_ : now_) + t1_span();
}

std::int64_t Link::t1_span() const {
    return settings_.frack_ms * static_cast<std::int64_t>(2 * path_.size() + 1);
}

}  // namespace zorvik::protocol::ax25

// What a KISS TNC hands the station, any bytes at all: the KISS deframing, the AX.25 frame
// decode, then the link layer's state machine on a virtual clock, SABM, UA, I, RR, RNR,
// REJ, DISC, DM and FRMR in any order. The first byte sets the link (window, timers, the
// air's speed, whether callers are accepted), the second the cut of the reads; the rest
// is the stream. A data frame is a frame from the air; a frame of any other KISS command is the
// station's owner at work, so the fuzzer orders the two as it likes: the clock moves on
// (by the payload's milliseconds, or to the next timer), the owner sends the payload,
// ends the link, is busy or not, drops or forgets the link. Checked:
// - every frame that decodes encodes back to itself, and every KISS frame back to its bytes;
// - every frame the link sends encodes and decodes to itself, its sequence numbers 0-7,
//   its I frames carrying only what the owner gave, whole, to the linked caller;
// - what the link delivers is the information of the I frame from the caller it is taking;
// - a call is announced only to a link standing by, the end of a link only of one that was
//   up and that the owner did not end himself;
// - after each tick no timer is already due (an owner that waits for the next one would
//   spin).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"

namespace ax25 = zorvik::protocol::ax25;
namespace kiss = zorvik::protocol::kiss;

namespace {

constexpr const char* kMycall = "JA1ZRV";

// A broken invariant aborts, naming itself.
#define CHECK(condition) ((condition) ? void() : fail(#condition, __LINE__))

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, line, what);
    std::abort();
}

bool same_address(const ax25::Address& a, const ax25::Address& b) {
    return a.call == b.call && a.ssid == b.ssid;
}

bool same_frame(const ax25::Frame& a, const ax25::Frame& b) {
    if (!same_address(a.dest, b.dest) || !same_address(a.src, b.src)) return false;
    if (a.digis.size() != b.digis.size()) return false;
    for (std::size_t i = 0; i < a.digis.size(); ++i)
        if (!same_address(a.digis[i], b.digis[i]) || a.digis[i].bit != b.digis[i].bit) return false;
    // Only I and S frames carry N(R), only I frames N(S), only I and UI frames a PID.
    bool numbered = a.kind == ax25::Kind::I || a.kind == ax25::Kind::RR ||
                    a.kind == ax25::Kind::RNR || a.kind == ax25::Kind::REJ;
    bool has_pid = a.kind == ax25::Kind::I || a.kind == ax25::Kind::UI;
    return a.command == b.command && a.kind == b.kind && a.poll == b.poll &&
           (!numbered || a.nr == b.nr) && (a.kind != ax25::Kind::I || a.ns == b.ns) &&
           (!has_pid || a.pid == b.pid) && a.info == b.info &&
           ax25::control_byte(a) == ax25::control_byte(b);
}

void check_round_trip(const ax25::Frame& f) {
    ax25::Frame again;
    CHECK(ax25::decode_frame(ax25::encode_frame(f), again));
    CHECK(same_frame(f, again));
    CHECK(ax25::control_byte(again) == again.control);
}

void check_kiss_round_trip(int port, std::uint8_t command, const std::string& payload) {
    kiss::Decoder decoder;
    decoder.feed(kiss::encode(port, command, payload));
    int p = -1;
    std::uint8_t c = 0xFF;
    std::string again;
    CHECK(decoder.next(p, c, again));
    CHECK(p == port && c == command && again == payload);
    CHECK(!decoder.next(p, c, again));
}

class Owner : public ax25::LinkOutput {
  public:
    explicit Owner(bool accepts) : accepts_(accepts) {}
    ax25::Link* link = nullptr;
    const ax25::Frame* arriving = nullptr;  // the frame the link is taking
    std::set<std::string> given;            // what the owner sent
    bool up = false;                        // a link was accepted and has not ended
    bool ended_by_owner = false;            // the owner ended it (its end is not said)

    // After each thing done: a link standing by has no end left to say.
    void settle() {
        if (link->state() == ax25::Link::State::standby) up = ended_by_owner = false;
    }

    void transmit(const ax25::Frame& f) override {
        CHECK(same_address(f.src, link->mycall()));
        CHECK(f.ns >= 0 && f.ns <= 7 && f.nr >= 0 && f.nr <= 7);
        CHECK(f.kind != ax25::Kind::unknown && f.kind != ax25::Kind::UI);
        check_round_trip(f);
        if (f.kind == ax25::Kind::I) {
            CHECK(f.pid == ax25::kPidText);
            CHECK(given.count(f.info) == 1);
            CHECK(same_address(f.dest, link->peer()));
        }
    }
    void incoming(const std::string& call) override {
        CHECK(link->state() == ax25::Link::State::standby);
        CHECK(arriving && arriving->kind == ax25::Kind::SABM);
        CHECK(call == ax25::address_text(arriving->src));
        if (accepts_) {
            link->accept();
            up = link->state() != ax25::Link::State::standby;
            ended_by_owner = false;
        } else {
            link->refuse();
        }
    }
    void received(std::string_view info) override {
        CHECK(arriving && arriving->kind == ax25::Kind::I && info == arriving->info);
        CHECK(same_address(arriving->src, link->peer()));
        CHECK(info.size() <= ax25::kInfoMax);
    }
    void gone() override {
        CHECK(up && !ended_by_owner);
        up = false;  // said once
    }

  private:
    bool accepts_;
};

ax25::LinkSettings settings_of(std::uint8_t mode) {
    ax25::LinkSettings s;
    s.window = 1 + (mode & 7);  // 8 is clamped to 7
    s.retries = 1 + ((mode >> 3) & 3);
    s.check_ms = (mode & 0x20) ? 0 : 300000;
    if (mode & 0x40) {
        s.air_bps = 1200;
        s.key_up_ms = 300;
    }
    return s;
}

struct Run {
    ax25::Link& link;
    Owner& owner;
    std::int64_t now = 0;

    void tick() {
        link.tick(now);
        std::int64_t due = link.next_due_ms();
        CHECK(due == -1 || due > now);
    }
    void owner_acts(std::uint8_t command, const std::string& payload) {
        switch (command) {
            case 1: {
                std::int64_t ms = 0;
                for (std::size_t i = 0; i < payload.size() && i < 3; ++i)
                    ms = ms * 256 + static_cast<std::uint8_t>(payload[i]);
                now += ms;
                tick();
                break;
            }
            case 2:
                if (std::int64_t due = link.next_due_ms(); due > now) now = due;
                tick();
                break;
            case 3:
                owner.given.insert(payload);
                link.send(payload);
                break;
            case 4:
                if (link.linked()) owner.ended_by_owner = true;
                link.close();
                break;
            case 5:
                link.set_busy(true);
                break;
            case 6:
                link.set_busy(false);
                break;
            case 7:
                link.drop();
                break;
            case 8:
                if (link.state() != ax25::Link::State::standby) owner.ended_by_owner = true;
                link.forget();
                break;
            default:
                tick();
                break;
        }
        owner.settle();
    }
    void from_air(const std::string& payload) {
        ax25::Frame f;
        if (!ax25::decode_frame(payload, f)) return;
        check_round_trip(f);
        owner.arriving = &f;
        link.receive(f, now);
        owner.arriving = nullptr;
        owner.settle();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = input[0];
    const std::string_view stream(reinterpret_cast<const char*>(input + 2), size - 2);

    Owner owner((mode & 0x80) == 0);
    ax25::Link link(owner);
    owner.link = &link;
    ax25::Address mycall;
    CHECK(ax25::parse_address(kMycall, mycall));
    link.configure(mycall, settings_of(mode));
    Run run{link, owner};

    kiss::Decoder decoder;
    // Reads of 1 to 16 bytes, or the whole stream at once.
    const std::size_t cut = input[1] % 17 == 0 ? stream.size() + 1 : input[1] % 17;
    int port = 0;
    std::uint8_t command = 0;
    std::string payload;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
        decoder.feed(stream.substr(at, cut));
        while (decoder.next(port, command, payload)) {
            CHECK(port >= 0 && port <= 15 && command <= 15);
            CHECK(payload.size() < kiss::kFrameMax);
            check_kiss_round_trip(port, command, payload);
            if (command == kiss::data)
                run.from_air(payload);
            else
                run.owner_acts(command, payload);
        }
    }
    return 0;
}

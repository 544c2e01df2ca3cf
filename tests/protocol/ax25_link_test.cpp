// The link layer on a virtual clock: what goes on the air for each frame heard and each
// timer, frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/protocol.hpp"

namespace zorvik::protocol {
namespace {

using ax25::Address;
using ax25::Frame;
using ax25::Kind;
using ax25::Link;

Address addr(const std::string& text, bool bit = false) {
    Address a;
    EXPECT_TRUE(ax25::parse_address(text, a)) << text;
    a.bit = bit;
    return a;
}

// A frame in short: kind, C or R, P/F, N(S) and N(R) as "I C0 s3 r5", "RR R1 r2".
std::string spell(const Frame& f) {
    static const char* names[] = {"I",  "RR", "RNR",  "REJ", "SABM", "SABME", "DISC",
                                  "DM", "UA", "FRMR", "UI",  "XID",  "TEST",  "?"};
    std::string s = names[static_cast<int>(f.kind)];
    s += f.command ? " C" : " R";
    s += f.poll ? "1" : "0";
    if (f.kind == Kind::I) s += " s" + std::to_string(f.ns);
    if (f.kind == Kind::I || f.kind == Kind::RR || f.kind == Kind::RNR || f.kind == Kind::REJ)
        s += " r" + std::to_string(f.nr);
    if (f.kind == Kind::I) s += " " + f.info;
    return s;
}

class LinkTest : public ::testing::Test, public ax25::LinkOutput {
  protected:
    void SetUp() override {
        settings.window = 4;
        settings.retries = 3;
        settings.frack_ms = 3000;
        settings.response_ms = 500;
        settings.check_ms = 60000;
        link.configure(addr("JA1ZRV"), settings);
    }

    void transmit(const Frame& f) override {
        sent.push_back(f);
        spelled.push_back(spell(f));
    }
    void incoming(const std::string& call) override {
        events.push_back("incoming " + call);
        if (accept_calls)
            link.accept();
        else
            link.refuse();
    }
    void received(std::string_view info) override { events.push_back("data " + std::string(info)); }
    void gone() override { events.push_back("gone"); }

    // A frame from `from` to JA1ZRV.
    Frame heard(Kind kind, bool command, bool poll, int ns = 0, int nr = 0,
                const std::string& info = "", const std::string& from = "JA1XYZ") {
        Frame f;
        f.dest = addr("JA1ZRV");
        f.src = addr(from);
        f.kind = kind;
        f.command = command;
        f.poll = poll;
        f.ns = ns;
        f.nr = nr;
        f.info = info;
        f.control = ax25::control_byte(f);
        return f;
    }
    void hear(const Frame& f) { link.receive(f, now); }
    void at(std::int64_t ms) {
        now = ms;
        link.tick(now);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(spelled);
        return out;
    }
    void linked() {
        hear(heard(Kind::SABM, true, true));
        ASSERT_EQ(take(), std::vector<std::string>{"UA R1"});
        events.clear();
    }
    using V = std::vector<std::string>;

    ax25::LinkSettings settings;
    Link link{*this};
    std::int64_t now = 1000;
    bool accept_calls = true;
    std::vector<Frame> sent;
    std::vector<std::string> spelled, events;
};

TEST_F(LinkTest, AnAcceptedCallerAndTheWindowOfIFrames) {
    hear(heard(Kind::SABM, true, true));
    EXPECT_EQ(events, V{"incoming JA1XYZ"});
    EXPECT_EQ(take(), V{"UA R1"});
    EXPECT_TRUE(link.linked());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ax25::address_text(sent[0].dest), "JA1XYZ");
    EXPECT_EQ(link.next_due_ms(), 1000 + 60000);  // T3

    for (const char* line : {"a", "b", "c", "d", "e", "f"}) link.send(line);
    EXPECT_EQ(take(), (V{"I C0 s0 r0 a", "I C0 s1 r0 b", "I C0 s2 r0 c", "I C0 s3 r0 d"}));
    EXPECT_EQ(link.next_due_ms(), 1000 + 3000);  // T1
    EXPECT_EQ(link.queued_bytes(), 6u);
    now = 2000;
    hear(heard(Kind::RR, false, false, 0, 2));
    EXPECT_EQ(take(), (V{"I C0 s4 r0 e", "I C0 s5 r0 f"}));
    EXPECT_EQ(link.next_due_ms(), 2000 + 3000);  // restarted by the progress
    hear(heard(Kind::RR, false, false, 0, 6));
    EXPECT_EQ(take(), V{});
    EXPECT_EQ(link.queued_bytes(), 0u);
    EXPECT_EQ(link.next_due_ms(), 2000 + 60000);  // all acknowledged: T3 again
}

TEST_F(LinkTest, RejectSendsAgainFromItsNumber) {
    linked();
    for (const char* line : {"a", "b", "c", "d"}) link.send(line);
    take();
    hear(heard(Kind::REJ, false, false, 0, 1));
    EXPECT_EQ(take(), (V{"I C0 s1 r0 b", "I C0 s2 r0 c", "I C0 s3 r0 d"}));
    hear(heard(Kind::RR, false, false, 0, 4));
    EXPECT_EQ(link.queued_bytes(), 0u);
}

TEST_F(LinkTest, T1EnquiresAndTheAnswerResumesFromWhatTheCallerHas) {
    linked();
    link.send("a");
    link.send("b");
    take();
    at(1000 + 2999);
    EXPECT_EQ(take(), V{});
    at(1000 + 3000);
    EXPECT_EQ(take(), V{"RR C1 r0"});
    EXPECT_EQ(link.state(), Link::State::recovery);
    link.send("c");  // no new frames while the enquiry is open
    EXPECT_EQ(take(), V{});
    hear(heard(Kind::RR, false, true, 0, 1));
    EXPECT_EQ(take(), (V{"I C0 s1 r0 b", "I C0 s2 r0 c"}));
    EXPECT_EQ(link.state(), Link::State::connected);
}

TEST_F(LinkTest, RetriesRunOutAndTheLinkIsDropped) {
    linked();
    link.send("a");
    take();
    for (std::int64_t t : {4000, 7000, 10000}) {
        at(t);
        EXPECT_EQ(take(), V{"RR C1 r0"}) << t;
    }
    EXPECT_TRUE(events.empty());
    at(13000);
    EXPECT_EQ(take(), V{"DM R0"});
    EXPECT_EQ(events, V{"gone"});
    EXPECT_EQ(link.state(), Link::State::standby);
    EXPECT_EQ(link.next_due_ms(), -1);
    // The next caller finds the link standing by.
    hear(heard(Kind::SABM, true, true, 0, 0, "", "JA1ABC"));
    EXPECT_EQ(take(), V{"UA R1"});
}

TEST_F(LinkTest, ABusyCallerIsPolledUntilItTakesMore) {
    linked();
    link.send("a");
    take();
    hear(heard(Kind::RNR, false, false, 0, 1));
    link.send("b");
    EXPECT_EQ(take(), V{});
    at(1000 + 3000);
    EXPECT_EQ(take(), V{"RR C1 r0"});
    hear(heard(Kind::RNR, false, true, 0, 1));  // still busy
    EXPECT_EQ(take(), V{});
    EXPECT_EQ(link.next_due_ms(), 4000 + 3000);
    hear(heard(Kind::RR, false, false, 0, 1));
    EXPECT_EQ(take(), V{"I C0 s1 r0 b"});
}

TEST_F(LinkTest, TheCallersFramesAreDeliveredInOrderAndAcknowledged) {
    linked();
    hear(heard(Kind::I, true, false, 0, 0, "one\r"));
    EXPECT_EQ(events, V{"data one\r"});
    EXPECT_EQ(take(), V{});
    EXPECT_EQ(link.next_due_ms(), 1000 + 500);  // T2
    at(1500);
    EXPECT_EQ(take(), V{"RR R0 r1"});
    // A lost frame: one REJ, then the polled frames are answered.
    hear(heard(Kind::I, true, false, 2, 0, "three"));
    hear(heard(Kind::I, true, false, 3, 0, "four"));
    hear(heard(Kind::I, true, true, 3, 0, "four"));
    EXPECT_EQ(take(), (V{"REJ R0 r1", "RR R1 r1"}));
    hear(heard(Kind::I, true, false, 1, 0, "two"));
    EXPECT_EQ(events, (V{"data one\r", "data two"}));
    // The station's own frame carries the acknowledgement.
    link.send("x");
    EXPECT_EQ(take(), V{"I C0 s0 r2 x"});
    at(5000);
    EXPECT_EQ(take(), V{"RR C1 r2"});  // T1 for x, no RR of T2's
    hear(heard(Kind::I, true, true, 2, 1, "p"));
    EXPECT_EQ(take(), V{"RR R1 r3"});
}

// Only an I frame without layer 3 is the caller's text; one of any other protocol is
// taken in sequence and acknowledged like any other, and its bytes go nowhere.
TEST_F(LinkTest, OnlyTheIFramesWithoutLayer3AreTheCallersText) {
    struct Case {
        int pid;
        bool text;
    };
    const Case cases[] = {{0xF0, true},  {0xCF, false}, {0xCC, false}, {0xCD, false},
                          {0x08, false}, {0x01, false}, {0x06, false}, {0x07, false},
                          {0xC3, false}, {0xC4, false}, {0xCA, false}, {0xCB, false},
                          {0xCE, false}, {0xFF, false}, {0x00, false}, {0xF0, true}};
    linked();
    int ns = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        events.clear();
        Frame f = heard(Kind::I, true, true, ns, 0, "line\r");
        f.pid = c.pid;
        hear(f);
        ns = (ns + 1) & 7;
        EXPECT_EQ(take(), V{"RR R1 r" + std::to_string(ns)});
        EXPECT_EQ(events, c.text ? V{"data line\r"} : V{});
    }
}

TEST_F(LinkTest, ABusyStationSaysRnrAndDropsWhatComes) {
    linked();
    link.set_busy(true);
    EXPECT_EQ(take(), V{"RNR R0 r0"});
    hear(heard(Kind::I, true, true, 0, 0, "lost"));
    EXPECT_EQ(take(), V{"RNR R1 r0"});
    EXPECT_TRUE(events.empty());
    link.set_busy(false);
    EXPECT_EQ(take(), V{"RR R0 r0"});
    hear(heard(Kind::I, true, false, 0, 0, "again"));
    EXPECT_EQ(events, V{"data again"});
}

TEST_F(LinkTest, FrameRejectOnABadFrameUntilTheCallerResets) {
    linked();
    hear(heard(Kind::RR, false, false, 0, 3));  // acknowledges what was never sent
    EXPECT_EQ(take(), V{"FRMR R0"});
    // The rejected control byte, V(R) 0 with the C/R bit of a response, V(S) 0, reason Z.
    EXPECT_EQ(sent.back().info, std::string("\x61\x10\x08", 3));
    hear(heard(Kind::I, true, false, 0, 0, "x"));
    EXPECT_EQ(take(), V{"FRMR R0"});  // repeated for anything but SABM or DISC
    EXPECT_TRUE(events.empty());
    hear(heard(Kind::SABM, true, true));
    EXPECT_EQ(take(), V{"UA R1"});
    EXPECT_EQ(link.state(), Link::State::connected);

    Frame odd = heard(Kind::unknown, true, false);
    odd.control = 0x0D;
    hear(odd);
    EXPECT_EQ(take(), V{"FRMR R0"});
    EXPECT_EQ(sent.back().info, std::string("\x0D\x00\x01", 3));
    hear(heard(Kind::I, true, false, 0, 0, std::string(257, 'x')));
    EXPECT_EQ(take(), V{"FRMR R0"});
    // A link that stays rejected fails as one whose retries ran out.
    for (std::int64_t t : {4000, 7000, 10000}) at(t);
    EXPECT_EQ(take(), (V{"FRMR R0", "FRMR R0", "FRMR R0"}));
    at(13000);
    EXPECT_EQ(take(), V{"DM R0"});
    EXPECT_EQ(events, V{"gone"});
}

TEST_F(LinkTest, DmForEveryoneButTheOneAcceptedCaller) {
    accept_calls = false;
    hear(heard(Kind::SABM, true, true));
    EXPECT_EQ(events, V{"incoming JA1XYZ"});
    EXPECT_EQ(take(), V{"DM R1"});
    EXPECT_FALSE(link.linked());
    hear(heard(Kind::DISC, true, true));
    hear(heard(Kind::I, true, false, 0, 0, "x"));
    hear(heard(Kind::UA, false, true));  // responses go unanswered
    EXPECT_EQ(take(), (V{"DM R1", "DM R0"}));
    // A station that does only version 2.0 answers the extended mode's SABME with FRMR.
    hear(heard(Kind::SABME, true, true));
    EXPECT_EQ(take(), V{"FRMR R1"});

    accept_calls = true;
    events.clear();
    linked();
    hear(heard(Kind::SABM, true, true, 0, 0, "", "JA1ABC"));
    EXPECT_EQ(take(), V{"DM R1"});
    EXPECT_TRUE(events.empty());  // the owner is not even asked

    // Not for this station, or not yet repeated by its digipeater: not heard at all.
    Frame other = heard(Kind::SABM, true, true);
    other.dest = addr("JA1ZRV-1");
    hear(other);
    Frame early = heard(Kind::SABM, true, true, 0, 0, "", "JA1ABC");
    early.digis = {addr("JR1DIG", false)};
    hear(early);
    Frame ui = heard(Kind::UI, true, false, 0, 0, "hello", "JA1ABC");
    hear(ui);
    EXPECT_EQ(take(), V{});
    EXPECT_TRUE(events.empty());
}

TEST_F(LinkTest, TheStationsLastWordsAreAcknowledgedBeforeItsDisc) {
    linked();
    link.send("bye");
    link.send("73");
    link.close();
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(take(), (V{"I C0 s0 r0 bye", "I C0 s1 r0 73"}));
    hear(heard(Kind::RR, false, false, 0, 1));
    EXPECT_EQ(take(), V{});
    hear(heard(Kind::I, true, false, 0, 1, "late"));  // acknowledged, not delivered
    hear(heard(Kind::RR, false, false, 0, 2));
    EXPECT_EQ(take(), V{"DISC C1"});
    EXPECT_EQ(sent.back().nr, 1);
    hear(heard(Kind::SABM, true, true, 0, 0, "", "JA1ABC"));  // still busy
    EXPECT_EQ(take(), V{"DM R1"});
    at(1000 + 3000);
    EXPECT_EQ(take(), V{"DISC C1"});
    hear(heard(Kind::UA, false, true));
    EXPECT_EQ(link.state(), Link::State::standby);
    EXPECT_TRUE(events.empty());
}

TEST_F(LinkTest, ALinkThatCannotDeliverInTimeIsReleasedWithTheDeliveryTimeNoLongerDue) {
    linked();
    hear(heard(Kind::RNR, false, false));  // the caller takes nothing
    link.send("bye");
    link.close();
    // The caller answers every enquiry that it is still busy.
    while (link.state() != Link::State::releasing) {
        at(link.next_due_ms());
        if (!sent.empty() && spell(sent.back()) == "RR C1 r0") hear(heard(Kind::RNR, false, true));
    }
    EXPECT_EQ(now, 1000 + settings.deliver_ms);
    EXPECT_EQ(spell(sent.back()), "DISC C1");
    // What is due next is the DISC's repetition, not the delivery time gone by.
    EXPECT_EQ(link.next_due_ms(), now + 3000);
}

TEST_F(LinkTest, TheCallerLeavesFirst) {
    linked();
    link.send("a");
    hear(heard(Kind::DISC, true, true));
    EXPECT_EQ(take(), (V{"I C0 s0 r0 a", "UA R1"}));
    EXPECT_EQ(events, V{"gone"});
    EXPECT_EQ(link.state(), Link::State::standby);
    EXPECT_EQ(link.queued_bytes(), 0u);
}

TEST_F(LinkTest, AnswersGoBackThroughTheCallersDigipeatersAndT1GrowsWithThem) {
    Frame sabm = heard(Kind::SABM, true, true);
    sabm.digis = {addr("JR1AAA", true), addr("JR1BBB-2", true)};
    hear(sabm);
    ASSERT_EQ(take(), V{"UA R1"});
    ASSERT_EQ(sent[0].digis.size(), 2u);
    EXPECT_EQ(ax25::address_text(sent[0].digis[0]), "JR1BBB-2");
    EXPECT_EQ(ax25::address_text(sent[0].digis[1]), "JR1AAA");
    EXPECT_FALSE(sent[0].digis[0].bit);
    EXPECT_FALSE(sent[0].digis[1].bit);
    link.send("a");
    EXPECT_EQ(link.next_due_ms(), 1000 + 5 * 3000);
}

TEST_F(LinkTest, T1RunsFromWhenTheKissTncWillHaveSentTheBurst) {
    settings.air_bps = 1200;
    settings.key_up_ms = 100;
    link.configure(addr("JA1ZRV"), settings);
    linked();  // the UA: 100 ms key-up, 19 bytes in 126 ms
    std::string line(100, 'x');
    for (int i = 0; i < 2; ++i) link.send(line);
    // Each I frame: addresses, control, PID, 100 bytes, flags and FCS are 120 bytes, 800 ms.
    EXPECT_EQ(link.next_due_ms(), 1000 + 100 + 126 + 2 * 800 + 3000);
    at(1000 + 100 + 126 + 2 * 800 + 3000);
    EXPECT_EQ(take().back(), "RR C1 r0");
}

}  // namespace
}  // namespace zorvik::protocol

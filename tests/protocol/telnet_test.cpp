// The TELNET pieces of the text-mode ports as byte tables: the Q method's answers on
// each side of an option, the receiver that takes the commands off the data and makes
// every line end one CR, the doubling of IAC, and the server's negotiation with clients
// of several minds, which must always come to rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/protocol.hpp"

namespace zorvik {
namespace {

namespace telnet = protocol::telnet;
using State = telnet::Options::State;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t kOption = telnet::kBinary;

// One side of one option: 'Y' / 'N' this end asks for the option on / off, a verb the
// other end's word.
struct SideCase {
    const char* name;
    bool allowed;
    std::vector<int> events;
    std::string sent;  // everything this end sent, in order
    State state;
};

// Plays the events on the peer's side of the option (peers) or on ours.
void check_side(const SideCase& c, bool peers) {
    telnet::Options options;
    if (c.allowed) peers ? options.allow_peers(kOption) : options.allow_ours(kOption);
    for (int e : c.events) {
        if (e != 'Y' && e != 'N')
            options.received(static_cast<std::uint8_t>(e), kOption);
        else if (peers)
            options.ask_peers(kOption, e == 'Y');
        else
            options.ask_ours(kOption, e == 'Y');
    }
    EXPECT_EQ(options.output(), c.sent) << c.name;
    EXPECT_EQ(peers ? options.peers(kOption) : options.ours(kOption), c.state) << c.name;
    EXPECT_EQ(peers ? options.ours(kOption) : options.peers(kOption), State::no) << c.name;
}

// The peer's side: we send DO and DONT, the peer answers WILL and WONT.
TEST(TelnetOptions, ThePeersSideByTheQMethod) {
    const SideCase cases[] = {
        {"an offer refused", false, {WILL}, bytes({IAC, DONT, 0}), State::no},
        {"an offer refused again, once each",
         false,
         {WILL, WILL},
         bytes({IAC, DONT, 0, IAC, DONT, 0}),
         State::no},
        {"an offer taken", true, {WILL}, bytes({IAC, DO, 0}), State::yes},
        {"an offer repeated is no new question",
         true,
         {WILL, WILL},
         bytes({IAC, DO, 0}),
         State::yes},
        {"the peer stops", true, {WILL, WONT}, bytes({IAC, DO, 0, IAC, DONT, 0}), State::no},
        {"a refusal of what is off needs no answer", true, {WONT}, "", State::no},
        {"asked and agreed", true, {'Y', WILL}, bytes({IAC, DO, 0}), State::yes},
        {"asked and refused", true, {'Y', WONT}, bytes({IAC, DO, 0}), State::no},
        {"asked twice: one question", true, {'Y', 'Y', WILL}, bytes({IAC, DO, 0}), State::yes},
        {"changed our mind while asking",
         true,
         {'Y', 'N', WILL},
         bytes({IAC, DO, 0, IAC, DONT, 0}),
         State::want_no},
        {"changed our mind, then the peer's goodbye",
         true,
         {'Y', 'N', WILL, WONT},
         bytes({IAC, DO, 0, IAC, DONT, 0}),
         State::no},
        {"changed our mind back before the answer",
         true,
         {'Y', 'N', 'Y', WILL},
         bytes({IAC, DO, 0}),
         State::yes},
        {"off asked, on again queued",
         true,
         {WILL, 'N', 'Y', WONT},
         bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DO, 0}),
         State::want_yes},
        {"a peer that answers our no with yes stays off",
         true,
         {WILL, 'N', WILL},
         bytes({IAC, DO, 0, IAC, DONT, 0}),
         State::no},
    };
    for (const SideCase& c : cases) check_side(c, true);
}

// Our side: we send WILL and WONT, the peer answers DO and DONT.
TEST(TelnetOptions, OurSideByTheQMethod) {
    const SideCase cases[] = {
        {"a request refused", false, {DO}, bytes({IAC, WONT, 0}), State::no},
        {"a request taken once", true, {DO, DO}, bytes({IAC, WILL, 0}), State::yes},
        {"told to stop", true, {DO, DONT}, bytes({IAC, WILL, 0, IAC, WONT, 0}), State::no},
        {"a stop of what is off needs no answer", true, {DONT}, "", State::no},
        {"offered and taken", true, {'Y', DO}, bytes({IAC, WILL, 0}), State::yes},
        {"offered and declined", true, {'Y', DONT}, bytes({IAC, WILL, 0}), State::no},
    };
    for (const SideCase& c : cases) check_side(c, false);
}

struct ReceiveCase {
    const char* name;
    std::vector<std::string> pieces;  // as the reads deliver them
    std::string data;
    std::string answers;
};

TEST(TelnetReceiver, CommandsComeOffAndEveryLineEndIsOneCr) {
    const ReceiveCase cases[] = {
        {"CR LF", {"a\r\nb"}, "a\rb", ""},
        {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb", ""},
        {"a lone CR", {"a\rb"}, "a\rb", ""},
        {"a lone LF", {"a\nb"}, "a\rb", ""},
        {"an empty line", {"a\r\r\nb"}, "a\r\rb", ""},
        {"CR and LF in two reads", {"a\r", "\nb"}, "a\rb", ""},
        {"a NUL inside a line stays", {std::string("a\0b", 3)}, std::string("a\0b", 3), ""},
        {"a doubled IAC is one byte",
         {"a" + bytes({IAC, IAC}) + "b"},
         "a" + bytes({IAC}) + "b",
         ""},
        {"IP, AO, AYT, BRK, NOP, DM, GA, EC, EL",
         {"a" +
          bytes({IAC, 244, IAC, 245, IAC, 246, IAC, 243, IAC, 241, IAC, 242, IAC, 249, IAC, 247,
                 IAC, 248}) +
          "b"},
         "ab",
         ""},
        {"the end-of-file and suspend keys of LINEMODE",
         {"a" + bytes({IAC, 236, IAC, 237}) + "b"},
         "ab",
         ""},
        {"a subnegotiation with a doubled IAC in it",
         {"a" + bytes({IAC, SB, 34, 3, 1, IAC, IAC, 2, IAC, SE}) + "b"},
         "ab",
         ""},
        {"a subnegotiation cut over three reads",
         {"a" + bytes({IAC, SB, 34}), bytes({3, IAC}), bytes({IAC, 2, IAC, SE}) + "b"},
         "ab",
         ""},
        {"a negotiation cut between reads",
         {"a" + bytes({IAC}), bytes({DO}), bytes({1}) + "b"},
         "ab",
         bytes({IAC, WONT, 1})},
        {"an interrupt with its timing mark",
         {"a" + bytes({IAC, 244, IAC, DO, 6}) + "b"},
         "ab",
         bytes({IAC, WONT, 6})},
        {"a command between CR and LF", {"a\r" + bytes({IAC, 241}) + "\nb"}, "a\rb", ""},
        {"UTF-8 bytes are data", {"\xe3\x83\x86\xe3\x83\xab"}, "\xe3\x83\x86\xe3\x83\xab", ""},
    };
    for (const ReceiveCase& c : cases) {
        telnet::Options options;
        telnet::Receiver receiver(options, true);
        std::string data;
        for (const std::string& piece : c.pieces) receiver.take(piece, data);
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(options.output(), c.answers) << c.name;
    }
}

TEST(TelnetReceiver, WithoutLineEndsTheDataIsAsSent) {
    telnet::Options options;
    telnet::Receiver receiver(options, false);
    std::string data;
    receiver.take(std::string("a\r\nb\r\0c\n", 8) + bytes({IAC, IAC, IAC, 241}), data);
    EXPECT_EQ(data, std::string("a\r\nb\r\0c\n", 8) + bytes({IAC}));
}

TEST(TelnetEscape, EveryIacIsDoubled) {
    EXPECT_EQ(telnet::escape("a" + bytes({IAC}) + "b" + bytes({IAC, IAC})),
              "a" + bytes({IAC, IAC}) + "b" + bytes({IAC, IAC, IAC, IAC}));
    EXPECT_EQ(telnet::escape("plain"), "plain");
}

// The server against clients of several minds, talking until neither has anything more
// to say: it must come to rest within a few rounds, with the client sending in BINARY
// wherever it agrees, the server only where the client asks for it, and the echo never
// taken on by the server.
TEST(TelnetServer, NegotiationWithAnyClientComesToRest) {
    struct Client {
        const char* name;
        std::vector<std::uint8_t> ours, peers;  // what the client agrees to
        bool asks;                              // and offers at connect
        bool peers_binary, ours_binary, linemode;
    };
    const Client clients[] = {
        {"agrees to everything",
         {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kLinemode, 24},
         {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kEcho},
         true,
         true,
         true,
         true},
        {"answers only, as Debian's telnet clients",
         {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kLinemode},
         {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kEcho},
         false,
         true,
         false,
         true},
        {"a line terminal", {telnet::kBinary}, {telnet::kBinary}, true, true, true, false},
        {"refuses everything", {}, {}, true, false, false, false},
    };
    for (const Client& c : clients) {
        telnet::Server server;
        telnet::Options client;
        for (std::uint8_t o : c.ours) client.allow_ours(o);
        for (std::uint8_t o : c.peers) client.allow_peers(o);
        if (c.asks) {
            for (std::uint8_t o : c.ours) client.ask_ours(o, true);
            for (std::uint8_t o : c.peers) client.ask_peers(o, true);
        }
        telnet::Receiver client_in(client, false);
        std::string to_client = server.opening();
        std::string to_server = client.output();
        client.output().clear();
        int rounds = 0;
        while ((!to_client.empty() || !to_server.empty()) && rounds++ < 10) {
            std::string ignored;
            client_in.take(to_client, ignored);
            to_client.clear();
            server.take(to_server, ignored, to_client);
            to_server = client.output();
            client.output().clear();
            EXPECT_EQ(ignored, "") << c.name;
        }
        EXPECT_LT(rounds, 10) << c.name << ": the negotiation never ends";
        EXPECT_EQ(server.options().peers_on(telnet::kBinary), c.peers_binary) << c.name;
        EXPECT_EQ(server.options().ours_on(telnet::kBinary), c.ours_binary) << c.name;
        EXPECT_EQ(server.options().peers_on(telnet::kLinemode), c.linemode) << c.name;
        EXPECT_FALSE(server.options().ours_on(telnet::kEcho)) << c.name;
        EXPECT_FALSE(client.peers_on(telnet::kEcho)) << c.name;
    }
}

// The caller's side in BINARY at once; the server's own side only for a client that asks,
// since a telnet client receiving BINARY stops putting its terminal's echo of a typed line
// end back at the left edge.
TEST(TelnetServer, TheOpeningThenLinemodeOnceTheClientSpeaksTelnet) {
    telnet::Server server;
    EXPECT_EQ(server.opening(), bytes({IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
    std::string data, reply;
    server.take("JA1ABC\r\n", data, reply);
    EXPECT_EQ(data, "JA1ABC\r");
    EXPECT_EQ(reply, "");  // a plain terminal is asked nothing more
    server.take(bytes({IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3}), data, reply);
    EXPECT_EQ(reply, bytes({IAC, DO, 34}));
    reply.clear();
    server.take(bytes({IAC, WILL, 34}), data, reply);
    EXPECT_EQ(reply, bytes({IAC, SB, 34, 1, 3, IAC, SE}));
    reply.clear();
    server.take(bytes({IAC, SB, 34, 1, 7, IAC, SE, IAC, WILL, 34}), data, reply);
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(server.options().ours_on(0));
    server.take(bytes({IAC, DO, 0}), data, reply);
    EXPECT_EQ(reply, bytes({IAC, WILL, 0}));
    EXPECT_TRUE(server.options().ours_on(0));
    EXPECT_EQ(data, "JA1ABC\r");
}

}  // namespace
}  // namespace zorvik

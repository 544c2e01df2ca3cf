// The byte stream a TCP client sends to a text-mode port, through the TELNET server: option
// negotiation, subnegotiation, IAC escapes and every kind of line end, read in cuts of
// any size. A first byte below 80h picks the cut, and the rest is what the client sent.
// Checked:
// - the data handed on is exactly the client's data bytes (no command, negotiation or
//   subnegotiation, a doubled IAC as one byte, each line end one CR), whatever the cuts;
// - the replies are bounded by what was asked: one answer at most to each negotiation,
//   besides the opening and the one LINEMODE request with its mode;
// - no option is on that this end did not agree to.
// A first byte from 80h on plays a client of the Q method instead (check_comes_to_rest):
// whatever it asks for, the two ends come to rest within a few words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"

namespace telnet = zorvik::protocol::telnet;

namespace {

// The LINEMODE request (IAC DO LINEMODE) and its MODE subnegotiation (seven bytes).
constexpr std::size_t kLinemodeBytes = 3 + 7;
constexpr int kRestRounds = 8;

// A broken invariant aborts, naming itself.
#define CHECK(condition) ((condition) ? void() : fail(#condition, __LINE__))

[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, line, what);
    std::abort();
}

// What the client's bytes carry as data, read plainly from the whole stream; the number
// of negotiations (WILL, WONT, DO, DONT with their option) goes to negotiations.
std::string data_of(std::string_view bytes, std::size_t& negotiations) {
    std::string data;
    bool after_cr = false;
    auto data_byte = [&](char c) {
        bool second_half = after_cr && (c == '\n' || c == '\0');
        after_cr = c == '\r';
        if (!second_half) data += c == '\n' ? '\r' : c;
    };
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    while (i < bytes.size()) {
        if (at(i) != telnet::kIac) {
            data_byte(bytes[i++]);
            continue;
        }
        if (i + 1 >= bytes.size()) break;
        std::uint8_t command = at(i + 1);
        if (command == telnet::kIac) {
            data_byte(bytes[i + 1]);
            i += 2;
        } else if (command >= telnet::kWill) {
            if (i + 2 < bytes.size()) ++negotiations;
            i += 3;
        } else if (command == telnet::kSb) {
            // To IAC SE; IAC and any other byte inside stay part of it.
            std::size_t k = i + 2;
            while (k + 1 < bytes.size() && !(at(k) == telnet::kIac && at(k + 1) == telnet::kSe))
                k += at(k) == telnet::kIac ? 2 : 1;
            i = k + 2;
        } else {
            i += 2;
        }
    }
    return data;
}

// Only what the server allows can be on.
void check_options(const telnet::Options& options) {
    for (int o = 0; o < 256; ++o) {
        auto option = static_cast<std::uint8_t>(o);
        bool ours = option == telnet::kBinary || option == telnet::kSuppressGoAhead;
        bool peers = ours || option == telnet::kLinemode;
        if (!ours) CHECK(!options.ours_on(option));
        if (!peers) CHECK(!options.peers_on(option));
    }
}

// A client of the Q method that changes its mind as the input says: each pair of bytes a
// wish (its own side or the server's, on or off, by the first byte) and the option. After
// each wish the two ends talk until neither has more to say.
void check_comes_to_rest(std::string_view wishes, bool agreeable) {
    telnet::Server server;
    telnet::Options client;
    if (agreeable) {
        for (int o = 0; o < 256; ++o) {
            client.allow_ours(static_cast<std::uint8_t>(o));
            client.allow_peers(static_cast<std::uint8_t>(o));
        }
    }
    telnet::Receiver client_receiver(client, false);
    std::string words = server.opening();
    for (std::size_t at = 0; at <= wishes.size(); at += 2) {
        if (at + 1 < wishes.size()) {
            auto wish = static_cast<std::uint8_t>(wishes[at]);
            auto option = static_cast<std::uint8_t>(wishes[at + 1]);
            if (wish & 2)
                client.ask_peers(option, (wish & 1) != 0);
            else
                client.ask_ours(option, (wish & 1) != 0);
        }
        int round = 0;
        for (;; ++round) {
            std::string data;
            client_receiver.take(words, data);
            CHECK(data.empty());
            std::string answer;
            answer.swap(client.output());
            words.clear();
            if (answer.empty()) break;
            CHECK(round < kRestRounds);  // else the two ends answer each other without end
            server.take(answer, data, words);
            CHECK(data.empty());
        }
        check_options(server.options());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(input + 1), size - 1);
    if (input[0] >= 0x80) {
        check_comes_to_rest(bytes, (input[0] & 0x40) == 0);
        return 0;
    }
    // 0: the whole stream in one read, else reads of that many bytes.
    const std::size_t cut = input[0] % 17;

    telnet::Server server;
    std::string reply = server.opening();
    const std::size_t opening = reply.size();
    std::string data;
    if (cut == 0) {
        server.take(bytes, data, reply);
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += cut)
            server.take(bytes.substr(at, cut), data, reply);
    }

    std::size_t negotiations = 0;
    CHECK(data == data_of(bytes, negotiations));
    CHECK(data.find('\n') == std::string::npos);  // every line end is one CR
    CHECK(reply.size() <= opening + 3 * negotiations + kLinemodeBytes);
    check_options(server.options());
    return 0;
}

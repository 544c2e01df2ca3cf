// The TELNET option negotiation by the Q method, the receiver that takes the commands
// off the data, and the server side of the text-mode ports.
#include "protocol/protocol.hpp"

namespace zorvik::protocol::telnet {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';

// LINEMODE's MODE subnegotiation (RFC 1184): the client edits each line itself and sends
// its interrupt keys as commands.
constexpr std::uint8_t kLinemodeMode = 1;
constexpr std::uint8_t kModeEdit = 1;
constexpr std::uint8_t kModeTrapSig = 2;

}  // namespace

// ---------------------------------------------------------------- options
void Options::send(std::uint8_t verb, std::uint8_t option) {
    out_ += static_cast<char>(kIac);
    out_ += static_cast<char>(verb);
    out_ += static_cast<char>(option);
}

void Options::ask(Side& side, std::uint8_t option, bool on, std::uint8_t yes_verb,
                  std::uint8_t no_verb) {
    State from = on ? State::no : State::yes;
    State going = on ? State::want_yes : State::want_no;
    State leaving = on ? State::want_no : State::want_yes;
    if (side.state == from) {
        side.state = going;
        send(on ? yes_verb : no_verb, option);
    } else if (side.state == leaving) {
        side.opposite = true;  // asked once the answer under way has come
    } else if (side.state == going) {
        side.opposite = false;
    }
}

void Options::enable_said(Side& side, std::uint8_t option, std::uint8_t yes_verb,
                          std::uint8_t no_verb) {
    switch (side.state) {
        case State::no:
            if (side.allowed) {
                side.state = State::yes;
                send(yes_verb, option);
            } else {
                send(no_verb, option);
            }
            break;
        case State::yes:
            break;
        case State::want_no:
            // Our "no" was answered "yes": a peer that breaks the rules; the option stays off
            // unless we have changed our mind meanwhile.
            side.state = side.opposite ? State::yes : State::no;
            side.opposite = false;
            break;
        case State::want_yes:
            if (side.opposite) {
                side.state = State::want_no;
                side.opposite = false;
                send(no_verb, option);
            } else {
                side.state = State::yes;
            }
            break;
    }
}

void Options::disable_said(Side& side, std::uint8_t option, std::uint8_t yes_verb,
                           std::uint8_t no_verb) {
    switch (side.state) {
        case State::no:
            break;
        case State::yes:
            side.state = State::no;
            send(no_verb, option);
            break;
        case State::want_no:
            if (side.opposite) {
                side.state = State::want_yes;
                side.opposite = false;
                send(yes_verb, option);
            } else {
                side.state = State::no;
            }
            break;
        case State::want_yes:
            side.state = State::no;
            side.opposite = false;
            break;
    }
}

void Options::received(std::uint8_t verb, std::uint8_t option) {
    switch (verb) {
        case kWill:
            enable_said(peers_[option], option, kDo, kDont);
            break;
        case kWont:
            disable_said(peers_[option], option, kDo, kDont);
            break;
        case kDo:
            enable_said(ours_[option], option, kWill, kWont);
            break;
        case kDont:
            disable_said(ours_[option], option, kWill, kWont);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- receiver
void Receiver::data_byte(std::uint8_t byte, std::string& data) {
    char c = static_cast<char>(byte);
    if (!line_ends_) {
        data += c;
        return;
    }
    bool after_cr = after_cr_;
    after_cr_ = c == kCr;
    if (after_cr && (c == kLf || c == kNul)) return;  // the second half of a line end
    data += c == kLf ? kCr : c;
}

bool Receiver::take(std::string_view bytes, std::string& data) {
    bool negotiated = false;
    for (char ch : bytes) {
        auto byte = static_cast<std::uint8_t>(ch);
        switch (stage_) {
            case Stage::data:
                if (byte == kIac)
                    stage_ = Stage::command;
                else
                    data_byte(byte, data);
                break;
            case Stage::command:
                if (byte == kIac) {
                    data_byte(byte, data);
                    stage_ = Stage::data;
                } else if (byte >= kWill) {
                    verb_ = byte;
                    stage_ = Stage::option;
                } else if (byte == kSb) {
                    stage_ = Stage::sub;
                } else {
                    // IP, AO, AYT, BRK, NOP, DM, GA and the rest: nothing for the station.
                    stage_ = Stage::data;
                }
                break;
            case Stage::option:
                options_.received(verb_, byte);
                negotiated = true;
                stage_ = Stage::data;
                break;
            case Stage::sub:
                if (byte == kIac) stage_ = Stage::sub_command;
                break;
            case Stage::sub_command:
                // IAC SE ends it; a doubled IAC is part of it.
                stage_ = byte == kSe ? Stage::data : Stage::sub;
                break;
        }
    }
    return negotiated;
}

std::string escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        out += c;
        if (static_cast<std::uint8_t>(c) == kIac) out += c;
    }
    return out;
}

// ---------------------------------------------------------------- server
Server::Server() {
    options_.allow_ours(kBinary);
    options_.allow_ours(kSuppressGoAhead);
    options_.allow_peers(kBinary);
    options_.allow_peers(kSuppressGoAhead);
    options_.allow_peers(kLinemode);
}

std::string Server::opening() {
    // The caller's side in BINARY, so that every byte typed arrives as it is. Ours stays
    // NVT unless the client asks: a telnet client receiving BINARY turns its terminal's
    // output processing off, and its own echo of each typed line end then goes down a
    // line without going back to the left edge. The station's text is CR LF at each line
    // end either way, and the clients show its UTF-8 bytes as they come.
    options_.ask_peers(kBinary, true);
    options_.ask_ours(kSuppressGoAhead, true);
    options_.ask_peers(kSuppressGoAhead, true);
    std::string out;
    out.swap(options_.output());
    return out;
}

void Server::take(std::string_view bytes, std::string& data, std::string& reply) {
    // A terminal that is no TELNET client never answers, so it is never asked for more
    // than the opening, whose few bytes it shows once.
    if (receiver_.take(bytes, data) && !linemode_asked_) {
        linemode_asked_ = true;
        options_.ask_peers(kLinemode, true);
    }
    if (options_.peers_on(kLinemode) && !linemode_set_) {
        linemode_set_ = true;
        const char mode[] = {static_cast<char>(kIac),
                             static_cast<char>(kSb),
                             static_cast<char>(kLinemode),
                             static_cast<char>(kLinemodeMode),
                             static_cast<char>(kModeEdit | kModeTrapSig),
                             static_cast<char>(kIac),
                             static_cast<char>(kSe)};
        options_.output().append(mode, sizeof mode);
    }
    reply += options_.output();
    options_.output().clear();
}

}  // namespace zorvik::protocol::telnet

// AX.25 address and control fields, byte by byte. An address is six characters shifted
// left one bit (blank-padded), then the SSID byte: C or H bit, two reserved bits set, the
// SSID, and the extension bit that marks the last address of the field.
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::protocol::ax25 {

namespace {

constexpr std::size_t kAddressSize = 7;
constexpr std::size_t kCallMax = 6;
constexpr std::uint8_t kReservedBits = 0x60;
constexpr std::uint8_t kPollBit = 0x10;

struct UKind {
    Kind kind;
    std::uint8_t control;  // without the P/F bit
};
constexpr UKind kUFrames[] = {
    {Kind::SABM, 0x2F}, {Kind::SABME, 0x6F}, {Kind::DISC, 0x43},
    {Kind::DM, 0x0F},   {Kind::UA, 0x63},    {Kind::FRMR, 0x87},
    {Kind::UI, 0x03},   {Kind::XID, 0xAF},   {Kind::TEST, 0xE3},
};

bool call_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void put_address(std::string& out, const Address& a, bool last) {
    for (std::size_t i = 0; i < kCallMax; ++i) {
        char c = i < a.call.size() ? a.call[i] : ' ';
        out += static_cast<char>(static_cast<std::uint8_t>(c) << 1);
    }
    std::uint8_t ssid = static_cast<std::uint8_t>((a.bit ? 0x80 : 0) | kReservedBits |
                                                  ((a.ssid & 0x0F) << 1) | (last ? 1 : 0));
    out += static_cast<char>(ssid);
}

// False for characters that are no call sign's (blanks only as trailing padding).
bool get_address(std::string_view in, Address& out, bool& last) {
    out.call.clear();
    bool padding = false;
    for (std::size_t i = 0; i < kCallMax; ++i) {
        auto byte = static_cast<std::uint8_t>(in[i]);
        if (byte & 1) return false;
        char c = static_cast<char>(byte >> 1);
        if (c == ' ') {
            padding = true;
        } else if (padding || !call_character(c)) {
            return false;
        } else {
            out.call += c;
        }
    }
    auto ssid = static_cast<std::uint8_t>(in[6]);
    out.ssid = (ssid >> 1) & 0x0F;
    out.bit = (ssid & 0x80) != 0;
    last = (ssid & 1) != 0;
    return !out.call.empty();
}

bool has_pid(Kind k) {
    return k == Kind::I || k == Kind::UI;
}

}  // namespace

bool call_sign(std::string_view text, std::string& out) {
    std::string call(text);
    for (char& c : call) c = ascii_upper_of(c);
    std::size_t dash = call.find('-');
    std::string base = call.substr(0, dash);
    if (base.empty() || base.size() > 6) return false;
    for (char c : base)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    out = base;
    if (dash == std::string::npos) return true;
    std::string digits = call.substr(dash + 1);
    if (digits.empty() || digits.size() > 6) return false;
    int ssid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        ssid = ssid * 10 + (c - '0');
    }
    if (ssid > 15) return false;
    if (ssid != 0) out += "-" + std::to_string(ssid);
    return true;
}

bool parse_address(std::string_view text, Address& out) {
    std::string call;
    if (!call_sign(text, call)) return false;
    std::size_t dash = call.find('-');
    out.call = call.substr(0, dash);
    out.ssid = dash == std::string::npos ? 0 : std::stoi(call.substr(dash + 1));
    out.bit = false;
    return true;
}

std::string address_text(const Address& a) {
    return a.ssid == 0 ? a.call : a.call + "-" + std::to_string(a.ssid);
}

bool same_station(const Address& a, const Address& b) {
    return a.call == b.call && a.ssid == b.ssid;
}

std::uint8_t control_byte(const Frame& f) {
    std::uint8_t pf = f.poll ? kPollBit : 0;
    auto nr = static_cast<std::uint8_t>((f.nr & 7) << 5);
    switch (f.kind) {
        case Kind::I:
            return static_cast<std::uint8_t>(nr | pf | ((f.ns & 7) << 1));
        case Kind::RR:
            return static_cast<std::uint8_t>(nr | pf | 0x01);
        case Kind::RNR:
            return static_cast<std::uint8_t>(nr | pf | 0x05);
        case Kind::REJ:
            return static_cast<std::uint8_t>(nr | pf | 0x09);
        case Kind::unknown:
            return f.control;
        default:
            break;
    }
    for (const UKind& u : kUFrames)
        if (u.kind == f.kind) return static_cast<std::uint8_t>(u.control | pf);
    return f.control;
}

std::string encode_frame(const Frame& f) {
    std::string out;
    out.reserve(kAddressSize * (2 + f.digis.size()) + 2 + f.info.size());
    Address dest = f.dest, src = f.src;
    dest.bit = f.command;
    src.bit = !f.command;
    put_address(out, dest, false);
    put_address(out, src, f.digis.empty());
    for (std::size_t i = 0; i < f.digis.size(); ++i)
        put_address(out, f.digis[i], i + 1 == f.digis.size());
    out += static_cast<char>(control_byte(f));
    if (has_pid(f.kind)) out += static_cast<char>(f.pid);
    out += f.info;
    return out;
}

bool decode_frame(std::string_view bytes, Frame& out) {
    Frame f;
    std::size_t at = 0;
    bool last = false;
    for (std::size_t n = 0; !last; ++n) {
        if (n >= 2 + kMaxDigipeaters || at + kAddressSize > bytes.size()) return false;
        Address a;
        if (!get_address(bytes.substr(at, kAddressSize), a, last)) return false;
        if (n == 0) {
            f.dest = a;
            if (last) return false;  // no source
        } else if (n == 1) {
            f.src = a;
        } else {
            f.digis.push_back(a);
        }
        at += kAddressSize;
    }
    if (at >= bytes.size()) return false;
    f.command = f.dest.bit || !f.src.bit;
    auto c = static_cast<std::uint8_t>(bytes[at++]);
    f.control = c;
    f.poll = (c & kPollBit) != 0;
    f.nr = c >> 5;
    if ((c & 1) == 0) {
        f.kind = Kind::I;
        f.ns = (c >> 1) & 7;
    } else if ((c & 3) == 1) {
        switch (c & 0x0F) {
            case 0x01:
                f.kind = Kind::RR;
                break;
            case 0x05:
                f.kind = Kind::RNR;
                break;
            case 0x09:
                f.kind = Kind::REJ;
                break;
            default:
                f.kind = Kind::unknown;
        }
    } else {
        f.kind = Kind::unknown;
        f.nr = 0;
        for (const UKind& u : kUFrames)
            if (u.control == (c & ~kPollBit)) f.kind = u.kind;
    }
    if (has_pid(f.kind)) {
        if (at >= bytes.size()) return false;
        f.pid = static_cast<std::uint8_t>(bytes[at++]);
    }
    f.info = std::string(bytes.substr(at));
    out = std::move(f);
    return true;
}

bool fully_repeated(const Frame& f) {
    for (const Address& d : f.digis)
        if (!d.bit) return false;
    return true;
}

std::string frmr_info(std::uint8_t rejected, bool rejected_was_response, int vr, int vs,
                      std::uint8_t reasons) {
    std::string info;
    info += static_cast<char>(rejected);
    info += static_cast<char>(((vr & 7) << 5) | (rejected_was_response ? kPollBit : 0) |
                              ((vs & 7) << 1));
    info += static_cast<char>(reasons);
    return info;
}

}  // namespace zorvik::protocol::ax25

// The AGW interface's frames byte by byte, and UI text in the form the modem takes.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/protocol.hpp"

namespace zorvik::protocol::agw {

namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kCallField = 10;

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
    return v;
}

// A call field: at most 9 characters and at least one NUL after them.
void put_call(std::string& out, std::string_view call) {
    std::string field(call.substr(0, kCallField - 1));
    field.resize(kCallField, '\0');
    out += field;
}

std::string get_call(std::string_view in, std::size_t at) {
    std::string_view field = in.substr(at, kCallField);
    return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

std::string encode(const Frame& frame) {
    std::string out;
    out.reserve(kHeaderSize + frame.data.size());
    out += static_cast<char>(frame.port);
    out.append(3, '\0');
    out += frame.kind;
    out += '\0';
    out += static_cast<char>(frame.pid);
    out += '\0';
    put_call(out, frame.from);
    put_call(out, frame.to);
    put_u32(out, static_cast<std::uint32_t>(frame.data.size()));
    put_u32(out, 0);
    out += frame.data;
    return out;
}

bool take_frame(std::string& buffer, Frame& out, bool& broken) {
    broken = false;
    if (buffer.size() < kHeaderSize) return false;
    std::uint32_t length = get_u32(buffer, 28);
    if (length > kDataMax) {
        broken = true;
        return false;
    }
    if (buffer.size() < kHeaderSize + length) return false;
    out.port = static_cast<std::uint8_t>(buffer[0]);
    out.kind = buffer[4];
    out.pid = static_cast<std::uint8_t>(buffer[6]);
    out.from = get_call(buffer, 8);
    out.to = get_call(buffer, 18);
    out.data = buffer.substr(kHeaderSize, length);
    buffer.erase(0, kHeaderSize + length);
    return true;
}

std::string ui_text(std::string_view payload) {
    std::string out;
    for (char c : payload) {
        if (c == '\0')
            out += "<0x00>";
        else if (c == '<')
            out += "<0x3c>";
        else
            out += c;
    }
    return out;
}

}  // namespace zorvik::protocol::agw

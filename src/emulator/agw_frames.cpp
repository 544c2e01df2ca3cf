// The AGW interface's frames, the UNPROTO path and UI text in the forms the modem takes,
// the port specification "agw[:HOST:PORT][,RADIO]" and the TNC made from it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"

namespace zorvik::emulator {

namespace {

// Header layout, as encode_agw writes it: port at byte 0, kind at 4, pid at 6, the two calls at 8
// and 18, the data length at 28 and four zero bytes at 32.
constexpr std::size_t kHeaderSize = 36;
constexpr std::size_t kCallField = 10;
constexpr int kRadioMax = 255;  // the header's port is one byte

// Low byte first, whatever the host's own order: 300 goes out as 2C 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Starts from the highest byte so that each shift makes room for the next lower one. The caller
// must make sure that four bytes exist at the offset.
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

// A field without a NUL yields all ten bytes, as find then returns npos.
std::string get_call(std::string_view in, std::size_t at) {
    std::string_view field = in.substr(at, kCallField);
    return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

namespace detail {

// The limit of five characters keeps the sum far from overflow, and leading zeros count towards
// it: "00007" gives 7, "000007" is refused. On failure out keeps its old value.
bool decimal_text(std::string_view text, int max, int& out) {
    if (text.empty() || text.size() > 5) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

std::string encode_agw(const AgwFrame& frame) {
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
    // Counts the data alone, without the 36 header bytes.
    put_u32(out, static_cast<std::uint32_t>(frame.data.size()));
    put_u32(out, 0);
    out += frame.data;
    return out;
}

// False with broken unset means that more bytes must arrive first, and the buffer is left as it
// was. The reader calls this until it returns false, since one read may bring several frames.
bool take_agw_frame(std::string& buffer, AgwFrame& out, bool& broken) {
    broken = false;
    if (buffer.size() < kHeaderSize) return false;
    std::uint32_t length = get_u32(buffer, 28);
    // Tested before waiting for the data, or a nonsense length would leave the reader collecting
    // bytes for a frame that never completes.
    if (length > kAgwDataMax) {
        broken = true;
        return false;
    }
    // A header announcing 10 bytes stays in the buffer until 46 are there.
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

// The TNC keeps UNPROTO as "DEST" or "DEST VIA DIGI1,DIGI2".
bool unproto_path(std::string_view value, std::string& to, std::vector<std::string>& via) {
    // Cleared first so that digipeaters of an earlier call do not remain. When a later one is
    // refused, those already read stay in via, so it counts only on success.
    via.clear();
    std::size_t blank = value.find(' ');
    if (!call_sign(value.substr(0, blank), to)) return false;
    if (blank == std::string_view::npos) return true;
    std::string_view rest = value.substr(blank + 1);
    std::size_t after = rest.find(' ');
    if (after == std::string_view::npos || !abbreviates(rest.substr(0, after), "VIA", 1))
        return false;
    rest = rest.substr(after + 1);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string digi;
        if (!call_sign(rest.substr(0, comma), digi)) return false;
        via.push_back(digi);
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    // "DEST VIA " with nothing after the blank ends here as a failure, while a single trailing
    // comma after a digipeater is accepted.
    return !via.empty();
}

// The '<' is escaped too, so that a payload spelling out "<0x00>" stays distinct from a real NUL:
// "a<b" becomes "a<0x3c>b".
std::string agw_ui_text(std::string_view payload) {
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

}  // namespace detail

bool parse_agw_spec(std::string_view spec, AgwSpec& out, std::string& error) {
    // Filled aside, so out is untouched when a later part fails; parts the text leaves out keep
    // the defaults of AgwSpec.
    AgwSpec parsed;
    std::size_t comma = spec.find(',');
    std::string_view head = spec.substr(0, comma);
    if (head != "agw" && head.substr(0, 4) != "agw:") {
        error = "unknown port type in \"" + std::string(spec) + "\" (agw[:HOST:PORT][,RADIO])";
        return false;
    }
    // "agw,3" skips this block and sets only the radio channel.
    if (head != "agw") {
        PortSpec address;
        if (!detail::address_text(head.substr(4), address, error)) return false;
        parsed.host = address.host;
        parsed.port = address.port;
    }
    // A comma with nothing after it is an error, as decimal_text refuses empty text.
    if (comma != std::string_view::npos &&
        !detail::decimal_text(spec.substr(comma + 1), kRadioMax, parsed.radio)) {
        error = "the radio channel after the comma must be a number from 0 to 255";
        return false;
    }
    out = parsed;
    return true;
}

std::unique_ptr<SimTnc> make_agw_tnc(const AgwSpec& spec, int port_number,
                                     const SimOptions& options, std::string& error) {
    // Comes first, so that no connection is tried for a TNC that will not be made.
    if (!detail::trace_writable(options, error)) return nullptr;
    std::unique_ptr<AgwLinkSource> source = make_agw_source(spec, port_number);
    // The first connection is made before the station starts, so that its set-up is
    // answered; a modem that is not there yet is tried again from the station's polls.
    source->wait_connected(2000);
    // The TNC takes over the source whether or not the connection came up.
    return std::make_unique<SimTnc>(port_number, std::move(source), options);
}

}  // namespace zorvik::emulator

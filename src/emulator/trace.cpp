// The simulated TNC's trace, and the readable form of the bytes of the air it is written
// in: Shift-JIS as UTF-8, control bytes by name.
#include <cstdio>
#include <string>
#include <string_view>

#include "emulator/detail.hpp"
#include "platform/host.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::emulator {

namespace {

constexpr const char* kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

bool is_halfwidth_kana(std::uint8_t byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

}  // namespace

namespace detail {

std::size_t whole_sjis_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (!sjis_lead_byte(static_cast<std::uint8_t>(bytes[i]))) {
            ++i;
            continue;
        }
        if (i + 1 == bytes.size()) return i;
        i += 2;
    }
    return i;
}

std::size_t whole_utf8_prefix(std::string_view bytes) {
    // Only the last character can be cut: find where it starts and how long it must be.
    std::size_t n = bytes.size();
    std::size_t start = n;
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        std::uint8_t b = static_cast<std::uint8_t>(bytes[n - back]);
        if ((b & 0xC0) != 0x80) {
            start = n - back;
            break;
        }
    }
    if (start == n) return n;
    std::uint8_t lead = static_cast<std::uint8_t>(bytes[start]);
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return n - start < need ? start : n;
}

Trace::Trace(int port_number, const std::string& path) : port_(port_number) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "a");
}

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

void Trace::event(std::string_view name, std::string_view detail) {
    if (!file_) return;
    platform::CalendarTime t = platform::local_time();
    std::fprintf(file_, "%04d-%02d-%02d %02d:%02d:%02d port%d %.*s %s\n", t.year, t.month, t.day,
                 t.hour, t.minute, t.second, port_, static_cast<int>(name.size()), name.data(),
                 spell_out(detail).c_str());
    // Each line is complete on disk at once: the station may be cut off at any moment.
    std::fflush(file_);
}

}  // namespace detail

std::string spell_out(std::string_view sjis) {
    std::string out;
    std::string run;  // Shift-JIS characters not converted yet
    auto flush = [&] {
        if (!run.empty()) out += platform::cp932_to_utf8(run);
        run.clear();
    };
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(sjis[i]);
        if (b < 0x20 || b == 0x7F) {
            flush();
            out += '<';
            out += b == 0x7F ? "DEL" : kControlNames[b];
            out += '>';
        } else if (b < 0x80 || is_halfwidth_kana(b)) {
            run += static_cast<char>(b);
        } else if (sjis_lead_byte(b) && i + 1 < sjis.size() &&
                   sjis_trail_byte(static_cast<std::uint8_t>(sjis[i + 1]))) {
            run += sjis.substr(i, 2);
            ++i;
        } else {
            flush();
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", b);
            out += hex;
        }
    }
    flush();
    return out;
}

}  // namespace zorvik::emulator

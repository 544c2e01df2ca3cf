// The small text operations: full-width numbers and call signs for the screens and counts
// coloured by their size (both land in conv_buff), and the station's reading of a number.
#include <cstdint>

#include "core/core.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// Shift-JIS code of the full-width form of each printable ASCII byte 20h..7Eh. The four
// bytes that JIS X 0208 gives no single full-width form (" ' \ `) take their JIS-Roman
// reading, as the tilde does (overline).
constexpr std::uint16_t kFullwidth[0x7F - 0x20] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // 20-27:  !"#$%&'
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // 28-2F: ()*+,-./
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 30-37: 0-7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 38-3F: 89:;<=>?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // 40-47: @A-G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // 48-4F: H-O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // 50-57: P-W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // 58-5F: XYZ[\]^_
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // 60-67: `a-g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // 68-6F: h-o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // 70-77: p-w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // 78-7E: xyz{|}~
};

constexpr std::size_t kMaxFullwidthChars = 63;

const char* count_colour(std::int32_t n) {
    if (n < 1000) return ZORVIK_WHITE;
    if (n < 10000) return ZORVIK_CYAN;
    if (n < 30000) return ZORVIK_YELLOW;
    return ZORVIK_RED;
}

}  // namespace

const char* to_fullwidth(const char* text) {
    // Built aside first: the text may be conv_buff itself.
    decltype(traffic.conv_buff) result;
    std::size_t chars = 0;
    for (const char* p = text ? text : ""; *p != '\0' && chars < kMaxFullwidthChars; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E) continue;
        std::uint16_t code = kFullwidth[c - 0x20];
        result.append(static_cast<char>(code >> 8));
        result.append(static_cast<char>(code & 0xFF));
        ++chars;
    }
    traffic.conv_buff = result;
    return traffic.conv_buff.c_str();
}

std::int32_t decimal_value(const char* text) {
    const char* p = text ? text : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Saturates: a caller's number never wraps round into another record.
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

const char* colour_count(const char* text) {
    const char* value = text ? text : "";
    decltype(traffic.conv_buff) result;
    const char* colour = count_colour(decimal_value(value));
    // The closing reset always fits: a long text is cut, never the colour's end.
    constexpr std::size_t kWrapping = 5 + 3;
    result.append(colour).append(value, result.capacity - kWrapping).append(ZORVIK_NORMAL);
    traffic.conv_buff = result;
    return traffic.conv_buff.c_str();
}

std::size_t whole_characters(const char* text, std::size_t n, std::size_t max) {
    return whole_character_length(text, n, max);
}

bool number_in_range(std::int32_t n, std::int32_t count) {
    return n >= 1 && n <= count;
}

std::int32_t clamp_command_range(std::int32_t count) {
    const std::int32_t typed_from = session.range_from;
    if (session.range_from < 1) session.range_from = 1;
    if (session.range_to > count) session.range_to = count;
    return typed_from;
}

}  // namespace zorvik

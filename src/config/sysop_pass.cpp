// The sysop's pass number: the three constants of the settings and the calculation the
// sysop repeats on paper at the challenge (and --init shows as an example).
#include <cstdint>

#include "config/config.hpp"

namespace zorvik {
namespace {

// A pass-number constant is all digits after an optional sign and fits 32 bits, or it is
// unusable: unlike decimal_value, which reads a number at the start of a text, a mistyped
// constant must not quietly become another number the sysop does not know.
bool parse_decimal(const char* text, std::int64_t& value) {
    if (text[0] == '\0') return false;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    if (*p == '\0') return false;
    std::int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 0xFFFFFFFFLL) return false;
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool sysop_constants(std::int32_t& k1, std::int32_t& k2, std::int32_t& k3) {
    std::int64_t v1 = 0, v2 = 0, v3 = 0;
    if (!parse_decimal(setting(30), v1) || !parse_decimal(setting(31), v2) ||
        !parse_decimal(setting(32), v3))
        return false;
    k1 = static_cast<std::int32_t>(v1);
    k2 = static_cast<std::int32_t>(v2);
    k3 = static_cast<std::int32_t>(v3);
    return true;
}

std::int32_t sysop_pass_number(int minute, int second, std::int32_t k1, std::int32_t k2,
                               std::int32_t k3) {
    // 32-bit signed arithmetic with wrap-around, as the sysop computes it on paper or in a
    // 16/32-bit calculator program: done unsigned to keep the wrap defined.
    auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    std::uint32_t inner = (u(minute) + u(k2)) * u(second) + u(k2) * u(minute);
    return static_cast<std::int32_t>(u(k1) * inner + u(k3));
}

}  // namespace zorvik

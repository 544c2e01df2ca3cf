// The words every part of the program shares: the control bytes of the wire, the colour
// sequences callers and the console see, the Shift-JIS character test and cutting a text
// at a whole character, and the case-blind comparisons. Header only, below everything
// else: the platform, the emulator and every station room may include it.
#pragma once

#include <cstddef>

namespace zorvik {

// ---------------------------------------------------------------- control bytes
constexpr char kNul = 0x00;
constexpr char kCtrlC = 0x03;  // a TNC-2's command-mode key
constexpr char kBel = 0x07;
constexpr char kBs = 0x08;
constexpr char kTab = 0x09;
constexpr char kLf = 0x0A;
constexpr char kCr = 0x0D;
constexpr char kCtrlQ = 0x11;  // flow control: start output
constexpr char kCtrlS = 0x13;  // flow control: stop output
constexpr char kCtrlZ = 0x1A;  // a DOS text file's end
constexpr char kEsc = 0x1B;

// ---------------------------------------------------------------- colour sequences
#define ZORVIK_RED "\033[31m"
#define ZORVIK_GREEN "\033[32m"
#define ZORVIK_YELLOW "\033[33m"
#define ZORVIK_MAGENTA "\033[35m"
#define ZORVIK_CYAN "\033[36m"
#define ZORVIK_WHITE "\033[37m"
#define ZORVIK_BLINK "\033[5m"
#define ZORVIK_NORMAL "\033[m"
constexpr const char* kRed = ZORVIK_RED;
constexpr const char* kGreen = ZORVIK_GREEN;
constexpr const char* kYellow = ZORVIK_YELLOW;
constexpr const char* kMagenta = ZORVIK_MAGENTA;
constexpr const char* kCyan = ZORVIK_CYAN;
constexpr const char* kWhite = ZORVIK_WHITE;
constexpr const char* kBlink = ZORVIK_BLINK;
constexpr const char* kNormal = ZORVIK_NORMAL;

// ---------------------------------------------------------------- Shift-JIS
// The first byte of a double-byte character.
constexpr bool sjis_lead_byte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// A byte that may follow a lead byte.
constexpr bool sjis_trail_byte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The length of the longest prefix of text[0..n) that is at most max bytes and ends at a
// whole character: a double-byte character that does not fit is left out whole, never
// cut after its lead byte. Stops at a NUL.
constexpr std::size_t whole_character_length(const char* text, std::size_t n, std::size_t max) {
    std::size_t i = 0;
    while (i < n && i < max && text[i] != '\0') {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t width = sjis_lead_byte(b) && i + 1 < n && text[i + 1] != '\0' ? 2 : 1;
        if (i + width > max) break;
        i += width;
    }
    return i;
}

// ---------------------------------------------------------------- case-blind comparisons
constexpr char ascii_upper_of(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the first n bytes of a and b agree, ASCII letters in either case (both stop
// early together at a NUL).
constexpr bool same_letters(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ascii_upper_of(a[i]) != ascii_upper_of(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

}  // namespace zorvik

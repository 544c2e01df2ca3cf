// One caller's stored text on its way to another caller's terminal. A terminal acts on
// more than colours: the string controls set its title, write its clipboard or program
// it, and C0 controls move the cursor or switch its character set. Those are dropped
// here; the colour and cursor sequences callers decorate their posts with stay, and so
// does every byte from 80h (Shift-JIS). The stored files keep what was written.
#include "screens/screens.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

// The second byte of ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and ESC _ (APC).
bool opens_string(unsigned char b) {
    return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_';
}

// The C0 controls a text keeps: its tabs and line ends, and ESC, which is looked at with
// what follows it.
bool dropped_control(unsigned char b) {
    return b < 0x20 && b != kTab && b != kLf && b != kCr && b != kEsc;
}

constexpr unsigned char kStringEnd = '\\';  // ESC \ ends a string

}  // namespace

std::size_t CallerTextFilter::pass(unsigned char byte, char out[2]) {
    switch (state_) {
        case State::text:
            if (byte == kEsc) {
                state_ = State::escape;
                return 0;
            }
            if (dropped_control(byte)) return 0;
            out[0] = static_cast<char>(byte);
            return 1;
        case State::escape:
            if (opens_string(byte)) {
                state_ = State::string;
                return 0;
            }
            out[0] = kEsc;
            if (byte == kEsc) return 1;  // the held ESC goes, the new one waits
            state_ = State::text;
            if (dropped_control(byte)) return 1;
            out[1] = static_cast<char>(byte);
            return 2;
        case State::string:
            if (byte == kBel) {
                state_ = State::text;
            } else if (byte == kEsc) {
                state_ = State::string_escape;
            } else if (byte == kCr || byte == kLf) {
                // A string left open ends with its line; the line end stays.
                state_ = State::text;
                out[0] = static_cast<char>(byte);
                return 1;
            }
            return 0;
        case State::string_escape:
            if (byte == kStringEnd) {
                state_ = State::text;
                return 0;
            }
            // Any other sequence ends the string and is taken as it comes.
            state_ = State::escape;
            return pass(byte, out);
    }
    return 0;
}

std::size_t CallerTextFilter::finish(char out[1]) {
    const bool held = state_ == State::escape;
    state_ = State::text;
    if (!held) return 0;
    out[0] = kEsc;
    return 1;
}

CallerText caller_text(const char* stored) {
    CallerText shown;
    CallerTextFilter filter;
    char out[2];
    for (const char* p = stored; p && *p; ++p)
        shown.append(out, filter.pass(static_cast<unsigned char>(*p), out));
    shown.append(out, filter.finish(out));
    return shown;
}

}  // namespace zorvik

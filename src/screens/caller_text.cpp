// One caller's stored text on its way to another caller's terminal. A terminal acts on
// more than colours: the string controls set its title, write its clipboard or program
// it, C0 controls move the cursor or switch its character set, and most CSI sequences
// switch its modes or make it answer into the reader's own input. Those are dropped here;
// the colour, cursor and erase sequences callers decorate their posts with stay, and so
// does every byte from 80h (Shift-JIS). The stored files keep what was written.
#include <cstring>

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
constexpr unsigned char kCsiOpen = '[';     // ESC [ opens a CSI sequence

// A CSI sequence is ESC [, parameter bytes (30h to 3Fh), intermediate bytes (20h to 2Fh)
// and one final byte (40h to 7Eh).
bool csi_final(unsigned char b) {
    return b >= 0x40 && b <= 0x7E;
}
bool csi_inner(unsigned char b) {
    return b >= 0x20 && b <= 0x3F;
}

// What stored art uses: colours (m), the cursor moved, placed, saved and restored (A to H,
// f, s, u) and the line or screen erased (K, J), with plain numbers for parameters.
bool kept_final(unsigned char b) {
    static constexpr char kKept[] = "mABCDEFGHJKfsu";
    return std::memchr(kKept, b, sizeof kKept - 1) != nullptr;
}
bool plain_parameter(unsigned char b) {
    return (b >= '0' && b <= '9') || b == ';';
}

}  // namespace

std::size_t CallerTextFilter::pass(unsigned char byte, char out[kMostOut]) {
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
            if (byte == kCsiOpen) {
                open_csi();
                return 0;
            }
            out[0] = kEsc;
            if (byte == kEsc) return 1;  // the held ESC goes, the new one waits
            state_ = State::text;
            if (dropped_control(byte)) return 1;
            out[1] = static_cast<char>(byte);
            return 2;
        case State::csi:
            return pass_csi(byte, out);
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

void CallerTextFilter::open_csi() {
    state_ = State::csi;
    held_[0] = static_cast<char>(kEsc);
    held_[1] = static_cast<char>(kCsiOpen);
    held_length_ = 2;
    plain_ = true;
}

// The sequence is held until its final byte shows whether it goes whole or not at all.
std::size_t CallerTextFilter::pass_csi(unsigned char byte, char out[kMostOut]) {
    if (csi_inner(byte)) {
        // A private marker, an intermediate byte or a sequence too long to hold: dropped.
        if (!plain_parameter(byte) || held_length_ + 1 >= kMostOut)
            plain_ = false;
        else
            held_[held_length_++] = static_cast<char>(byte);
        return 0;
    }
    state_ = State::text;
    if (!csi_final(byte)) {
        // A control, ESC or a byte from 80h breaks the sequence off: none of it goes, and
        // the byte is taken as text (a Shift-JIS character stays whole).
        return pass(byte, out);
    }
    if (!plain_ || !kept_final(byte)) return 0;
    std::memcpy(out, held_, held_length_);
    out[held_length_] = static_cast<char>(byte);
    return held_length_ + 1;
}

std::size_t CallerTextFilter::finish(char out[1]) {
    // A CSI sequence cut off by the text's end goes nowhere.
    const bool held = state_ == State::escape;
    state_ = State::text;
    if (!held) return 0;
    out[0] = kEsc;
    return 1;
}

namespace {

// The end of the sequence at text[at] (an ESC) as the filter lets it through: a CSI
// sequence up to its final byte, or ESC and the byte after it.
std::size_t sequence_end(const CallerText& text, std::size_t at) {
    std::size_t end = at + 1;
    if (end < text.size() && static_cast<unsigned char>(text[end]) == kCsiOpen) {
        ++end;
        while (end < text.size() && !csi_final(static_cast<unsigned char>(text[end]))) ++end;
    }
    return end + 1;
}

// A cut at n moved back to the start of a sequence it would fall inside.
std::size_t cut_between_sequences(const CallerText& text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) != kEsc) continue;
        const std::size_t end = sequence_end(text, i);
        if (end > n) return i;
        i = end - 1;
    }
    return n;
}

}  // namespace

Text<64> caller_column(const char* stored, std::size_t width) {
    if (width > Text<64>::capacity) width = Text<64>::capacity;
    const CallerText shown = caller_text(stored);
    const std::size_t cut = whole_character_length(shown.c_str(), shown.size(), width);
    Text<64> column;
    column.assign(shown.c_str(), cut_between_sequences(shown, cut));
    while (column.size() < width) column.append(' ');
    return column;
}

CallerText caller_text(const char* stored) {
    CallerText shown;
    CallerTextFilter filter;
    char out[CallerTextFilter::kMostOut];
    for (const char* p = stored; p && *p; ++p)
        shown.append(out, filter.pass(static_cast<unsigned char>(*p), out));
    shown.append(out, filter.finish(out));
    return shown;
}

}  // namespace zorvik

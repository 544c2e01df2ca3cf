// The simulated TNC's parameters: their full names, abbreviations, kinds and the values
// RESET restores, and the forms in which the TNC takes and keeps each value.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/detail.hpp"
#include "protocol/protocol.hpp"

namespace zorvik::emulator::detail {

namespace ax25 = protocol::ax25;

namespace {

// In the order the TNC tries them: a word is the first parameter it abbreviates.
constexpr ParamSpec kParameters[] = {
    {"MYCALL", 2, ParamKind::call, "NOCALL"},
    {"CTEXT", 2, ParamKind::text, ""},
    {"BTEXT", 2, ParamKind::text, ""},
    {"DTEXT", 2, ParamKind::text, ""},
    {"CONOK", 4, ParamKind::flag, "ON"},
    {"CMSG", 2, ParamKind::flag, "OFF"},
    {"CMSGDISC", 5, ParamKind::flag, "OFF"},
    {"TXUIFRAM", 3, ParamKind::flag, "OFF"},
    {"ECHO", 1, ParamKind::flag, "ON"},
    {"DIGIPEAT", 3, ParamKind::flag, "ON"},
    {"HID", 2, ParamKind::flag, "OFF"},
    {"STREAMSW", 7, ParamKind::character, "$7C"},
    {"BEACON", 1, ParamKind::timer, "EVERY 0"},
    {"CHECK", 2, ParamKind::number, "30"},
    {"MAXFRAME", 3, ParamKind::number, "4"},
    {"PACLEN", 4, ParamKind::number, "128"},
    {"TXDELAY", 2, ParamKind::number, "30"},
    {"DWAIT", 2, ParamKind::number, "16"},
    {"UNPROTO", 1, ParamKind::path, "CQ"},
    {"RESPTIME", 4, ParamKind::number, "5"},
    {"PACTIME", 4, ParamKind::timer, "AFTER 10"},
    {"CPACTIME", 2, ParamKind::flag, "OFF"},
    {"FRACK", 2, ParamKind::number, "3"},
    {"SENDPAC", 3, ParamKind::character, "$0D"},
    {"BBSMSG", 3, ParamKind::flag, "OFF"},
    {"XFLOW", 1, ParamKind::flag, "ON"},
    {"RETRY", 2, ParamKind::number, "10"},
    {"CR", 2, ParamKind::flag, "ON"},
    {"8BITCONV", 1, ParamKind::flag, "OFF"},
    {"AWLEN", 2, ParamKind::number, "7"},
};
constexpr std::size_t kParameterCount = sizeof kParameters / sizeof kParameters[0];
// Applies to text parameters alone and counts bytes as typed: 255 are taken, 256 refused.
constexpr std::size_t kTextMax = 255;
constexpr const char* kBadParameter = "?bad parameter";

// The match is exact and in upper case, unlike find_parameter(), which takes abbreviations. An
// unknown name gives kParameterCount, and as reset() fills values_ with exactly that many entries,
// the one bounds check in get() and set() catches both an unknown name and a list not filled yet.
std::size_t index_of(std::string_view full_name) {
    for (std::size_t i = 0; i < kParameterCount; ++i)
        if (full_name == kParameters[i].name) return i;
    return kParameterCount;
}

// The blank- or comma-separated words of a value.
std::vector<std::string> words_of(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    for (char c : value) {
        // Separators in a row make no empty words, so "A, B" gives two words and a value of blanks
        // alone gives none.
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator behind it to push it.
    if (!word.empty()) words.push_back(word);
    return words;
}

// A decimal number, or hexadecimal after "$", within 0..max.
bool number_value(std::string_view text, long max, long& out) {
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // Six digits at most, leading zeros included, keep n far from overflow: the largest it can
    // reach is 16777215, from "$FFFFFF". A lone "$" is empty by now and is refused as well.
    if (text.empty() || text.size() > 6) return false;
    long n = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        n = n * base + digit;
    }
    // out is written only after the range check, so a refused number leaves the caller's variable
    // alone.
    if (n > max) return false;
    out = n;
    return true;
}

bool flag_value(const std::vector<std::string>& words, std::string& out) {
    if (words.size() != 1) return false;
    std::string w = upper_ascii(words[0]);
    if (w == "ON" || w == "YES" || w == "Y")
        out = "ON";
    else if (w == "OFF" || w == "NO" || w == "N")
        out = "OFF";
    else
        return false;
    return true;
}

// The count is checked before the keyword, and one letter of the keyword is enough: "e $0A" is
// stored as "EVERY 10", the form timer_value() reads back.
bool timer_words(const std::vector<std::string>& words, std::string& out) {
    if (words.size() != 2) return false;
    long units;
    if (!number_value(words[1], 250, units)) return false;
    if (abbreviates(words[0], "EVERY", 1))
        out = "EVERY ";
    else if (abbreviates(words[0], "AFTER", 1))
        out = "AFTER ";
    else
        return false;
    out += std::to_string(units);
    return true;
}

// "CQ", "CQ VIA JR1XYZ,JA1ABC": a destination and up to eight digipeaters.
bool path_value(const std::vector<std::string>& words, std::string& out) {
    if (words.empty() || !ax25::call_sign(words[0], out)) return false;
    if (words.size() == 1) return true;
    if (!abbreviates(words[1], "VIA", 1) || words.size() < 3 || words.size() > 10) return false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        std::string digi;
        if (!ax25::call_sign(words[i], digi)) return false;
        out += (i == 2 ? " VIA " : ",") + digi;
    }
    return true;
}

bool normalise(const ParamSpec& spec, std::string_view value, std::string& out) {
    std::vector<std::string> words = words_of(value);
    long n;
    switch (spec.kind) {
        case ParamKind::flag:
            return flag_value(words, out);
        case ParamKind::number:
            if (words.size() != 1 || !number_value(words[0], 65535, n)) return false;
            out = std::to_string(n);
            return true;
        case ParamKind::timer:
            return timer_words(words, out);
        case ParamKind::character: {
            if (words.size() != 1 || !number_value(words[0], 255, n)) return false;
            char hex[8];
            std::snprintf(hex, sizeof hex, "$%02lX", n);
            out = hex;
            return true;
        }
        case ParamKind::call:
            return words.size() == 1 && ax25::call_sign(words[0], out);
        case ParamKind::path:
            return path_value(words, out);
        case ParamKind::text:
            out = std::string(value);
            return true;
    }
    return false;
}

}  // namespace

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Only word is folded to upper case, so name must be in upper case already. For MAXFRAME with a
// minimum of 3, "max" matches, "ma" is too short and "maxframes" too long.
bool abbreviates(std::string_view word, std::string_view name, std::size_t min_length) {
    if (word.size() < min_length || word.size() > name.size()) return false;
    return upper_ascii(word) == name.substr(0, word.size());
}

// The minimum lengths keep similar names apart: "TX" is too short for TXUIFRAM, which needs three
// letters, and so goes on to TXDELAY. The pointer is into the constant table and stays valid.
const ParamSpec* find_parameter(std::string_view word) {
    for (const ParamSpec& spec : kParameters)
        if (abbreviates(word, spec.name, spec.min_length)) return &spec;
    return nullptr;
}

int initial_number(std::string_view full_name) {
    int n = 0;
    std::size_t i = index_of(full_name);
    return i < kParameterCount && decimal_text(kParameters[i].initial, 65535, n) ? n : 0;
}

// Values are stored in table order, since index_of() gives the position in both lists. References
// handed out by get() earlier are no longer valid after this.
void Parameters::reset() {
    values_.clear();
    for (const ParamSpec& spec : kParameters) values_.emplace_back(spec.initial);
}

const std::string& Parameters::get(std::string_view full_name) const {
    // get() returns a reference, so the empty answer for an unknown name needs a string that
    // outlives the call.
    static const std::string none;
    std::size_t i = index_of(full_name);
    return i < values_.size() ? values_[i] : none;
}

bool Parameters::set(const ParamSpec& spec, std::string_view value, std::string& complaint) {
    std::size_t i = index_of(spec.name);
    if (i >= values_.size()) {
        complaint = "?EH";
        return false;
    }
    if (spec.kind == ParamKind::text && value.size() > kTextMax) {
        complaint = "?too long";
        return false;
    }
    // The new value is built aside, so a refused one leaves the old setting in force.
    std::string stored;
    if (!normalise(spec, value, stored)) {
        complaint = kBadParameter;
        return false;
    }
    values_[i] = stored;
    return true;
}

// Reads only the stored form: the keyword is compared in full, and anything but EVERY counts as
// AFTER. On false, every and units are left as they were.
bool timer_value(const std::string& stored, bool& every, int& units) {
    std::vector<std::string> words = words_of(stored);
    long n;
    if (words.size() != 2 || !number_value(words[1], 250, n)) return false;
    every = words[0] == "EVERY";
    units = static_cast<int>(n);
    return true;
}

// The TNC keeps UNPROTO as "DEST" or "DEST VIA DIGI1,DIGI2".
bool unproto_path(std::string_view value, std::string& to, std::vector<std::string>& via) {
    via.clear();
    std::size_t blank = value.find(' ');
    if (!ax25::call_sign(value.substr(0, blank), to)) return false;
    if (blank == std::string_view::npos) return true;
    std::string_view rest = value.substr(blank + 1);
    std::size_t after = rest.find(' ');
    if (after == std::string_view::npos || !abbreviates(rest.substr(0, after), "VIA", 1))
        return false;
    rest = rest.substr(after + 1);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string digi;
        if (!ax25::call_sign(rest.substr(0, comma), digi)) return false;
        via.push_back(digi);
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    }
    return !via.empty();
}

}  // namespace zorvik::emulator::detail

namespace zorvik::emulator {

int LinkSource::number(std::string_view full_name) const {
    int n = 0;
    if (tnc_ && detail::decimal_text(tnc_->parameter(full_name), 65535, n)) return n;
    return detail::initial_number(full_name);
}

std::size_t LinkSource::packet_length() const {
    const int n = number("PACLEN");
    return n <= 0 || n > 256 ? 256 : static_cast<std::size_t>(n);
}

}  // namespace zorvik::emulator

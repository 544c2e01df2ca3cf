// cp932_literals IN OUT: copies a C++ source and writes every narrow string literal the
// way GCC's -fexec-charset=CP932 stores it. Clang keeps literals in UTF-8, so the fuzz
// build compiles the station from these copies: each character outside ASCII becomes its
// Shift-JIS bytes as \x escapes, and raw strings become plain literals (a raw string
// cannot hold an escape). Comments, u8/u/U/L literals and everything else pass unchanged.
// Converting the whole file instead would not do: a Shift-JIS trail byte can be 5Ch, a
// backslash, which would start an escape inside the literal.
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* o = out.data();
    std::size_t out_left = out.size();
    std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible: " + utf8);
    out.resize(out.size() - out_left);
    return out;
}

class Converter {
  public:
    explicit Converter(const std::string& src) : s_(src) {}

    std::string run() {
        while (i_ < s_.size()) step();
        return out_;
    }

  private:
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

    void step() {
        char c = s_[i_];
        if (c == '/' && at(i_ + 1) == '/') return copy_until("\n", false);
        if (c == '/' && at(i_ + 1) == '*') return copy_until("*/", true);
        if (c == '"') return literal();
        if (c == '\'') return quote();
        out_ += c;
        ++i_;
    }

    // Copies through the end text (kept when keep_end, else left for the next step).
    void copy_until(const char* end, bool keep_end) {
        std::size_t n = std::strlen(end);
        std::size_t stop = s_.find(end, i_ + 2);
        if (stop == std::string::npos) stop = s_.size();
        if (keep_end && stop < s_.size()) stop += n;
        out_.append(s_, i_, stop - i_);
        i_ = stop;
    }

    // The identifier right before the quote: a literal's encoding prefix, if any.
    std::string prefix() const {
        std::size_t k = out_.size();
        while (k > 0 && is_identifier_char(out_[k - 1])) --k;
        return out_.substr(k);
    }

    void literal() {
        std::string p = prefix();
        bool raw = !p.empty() && p.back() == 'R';
        std::string encoding = raw ? p.substr(0, p.size() - 1) : p;
        bool narrow = encoding.empty();
        if (encoding != "" && encoding != "u8" && encoding != "u" && encoding != "U" &&
            encoding != "L") {
            // An identifier that merely ends before a quote (a macro name): no prefix.
            raw = false;
            narrow = true;
        }
        if (raw && narrow) return raw_literal();
        if (raw) return copy_raw();
        if (!narrow) return copy_quoted('"');
        plain_literal();
    }

    void copy_quoted(char quote) {
        out_ += s_[i_++];
        while (i_ < s_.size() && s_[i_] != quote) {
            if (s_[i_] == '\\') out_ += s_[i_++];
            if (i_ < s_.size()) out_ += s_[i_++];
        }
        if (i_ < s_.size()) out_ += s_[i_++];
    }

    // A digit separator inside a number (50'000), or a character literal.
    void quote() {
        std::size_t k = out_.size();
        while (k > 0 && (is_identifier_char(out_[k - 1]) || out_[k - 1] == '.')) --k;
        if (k < out_.size() && out_[k] >= '0' && out_[k] <= '9') {
            out_ += s_[i_++];
            return;
        }
        std::size_t start = i_;
        copy_quoted('\'');
        for (std::size_t k2 = start; k2 < i_; ++k2)
            if (static_cast<unsigned char>(s_[k2]) >= 0x80)
                throw std::runtime_error("a character literal outside ASCII");
    }

    // Bytes of the stored text as escapes; a hex digit right after an escape would join
    // it, so the literal is closed and reopened there.
    void put_escaped_bytes(const std::string& bytes) {
        for (unsigned char b : bytes) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out_ += hex;
        }
        after_escape_ = true;
    }

    void put_plain(char c) {
        if (after_escape_ && is_hex_digit(c)) out_ += "\" \"";
        after_escape_ = false;
        out_ += c;
    }

    // The UTF-8 run of characters starting at i_, converted.
    void convert_run() {
        std::size_t start = i_;
        while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) >= 0x80) ++i_;
        put_escaped_bytes(to_cp932(s_.substr(start, i_ - start)));
    }

    void plain_literal() {
        out_ += s_[i_++];
        after_escape_ = false;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_];
            if (static_cast<unsigned char>(c) >= 0x80) {
                convert_run();
            } else if (c == '\\') {
                copy_source_escape();
            } else {
                put_plain(c);
                ++i_;
            }
        }
        if (i_ < s_.size()) out_ += s_[i_++];
    }

    // An escape of the source is kept as it is, its digits with it.
    void copy_source_escape() {
        out_ += s_[i_++];
        after_escape_ = false;
        if (i_ >= s_.size()) return;
        char kind = s_[i_];
        out_ += s_[i_++];
        if (kind == 'x') {
            while (i_ < s_.size() && is_hex_digit(s_[i_])) out_ += s_[i_++];
        } else if (kind >= '0' && kind <= '7') {
            for (int n = 0; n < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                out_ += s_[i_++];
        }
    }

    // R"delim( ... )delim" of a u8/u/U/L kind: unchanged.
    void copy_raw() {
        std::size_t open = s_.find('(', i_);
        std::string delim = s_.substr(i_ + 1, open - i_ - 1);
        std::string close = ")" + delim + "\"";
        std::size_t end = s_.find(close, open);
        end = end == std::string::npos ? s_.size() : end + close.size();
        out_.append(s_, i_, end - i_);
        i_ = end;
    }

    // R"delim( ... )delim" as plain literals, one per source line so lines keep their
    // numbers: the R goes, special characters are escaped, a line break becomes \n.
    void raw_literal() {
        out_.pop_back();  // the R
        std::size_t open = s_.find('(', i_);
        std::string delim = s_.substr(i_ + 1, open - i_ - 1);
        std::string close = ")" + delim + "\"";
        std::size_t end = s_.find(close, open);
        if (end == std::string::npos) throw std::runtime_error("an unclosed raw string");
        out_ += '"';
        after_escape_ = false;
        for (i_ = open + 1; i_ < end;) {
            char c = s_[i_];
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t start = i_;
                while (i_ < end && static_cast<unsigned char>(s_[i_]) >= 0x80) ++i_;
                put_escaped_bytes(to_cp932(s_.substr(start, i_ - start)));
                continue;
            }
            ++i_;
            if (c == '\n') {
                out_ += "\\n\"\n\"";
                after_escape_ = false;
            } else if (c == '\\' || c == '"') {
                out_ += '\\';
                out_ += c;
                after_escape_ = false;
            } else if (c == '\t') {
                out_ += "\\t";
                after_escape_ = false;
            } else {
                put_plain(c);
            }
        }
        out_ += '"';
        i_ = end + close.size();
    }

    const std::string& s_;
    std::string out_;
    std::size_t i_ = 0;
    bool after_escape_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cp932_literals IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cp932_literals: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        std::string converted = Converter(src).run();
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << converted;
        if (!out) throw std::runtime_error("cannot write the output");
    } catch (const std::exception& e) {
        std::cerr << "cp932_literals: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// CP932 (the station's Shift-JIS) to and from UTF-8 (the host's terminals and sockets).
#include <iconv.h>

#include <cerrno>

#include "platform/host.hpp"

namespace zorvik::platform {

namespace {

// How many bytes of a refused sequence to skip: one for CP932 input (the next byte may
// start a good character), a whole character for UTF-8 input.
std::size_t skip_one(const char*, std::size_t) {
    return 1;
}
std::size_t skip_utf8_character(const char* p, std::size_t left) {
    std::size_t n = 1;
    while (n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Opening a converter looks up and loads its tables, far dearer than converting a line:
// each thread keeps one per direction for its life.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (usable()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// Converts in with iconv onto the end of out; a sequence the converter refuses is replaced
// and skipped so the rest still comes through.
void convert(const Converter& converter, std::string_view in, std::string_view replacement,
             std::size_t (*skip)(const char*, std::size_t), std::string& out) {
    if (!converter.usable()) {
        out.append(in);
        return;
    }
    iconv_t cd = converter.get();
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char chunk[256];
    while (src_left > 0) {
        char* dst = chunk;
        std::size_t dst_left = sizeof chunk;
        std::size_t rc = ::iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(chunk, dst - chunk);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
        out.append(replacement);
        std::size_t n = skip(src, src_left);
        src += n;
        src_left -= n;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace

// CP932 keeps ASCII as it is: what a text starts with in ASCII needs no converter.
void append_cp932_as_utf8(std::string& out, std::string_view sjis) {
    thread_local const Converter converter("UTF-8", "CP932");
    std::size_t ascii = 0;
    while (ascii < sjis.size() && static_cast<unsigned char>(sjis[ascii]) < 0x80) ++ascii;
    out.append(sjis.substr(0, ascii));
    if (ascii < sjis.size()) convert(converter, sjis.substr(ascii), "\xEF\xBF\xBD", skip_one, out);
}

std::string cp932_to_utf8(std::string_view sjis) {
    std::string out;
    append_cp932_as_utf8(out, sjis);
    return out;
}

std::string utf8_to_cp932(std::string_view utf8) {
    thread_local const Converter converter("CP932", "UTF-8");
    std::string out;
    convert(converter, utf8, "?", skip_utf8_character, out);
    return out;
}

}  // namespace zorvik::platform

// Fixed-capacity, always-terminated byte texts (Shift-JIS), the buffers of the station.
// Every copy, append and format is bounded and truncates; nothing allocates.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zorvik {

// Copies at most cap-1 bytes of src into dst and terminates it; returns the stored length.
// src may lie within dst (a text assigned or appended from a part of itself).
inline std::size_t bounded_copy(char* dst, std::size_t cap, const char* src, std::size_t n) {
    if (cap == 0) return 0;
    const std::size_t most = n < cap - 1 ? n : cap - 1;
    const void* end = std::memchr(src, '\0', most);
    const std::size_t len =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : most;
    std::memmove(dst, src, len);
    dst[len] = '\0';
    return len;
}

// whole_character_length of the vocabulary, for the texts' whole-character cuts (this
// header stays below the vocabulary's names).
std::size_t whole_characters(const char* text, std::size_t n, std::size_t max);

// N is the whole buffer, terminator included: Text<10> holds at most 9 bytes.
template <std::size_t N>
class Text {
    static_assert(N >= 1);

  public:
    static constexpr std::size_t capacity = N - 1;

    Text() { buf_[0] = '\0'; }
    Text(const char* s) { assign(s); }  // NOLINT: texts are built from literals everywhere
    template <std::size_t M>
    Text(const Text<M>& other) {  // NOLINT
        assign(other.c_str());
    }
    // A text of the same size is copied whole, as what it holds fits: a struct of texts
    // is copied as one block.
    Text(const Text&) = default;
    Text& operator=(const Text&) = default;
    template <std::size_t M>
    Text& operator=(const Text<M>& other) {
        return assign(other.c_str());
    }
    Text& operator=(const char* s) { return assign(s); }

    const char* c_str() const { return buf_; }
    operator const char*() const { return buf_; }  // NOLINT: reads like the C texts it models
    // Direct access for readers that fill the buffer byte by byte; they keep it terminated.
    char* data() { return buf_; }
    std::size_t size() const { return std::strlen(buf_); }
    bool empty() const { return buf_[0] == '\0'; }
    void clear() { buf_[0] = '\0'; }

    Text& assign(const char* s) { return assign(s, s ? std::strlen(s) : 0); }
    Text& assign(const char* s, std::size_t n) {
        if (!s) {
            clear();
            return *this;
        }
        bounded_copy(buf_, N, s, n);
        return *this;
    }
    // As assign, but a cut (to at most most bytes, and to the capacity) falls between two
    // characters of s: a double-byte Shift-JIS character that does not fit is left out
    // whole. A text that fits keeps its bytes as they are.
    Text& assign_whole(const char* s) { return assign_whole(s, capacity); }
    Text& assign_whole(const char* s, std::size_t most) {
        if (!s) return assign(s);
        return assign(s, whole_characters(s, std::strlen(s), most < capacity ? most : capacity));
    }
    Text& append(const char* s) { return append(s, s ? std::strlen(s) : 0); }
    Text& append(const char* s, std::size_t n) {
        if (!s) return *this;
        const std::size_t len = size();
        bounded_copy(buf_ + len, N - len, s, n);
        return *this;
    }
    Text& append(char c) {
        std::size_t len = size();
        if (len + 1 < N) {
            buf_[len] = c;
            buf_[len + 1] = '\0';
        }
        return *this;
    }
    // Cuts the text to at most n bytes.
    Text& truncate(std::size_t n) {
        if (n < N && n < size()) buf_[n] = '\0';
        return *this;
    }

    Text& format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        vformat_at(0, fmt, ap);
        va_end(ap);
        return *this;
    }
    Text& append_format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        vformat_at(size(), fmt, ap);
        va_end(ap);
        return *this;
    }

    bool equals(const char* s) const { return std::strcmp(buf_, s ? s : "") == 0; }
    bool starts_with(const char* s) const { return std::strncmp(buf_, s, std::strlen(s)) == 0; }
    char operator[](std::size_t i) const { return i < N ? buf_[i] : '\0'; }

  private:
    void vformat_at(std::size_t at, const char* fmt, va_list ap) {
        char tmp[N];
        std::vsnprintf(tmp, N - at, fmt, ap);
        std::memcpy(buf_ + at, tmp, N - at);
        buf_[N - 1] = '\0';
    }

    char buf_[N];
};

template <std::size_t N>
bool operator==(const Text<N>& a, const char* b) {
    return a.equals(b);
}

}  // namespace zorvik

// A hash of a file's bytes for the test file layers' versions (FNV-1a): any change of the
// bytes shows, whatever the clock says.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvik::test {

inline std::uint64_t bytes_hash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace zorvik::test

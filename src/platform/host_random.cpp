// The host's random source, for the secrets a new station is laid out with.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host.hpp"

namespace zorvik::platform {

std::uint32_t host_random_u32() {
    std::uint32_t value = 0;
    auto* p = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = ::getrandom(p + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // A secret from a predictable source would be worse than no station at all.
            std::fprintf(stderr, "zorvik: the host's random source failed\n");
            std::abort();
        }
    }
    return value;
}

}  // namespace zorvik::platform

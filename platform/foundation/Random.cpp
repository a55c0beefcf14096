#include "foundation/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace ns {

void Random::fill(void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's generator nothing secure can be made.
            std::abort();
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

Bytes Random::bytes(std::size_t count) {
    Bytes out(count);
    if (count) fill(out.data(), count);
    return out;
}

std::uint32_t Random::next() {
    std::uint32_t v;
    fill(&v, sizeof v);
    return v;
}

std::uint32_t Random::uniform(std::uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Values below 2^32 mod upperBound would be drawn too often; redraw them.
    const std::uint32_t min = static_cast<std::uint32_t>(-upperBound) % upperBound;
    while (true) {
        std::uint32_t v = next();
        if (v >= min) return v % upperBound;
    }
}

double Random::unit() {
    std::uint64_t v;
    fill(&v, sizeof v);
    return static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace ns

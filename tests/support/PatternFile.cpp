#include "support/PatternFile.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "foundation/Digest.h"

namespace support {

std::string writePatternFile(const std::string& path, std::int64_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    ns::Digest digest(ns::Digest::Algorithm::SHA1);
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    std::uint64_t x = seed;
    for (std::int64_t written = 0; written < size;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        std::size_t n = std::size_t(std::min<std::int64_t>(size - written, std::int64_t(block.size() * 8)));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        digest.update(block.data(), n);
        written += std::int64_t(n);
    }
    return digest.finishHex();
}

} // namespace support

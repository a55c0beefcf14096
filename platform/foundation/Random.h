#pragma once
// Random numbers from the kernel's generator (getrandom), fit for keys, salts
// and identifiers (the platform's arc4random and SecRandomCopyBytes).
#include <cstddef>
#include <cstdint>

#include "foundation/Value.h"

namespace ns {

class Random {
public:
    static void fill(void* buffer, std::size_t size);
    static Bytes bytes(std::size_t count);
    // arc4random: any 32-bit value.
    static std::uint32_t next();
    // arc4random_uniform: 0 <= value < upperBound without modulo bias; 0 for 0.
    static std::uint32_t uniform(std::uint32_t upperBound);
    // 0 <= value < 1.
    static double unit();
};

} // namespace ns

/*
 * Produces 32-bit pseudo-random words from an array of 624 state words. The constructor seeds the
 * array from the clock, and generate() hands out one tempered word per call, rebuilding the whole
 * array when the index reaches the end. The index doubles as a status: 624 means the array is used
 * up, 625 that it was never seeded.
 */
#include "player/controller/ZeltoMediaRandomGenerator.h"

#include "foundation/Date.h"
#include "foundation/Singletons.h"

ns::Ref<ZeltoMediaRandomGenerator> ZeltoMediaRandomGenerator::sharedGenerator() {
    return ns::Singleton<ZeltoMediaRandomGenerator>::get();
}

ZeltoMediaRandomGenerator::ZeltoMediaRandomGenerator() {
    mti_ = 625;
    // The whole seconds are cut to their low 32 bits, so two generators made within the same
    // second give the same sequence.
    auto seed = static_cast<std::int32_t>(static_cast<std::int64_t>(ns::Date::now().timeIntervalSinceReferenceDate()));
    sgenrand(static_cast<unsigned long>(static_cast<std::uint32_t>(seed)));
}

void ZeltoMediaRandomGenerator::sgenrand(unsigned long seed) {
    mt_[0] = static_cast<std::uint32_t>(seed);
    for (int i = 1; i < 624; ++i) mt_[i] = static_cast<std::uint32_t>(69069u * mt_[i - 1]);
    // Marks the array as used up, so the next generate() mixes the raw seed words before handing
    // any out.
    mti_ = 624;
}

unsigned long ZeltoMediaRandomGenerator::generate() {
    constexpr std::uint32_t kUpper = 0x80000000u, kLower = 0x7fffffffu, kMatrix = 0x9908b0dfu;
    static const std::uint32_t mag01[2] = {0x0u, kMatrix};
    std::uint32_t y;
    if (mti_ >= 624) {
        if (mti_ == 625) sgenrand(4357);
        int kk = 0;
        for (; kk < 624 - 397; ++kk) {
            y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
            mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 0x1];
        }
        // From word 227 on, kk + 397 would pass the end, so the partner lies 227 back, among words
        // already renewed: word 227 uses word 0.
        for (; kk < 623; ++kk) {
            y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
            mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 0x1];
        }
        y = (mt_[623] & kUpper) | (mt_[0] & kLower);
        mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 0x1];
        mti_ = 0;
    }
    y = mt_[mti_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
}

#pragma once
// The shuffle's random numbers: MT19937 with the 1998 seeding routine, seeded
// once from the absolute time when the shared generator is made.
#include <cstdint>

#include "foundation/Object.h"

class ZeltoMediaRandomGenerator : public ns::Object {
public:
    static ns::Ref<ZeltoMediaRandomGenerator> sharedGenerator();
    ZeltoMediaRandomGenerator();
    void sgenrand(unsigned long seed);
    // 32 bits.
    unsigned long generate();

private:
    std::uint32_t mt_[624] = {};
    int mti_ = 625;
};

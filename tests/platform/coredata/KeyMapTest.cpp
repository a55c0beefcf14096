#include "coredata/KeyMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

// Inserts, overwrites and erases (which move later entries of a run back) checked
// against a standard map, with keys that crowd a few runs and keys spread wide.
TEST(KeyMapTest, AgreesWithAStandardMapThroughErases) {
    for (std::uint64_t spread : {std::uint64_t{64}, std::uint64_t{1} << 50}) {
        cd::KeyMap<int> map;
        std::unordered_map<std::uint64_t, int> expected;
        std::mt19937_64 random(7);
        for (int step = 0; step < 20000; ++step) {
            std::uint64_t key = random() % spread + 1;
            switch (random() % 3) {
            case 0: EXPECT_EQ(map.insert(key, step), expected.emplace(key, step).second); break;
            case 1:
                map.set(key, step);
                expected[key] = step;
                break;
            default: EXPECT_EQ(map.erase(key), expected.erase(key) == 1); break;
            }
        }
        ASSERT_EQ(map.size(), expected.size());
        for (const auto& [key, value] : expected) {
            const int* found = map.find(key);
            ASSERT_TRUE(found) << key;
            EXPECT_EQ(*found, value);
        }
        std::size_t seen = 0;
        map.forEach([&](std::uint64_t key, int value) {
            ++seen;
            EXPECT_EQ(expected.at(key), value);
        });
        EXPECT_EQ(seen, expected.size());
        EXPECT_FALSE(map.contains(spread + 1));
    }
}

TEST(KeyMapTest, ErasesOnlyWhenTheValueMatches) {
    cd::KeyMap<int> map;
    map.insert(5, 1);
    EXPECT_FALSE(map.eraseIf(5, [](int v) { return v == 2; }));
    EXPECT_TRUE(map.contains(5));
    EXPECT_TRUE(map.eraseIf(5, [](int v) { return v == 1; }));
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.erase(5));
}

} // namespace

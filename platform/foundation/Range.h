#pragma once
// A span of a string or array: a location and a length. String ranges count
// UTF-16 code units, as the platform's do.
#include <cstddef>

namespace ns {

struct Range {
    // The location of a range that was not found (the platform's NSNotFound).
    static constexpr std::size_t NotFound = 2147483647;

    std::size_t location = 0;
    std::size_t length = 0;

    constexpr Range() = default;
    constexpr Range(std::size_t loc, std::size_t len) : location(loc), length(len) {}
    static constexpr Range notFound() { return Range(NotFound, 0); }

    constexpr bool found() const { return location != NotFound; }
    // One past the last index.
    constexpr std::size_t max() const { return location + length; }
    constexpr bool contains(std::size_t index) const { return index >= location && index < max(); }
    constexpr bool operator==(const Range&) const = default;
};

} // namespace ns

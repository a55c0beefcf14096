#pragma once
// Strict comparison of Values for tests: kinds must match as well as contents
// (Value's own == takes 1, 1.0 and true as equal), and NaN equals NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/Value.h"

namespace testsupport {

inline ::testing::AssertionResult sameValue(const ns::Value& a, const ns::Value& b, const std::string& at = "") {
    using T = ns::Value::Type;
    std::string where = at.empty() ? "top" : at;
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << "kinds differ at " << where << ": " << a.description() << " vs "
                                             << b.description();
    switch (a.type()) {
    case T::Real:
        if (std::isnan(a.asDouble()) && std::isnan(b.asDouble())) return ::testing::AssertionSuccess();
        if (a.asDouble() != b.asDouble())
            return ::testing::AssertionFailure() << "reals differ at " << where << ": " << a.asDouble() << " vs "
                                                 << b.asDouble();
        return ::testing::AssertionSuccess();
    case T::Array:
        if (a.size() != b.size()) return ::testing::AssertionFailure() << "array sizes differ at " << where;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto r = sameValue(a.at(i), b.at(i), where + "[" + std::to_string(i) + "]");
            if (!r) return r;
        }
        return ::testing::AssertionSuccess();
    case T::Dictionary:
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << "dictionary sizes differ at " << where << ": " << a.description()
                                                 << " vs " << b.description();
        for (const auto& [k, v] : a.asDict()) {
            if (!b.contains(k)) return ::testing::AssertionFailure() << "key " << k << " missing at " << where;
            auto r = sameValue(v, b[k], where + "." + k);
            if (!r) return r;
        }
        return ::testing::AssertionSuccess();
    default:
        if (!(a == b))
            return ::testing::AssertionFailure() << "values differ at " << where << ": " << a.description() << " vs "
                                                 << b.description();
        return ::testing::AssertionSuccess();
    }
}

} // namespace testsupport

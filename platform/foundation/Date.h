#pragma once
// A point in time, stored as seconds since the reference date 2001-01-01 00:00 UTC.
#include <compare>
#include <string>

namespace ns {

class Date {
public:
    static constexpr double kReferenceToUnix = 978307200.0;

    Date() : t_(0) {}
    static Date now();
    static Date distantFuture() { return Date(63113904000.0); }
    static Date distantPast() { return Date(-63114076800.0); }
    static Date fromReference(double seconds) { return Date(seconds); }
    static Date fromUnix(double seconds) { return Date(seconds - kReferenceToUnix); }
    static Date sinceNow(double seconds);

    double timeIntervalSinceReferenceDate() const { return t_; }
    double timeIntervalSince1970() const { return t_ + kReferenceToUnix; }
    double timeIntervalSinceNow() const;
    double timeIntervalSince(const Date& other) const { return t_ - other.t_; }
    Date byAdding(double seconds) const { return Date(t_ + seconds); }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;

    // "2014-09-13 10:00:00 +0000", as the platform prints dates.
    std::string description() const;

private:
    explicit Date(double t) : t_(t) {}
    double t_;
};

} // namespace ns

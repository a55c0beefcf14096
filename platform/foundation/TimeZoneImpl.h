#pragma once
// Inside the foundation only: the ICU zone behind a TimeZone, for the
// formatters and calendars that need their own copy of it.
#include <unicode/timezone.h>

#include <memory>
#include <mutex>
#include <string>

#include "foundation/TimeZone.h"

namespace ns {

struct TimeZone::Impl {
    std::string name;
    std::unique_ptr<icu::TimeZone> zone;
    mutable std::mutex mutex;

    void offsets(Date date, std::int32_t& raw, std::int32_t& dst) const;
    std::unique_ptr<icu::TimeZone> clone() const;
};

} // namespace ns

#pragma once
// The footer of the main settings screen: the application version and how full
// the file system holding Documents is.
#include <cstdint>
#include <string>

#include "foundation/Object.h"

class MDSettingsRows : public ns::Object {
public:
    // "App Version: 1.0\nDisk space: 30.00 GB\nFree space: 2.50 GB (8.33%)"; the
    // Arabic form when Arabic is the first preferred language.
    std::string getFormattedDiskUsage() const;
    // The same without the percentage.
    std::string getFormattedDiskUsageArabic() const;

    // The text for given sizes in bytes; the two above fill it from the disk.
    static std::string formattedDiskUsage(std::int64_t totalBytes, std::int64_t freeBytes, bool withPercentage);
};

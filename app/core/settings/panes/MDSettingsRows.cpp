#include "core/settings/panes/MDSettingsRows.h"

#include <fmt/format.h>

#include "core/BPUtils.h"
#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"

namespace {

std::string text(const std::string& key) { return ns::localized(key, "Trovane"); }

std::string fill(std::string format, std::initializer_list<std::string> args) {
    return ns::strings::fillingPlaceholders(std::move(format), args);
}

// Megabytes, switched to gigabytes only above 1024 MB.
std::string size(double megabytes) {
    if (megabytes > 1024) return fmt::format("{:.2f} {}", megabytes / 1024, text("GB"));
    return fmt::format("{:.2f} {}", megabytes, text("MB"));
}

bool prefersArabic() {
    auto languages = ns::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
    return !languages.empty() && languages.front().isString() && languages.front().asString() == "ar";
}

} // namespace

std::string MDSettingsRows::getFormattedDiskUsage() const {
    if (prefersArabic()) return getFormattedDiskUsageArabic();
    return formattedDiskUsage(BPUtils::getDiskSpace(), BPUtils::getFreeDiskSpace(), true);
}

std::string MDSettingsRows::getFormattedDiskUsageArabic() const {
    return formattedDiskUsage(BPUtils::getDiskSpace(), BPUtils::getFreeDiskSpace(), false);
}

std::string MDSettingsRows::formattedDiskUsage(std::int64_t totalBytes, std::int64_t freeBytes, bool withPercentage) {
    double total = double(totalBytes) / 1024 / 1024;
    double free = double(freeBytes) / 1024 / 1024;
    std::string version = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString").asString();
    std::string versionLine = fill("%@: %@", {text("App Version"), version});
    if (!withPercentage)
        return fill(text("%@\nDisk space: %@\nFree space: %@"), {versionLine, size(total), size(free)});
    // A file system that reports no size (statvfs failed) shows 0% rather than nan.
    double percent = total > 0 ? free * 100 / total : 0;
    return fill(text("%@\nDisk space: %@\nFree space: %@ (%@)"),
                {versionLine, size(total), size(free), fmt::format("{:.2f}%", percent)});
}

#pragma once
// The application bundle (the platform's NSBundle): the resources folder with
// Info.plist, strings tables, settings panes, templates and images.
//
// The main bundle's folder is $TROVANE_RESOURCES when set, else the resources
// folder of the source tree this was built from (when it still exists), else
// "resources" next to the executable.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace ns {

inline constexpr const char* BundleShortVersionStringKey = "CFBundleShortVersionString";
inline constexpr const char* BundleVersionKey = "CFBundleVersion";
inline constexpr const char* BundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* BundleDisplayNameKey = "CFBundleDisplayName";
inline constexpr const char* BundleNameKey = "CFBundleName";

class Bundle : public Object {
public:
    static Ref<Bundle> mainBundle();
    // Null when path is not a folder.
    static Ref<Bundle> bundleWithPath(const std::string& path);

    explicit Bundle(std::string path);

    const std::string& bundlePath() const { return path_; }
    const std::string& resourcePath() const { return path_; }
    // The file URL of the resources folder.
    Ref<URL> resourceURL() const;
    std::string executablePath() const;

    // Info.plist, read once; an empty dictionary when missing or unreadable.
    const Value& infoDictionary() const;
    Value objectForInfoDictionaryKey(const std::string& key) const;
    std::string bundleIdentifier() const;
    // CFBundleShortVersionString ("1.0") and CFBundleVersion ("1").
    std::string shortVersion() const;
    std::string buildVersion() const;

    // The file name.type in inDirectory (relative to the resources), looked for
    // first in the folder itself, then in en.lproj and Base.lproj. type may be
    // empty when name carries its extension. Empty when there is none.
    std::string pathForResource(const std::string& name, const std::string& type,
                                const std::string& inDirectory = "") const;
    // Sorted paths of the files ending ".type" in inDirectory (all files for an empty type).
    std::vector<std::string> pathsForResourcesOfType(const std::string& type,
                                                     const std::string& inDirectory = "") const;
    // The file URL of pathForResource; null when there is none.
    Ref<URL> URLForResource(const std::string& name, const std::string& extension,
                               const std::string& subdirectory = "") const;

private:
    std::string path_;
    mutable bool infoLoaded_ = false;
    mutable Value info_;
};

} // namespace ns

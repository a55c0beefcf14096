#include "bookmarks/DamagedStoreFile.h"

#include "foundation/FileManager.h"
#include "foundation/Log.h"

std::string setAsideDamagedStoreFile(const std::string& path, const std::string& what, const std::string& reason) {
    auto& fm = ns::FileManager::defaultManager();
    std::string kept = path + ".damaged";
    for (int i = 1; fm.fileExistsAtPath(kept) && i < 1000; ++i) kept = path + ".damaged-" + std::to_string(i);
    ns::Error error;
    if (!fm.moveItemAtPath(path, kept, &error)) {
        ns::log("{}: {} cannot be read ({}) and could not be kept aside ({}); starting empty", what, path, reason,
                error.localizedDescription());
        return {};
    }
    ns::log("{}: {} cannot be read ({}); kept as {}, starting empty", what, path, reason, kept);
    return kept;
}

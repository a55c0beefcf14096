#include "medialibrary/ZeltoAudioPlaylist.h"

#include <mutex>

#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"

void ZeltoAudioPlaylist::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { ns::Coding::registerClass<ZeltoAudioPlaylist>(kClassName); });
}

void ZeltoAudioPlaylist::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeObject(title_, "title");
    ns::Value::Array files;
    for (auto& f : files_) files.push_back(ns::Value(f));
    coder.encodeObject(ns::Value(std::move(files)), "files");
}

std::string ZeltoAudioPlaylist::resolvePath(const std::string& recorded, const std::string& base) {
    if (recorded.empty() || base.empty()) return {};
    if (recorded.front() != '/') return ns::strings::appendingPathComponent(base, recorded);
    std::string under = base + "/";
    if (recorded.compare(0, under.size(), under) == 0) return recorded;
    // Recorded under an earlier container folder of the same length: keep what
    // follows that folder.
    if (recorded.size() <= under.size()) return {};
    return ns::strings::appendingPathComponent(base, recorded.substr(under.size()));
}

void ZeltoAudioPlaylist::initWithCoder(ns::KeyedUnarchiver& coder) {
    title_ = coder.decodeString("title");
    files_.clear();
    ns::Value files = coder.decodeObject("files");
    if (!files.isArray()) return;
    std::string base = ZeltoMediaUtils::appFolder();
    auto& fm = ns::FileManager::defaultManager();
    for (auto& f : files.asArray()) {
        if (!f.isString()) continue;
        std::string path = resolvePath(f.asString(), base);
        if (!path.empty() && fm.fileExistsAtPath(path)) files_.push_back(std::move(path));
    }
}

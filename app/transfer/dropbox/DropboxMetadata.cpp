#include "transfer/dropbox/DropboxMetadata.h"

#include <cstdio>
#include <ctime>

namespace {

// "2015-05-12T15:50:38Z"
std::optional<ns::Date> parseServerDate(const std::string& text) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return ns::Date::fromUnix(static_cast<double>(timegm(&tm)));
}

} // namespace

ns::Ref<DropboxMetadata> DropboxMetadata::fromJSON(const ns::Value& entry) {
    if (!entry.isDict() || !entry[".tag"].isString()) return nullptr;
    const std::string& tag = entry[".tag"].asString();
    if (tag != "file" && tag != "folder" && tag != "deleted") return nullptr;
    std::string path = entry["path_display"].isString() ? entry["path_display"].asString()
                       : entry["path_lower"].isString() ? entry["path_lower"].asString()
                                                        : std::string();
    if (path.empty()) return nullptr;
    auto m = ns::make<DropboxMetadata>(path, tag == "folder");
    m->isDeleted_ = tag == "deleted";
    if (entry["size"].isNumber()) m->totalBytes_ = entry["size"].asInt();
    if (entry["rev"].isString()) m->rev_ = entry["rev"].asString();
    if (entry["server_modified"].isString()) m->lastModified_ = parseServerDate(entry["server_modified"].asString());
    return m;
}

ns::Ref<DropboxMetadata> DropboxMetadata::copyWithPath(const std::string& path) const {
    auto m = ns::make<DropboxMetadata>(path, isDirectory_);
    m->isDeleted_ = isDeleted_;
    m->totalBytes_ = totalBytes_;
    m->rev_ = rev_;
    m->lastModified_ = lastModified_;
    m->contents_ = contents_;
    return m;
}

std::string DropboxMetadata::filename() const {
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string DropboxMetadata::description() const {
    return "<DropboxMetadata " + path_ + (isDirectory_ ? " folder" : " file") + (isDeleted_ ? " deleted" : "") + ">";
}

#pragma once
// One remote entry of the Dropbox service: a file, a folder (with its contents
// when it was listed) or a deleted entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

class DropboxMetadata : public ns::Object {
public:
    DropboxMetadata() = default;
    // An entry built here, not by the service: {"path": path, "is_dir": isDirectory}.
    DropboxMetadata(std::string path, bool isDirectory) : path_(std::move(path)), isDirectory_(isDirectory) {}

    // From the service's JSON entry (".tag" "file", "folder" or "deleted"); null
    // when it is not one.
    static ns::Ref<DropboxMetadata> fromJSON(const ns::Value& entry);
    // The same entry under another path (folder contents rebuilt under their folder's path).
    ns::Ref<DropboxMetadata> copyWithPath(const std::string& path) const;

    // As shown by the service ("/Files/Movies/a.mp4").
    const std::string& path() const { return path_; }
    void setPath(std::string p) { path_ = std::move(p); }
    // The last path component.
    std::string filename() const;
    bool isDirectory() const { return isDirectory_; }
    bool isDeleted() const { return isDeleted_; }
    void setIsDeleted(bool on) { isDeleted_ = on; }
    std::int64_t totalBytes() const { return totalBytes_; }
    void setTotalBytes(std::int64_t n) { totalBytes_ = n; }
    // The revision string; empty for folders and entries built here.
    const std::string& rev() const { return rev_; }
    void setRev(std::string r) { rev_ = std::move(r); }
    const std::optional<ns::Date>& lastModifiedDate() const { return lastModified_; }
    void setLastModifiedDate(std::optional<ns::Date> d) { lastModified_ = d; }
    const std::vector<ns::Ref<DropboxMetadata>>& contents() const { return contents_; }
    void setContents(std::vector<ns::Ref<DropboxMetadata>> c) { contents_ = std::move(c); }

    std::string description() const override;

private:
    std::string path_;
    bool isDirectory_ = false;
    bool isDeleted_ = false;
    std::int64_t totalBytes_ = 0;
    std::string rev_;
    std::optional<ns::Date> lastModified_;
    std::vector<ns::Ref<DropboxMetadata>> contents_;
};

// The account's name and quota.
struct DropboxAccountInfo {
    std::string displayName;
    std::int64_t quotaTotal = 0;
    std::int64_t quotaNormal = 0;
    std::int64_t quotaShared = 0;
};

#pragma once
// What a Dropbox job tells the screen that started it. Every message is
// optional; a delegate that went away is told nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "transfer/dropbox/DropboxMetadata.h"

using DropboxEntries = std::vector<ns::Ref<DropboxMetadata>>;

class DropboxProgressDelegate {
public:
    virtual ~DropboxProgressDelegate() = default;

    // A folder job ended: the entry, or null on failure.
    virtual void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>&) {}
    virtual void dropboxFileTransferBegun(const std::string&) {}
    virtual void dropboxFileTransferProgress(float) {}
    // A file was transferred or skipped.
    virtual void dropboxFileTransferComplete(const std::string&) {}
    // An upload or download job ended; no error on success.
    virtual void dropboxTransferCompleteWithError(const ns::Error*) {}
    // A delete job ended: the path on success, the error otherwise.
    virtual void dropboxFile(const std::optional<std::string>&, const ns::Error*) {}
    virtual void dropboxCreateLocalFolder(const std::string&) {}
    virtual void dropboxUploadFolderBegun(const std::string&) {}
    virtual void dropboxUploadFolderComplete(const std::string&) {}
    virtual void dropboxRequestListBegun() {}
    // The files found, or none on failure.
    virtual void dropboxRequestListComplete(const std::optional<DropboxEntries>&) {}
    virtual void dropboxRequestSpaceRequiredBegun() {}
    // Free and required bytes; both -1 on failure.
    virtual void dropboxRequestSpaceRequiredComplete(std::int64_t, std::int64_t) {}
    // The account's access was refused (401 or 403).
    virtual void dropboxNeedReauthenticate() {}
};

#pragma once
// The library's mirror of the directory tree under Documents: the root row
// stands for Documents itself, every other row for one directory below it, and
// holds the items of the files directly inside. Renaming, moving and removing a
// folder through this class changes the directory and the rows together.
//
// A folder's identity is its exact name after NFC normalization.
#include <cstdint>
#include <string>
#include <vector>

#include "coredata/ManagedObject.h"
#include "foundation/Error.h"

class ZeltoMediaItem;

// Posted at once (object: the folder) around a removal.
inline constexpr const char* ZeltoMediaFolderWillRemoveNotification = "ZeltoMediaFolderWillRemoveNotification";
inline constexpr const char* ZeltoMediaFolderDidRemoveNotification = "ZeltoMediaFolderDidRemoveNotification";

class ZeltoMediaFolder : public cd::ManagedObject {
public:
    static void registerClass();

    // The root row, found or made on first use and kept.
    static ns::Ref<ZeltoMediaFolder> rootFolder();
    static ns::Ref<ZeltoMediaFolder> folderForPath(const std::string& path) { return folderForPath(path, false); }
    // The row of a directory under Documents; with force, missing rows and
    // directories are made. Null for a path outside Documents or a failure.
    static ns::Ref<ZeltoMediaFolder> folderForPath(const std::string& path, bool forceCreation);
    // Makes the directory when missing, then its rows.
    static ns::Ref<ZeltoMediaFolder> create(const std::string& path);
    static std::vector<ns::Ref<ZeltoMediaFolder>> allFolders();
    // The system folder that holds the segments of the HLS playlist at path
    // (the path without extension); null when there is none.
    static ns::Ref<ZeltoMediaFolder> segmentFolderForM3U8Path(const std::string& playlistPath);

    // 27 question marks for a deleted row.
    std::string name() const;
    // Renames the row and, outside a change bracket, its directory. A name held
    // by a sibling, an empty name or one that is no single path component does
    // nothing and answers NO; so does a failed disk move, which leaves the library as it was.
    bool setName(const std::string& name, ns::Error* error = nullptr);
    std::int64_t size() const { return integerForKey("size_"); }
    void setSize(std::int64_t v) { setValueForKey("size_", v); }
    ns::Ref<ZeltoMediaFolder> parent() const { return objectForKey<ZeltoMediaFolder>("parent_"); }
    void setParent(const ns::Ref<ZeltoMediaFolder>& p) { setObjectForKey("parent_", p); }
    std::vector<ns::Ref<ZeltoMediaFolder>> children() const { return objectsForKey<ZeltoMediaFolder>("children_"); }
    std::vector<ns::Ref<ZeltoMediaItem>> items() const;
    bool isRoot() const;
    // The absolute path of the directory; 18 question marks for a deleted row.
    std::string fullPath() const;

    void beginUpdate() { ++updateCounter_; }
    void endUpdate();

    // Children that are not system folders, by name, case-insensitively.
    std::vector<ns::Ref<ZeltoMediaFolder>> folders() const;
    std::vector<ns::Ref<ZeltoMediaFolder>> systemFolders() const;
    // Items not marked system, by file name, case-insensitively.
    std::vector<ns::Ref<ZeltoMediaItem>> mediaItems() const;
    ns::Ref<ZeltoMediaFolder> folderWithName(const std::string& name) const;
    // Errors have the domain "ZeltoMediaFolder" and code 1.
    ns::Ref<ZeltoMediaFolder> createWithName(const std::string& name, ns::Error* error = nullptr);
    // The directory with everything in it, its items and the rows of the subtree.
    bool remove();
    // Under another folder, directory included. Refused for a target that already
    // holds the name, for the folder itself or its subtree, and when the disk move
    // fails (the library then stays as it was).
    bool moveTo(const ns::Ref<ZeltoMediaFolder>& target, ns::Error* error = nullptr);
    bool isFolderContainsItemCurrentlyPlayed() const;
    bool isSystem() const;
    // The folder, its own items and its direct child folders; never the root.
    void setIsSystem(bool flag);

    // Library only, files untouched: rows of the subtree with their items / without them.
    void _internalRemoveWithItemsButNotFiles();
    void _internalRemoveBecauseVirtual();

private:
    bool isGone() const { return isDeleted() || !managedObjectContext(); }
    std::string rawName() const { return stringForKey("name_"); }
    void save();

    bool isRoot_ = false;
    bool isBeingDeleted_ = false;
    std::int32_t updateCounter_ = 0;
};

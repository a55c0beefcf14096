#pragma once
// The root of a user's bookmark tree, loaded from Library/"Private
// Documents/Browser"/<user>/bookmarks.plist when it is made. Its content: the
// favorites folder (system 7 and later), the history folder, the stored items,
// and for "Admin" the help bookmark last. Each holder has its own root; a save
// writes the whole tree. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "bookmarks/Folder.h"

class FavoritesFolder;
namespace ui {
class Image;
}

// Set before the default bookmarks are added, so they are added once.
inline constexpr const char* DEFAULTBOOKMARKADDED = "DEFAULTBOOKMARKADDED";

class Bookmarks : public Folder {
public:
    // initWithID:: names the root, sets the user and loads.
    explicit Bookmarks(std::optional<std::string> userID);

    const std::string& ID() const { return ID_; }

    // The user's archive file; "" for an empty user name, which has none.
    std::string archivePath() const;
    static std::string archivePathForUser(const std::string& userID);
    // Library/"Private Documents/Browser".
    static std::string browserFolder();

    void load();
    // Writes the tree without its history folder and help bookmark; false when the
    // archive could not be written (the tree stays as it was).
    bool save();

    // Right behind the fixed folders, ahead of the user's older items.
    void addObject(ns::Ref<ns::Object> item) override;
    // Item 0 when it is a favorites folder; nil otherwise.
    ns::Ref<FavoritesFolder> favoritesFolder() const;
    // The marked folder, or the root itself when none is marked.
    ns::Ref<Folder> lastRootFolderForAddBookmark() override;

    // --- steps of loading ---
    void addHistoryFolder();
    void addFavoritesFolder();
    void addFAQFaviconOnce();
    void addFAQBookmark();
    // The application icon, rounded, at the screen's scale.
    static ns::Ref<ui::Image> FAQFavicon();
    static ns::Ref<ui::Image> roundedImage(const ns::Ref<ui::Image>& image);

    void addDefaultBookmark();
    // Once per installation (DEFAULTBOOKMARKADDED), then saves.
    void addDefaultBookmarkOnce();

    // Deletes every file of the icon folder that none of the three archives (the
    // legacy single-user one, "Admin" and "Guest") refers to. Run once at process
    // start, before anything else reads the trees (the shell's launch runs it
    // before the start-up sequence).
    static void deleteUnusedFavicon();
    // The icon file names of the three archives, once per bookmark that names one.
    static std::vector<std::string> storedFaviconNames();
    // Adds the icon file names of every bookmark below folder (or in the array).
    static void addAllFaviconPathFrom(const ns::Ref<ns::Object>& item, std::vector<std::string>& names);

    // Items of an archive file: nullopt when it is missing or cannot be decoded as
    // an array of tree objects.
    static std::optional<Items> readArchive(const std::string& path);

private:
    std::string ID_;
};

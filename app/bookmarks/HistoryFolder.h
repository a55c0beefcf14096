#pragma once
// The browsing history shown as a folder of day folders, newest first, built
// once from the user's history store when the folder is made; never stored.
#include <optional>
#include <string>

#include "bookmarks/Folder.h"

class HistoryFolder : public Folder {
public:
    // initWithID:; nil (and "") reads the history of the empty user name.
    explicit HistoryFolder(std::optional<std::string> userID = std::nullopt);
    static ns::Ref<HistoryFolder> folderWithID(std::optional<std::string> userID);

    const std::string& ID() const { return ID_; }
    // Always the localized "History".
    std::string name() const override;
    bool isEditable() const override { return false; }

    // A "Today" folder (when today has entries) and one folder per other day, named
    // by the date without year ("MMMMdcccc" for the current locale).
    void reloadContent();

private:
    std::string ID_;
};

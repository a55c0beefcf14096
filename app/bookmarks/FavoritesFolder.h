#pragma once
// The folder whose bookmarks feed the page view's speed dial; first in the root
// on system 7 and later. Archived as "FavoritesFolder".
#include "bookmarks/Folder.h"

class FavoritesFolder : public Folder {
public:
    FavoritesFolder() = default;
    // Always the localized "Favorites".
    std::string name() const override;
    bool isEditable() const override { return false; }
};

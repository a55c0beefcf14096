#include "bookmarks/FavoritesFolder.h"

#include "foundation/Localized.h"

std::string FavoritesFolder::name() const { return ns::localized("Favorites", "BPBrowser"); }

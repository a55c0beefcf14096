#pragma once
// A folder's tile: a tap opens the list of its contents.
#include "bookmarks/FavoritesItemView.h"
#include "bookmarks/Folder.h"

class FavoritesFolderViewDelegate : public virtual FavoritesItemViewDelegate {
public:
    virtual void didSelectFolder(const ns::Ref<Folder>& folder) = 0;
    virtual void didSelectSubFolder(const ns::Ref<Folder>& folder) = 0;
    virtual void favoritesScrollWillBeginDragging() = 0;
};

class FavoritesFolderView : public FavoritesItemView {
public:
    FavoritesFolderView() { setDefaultFavicon(); }
    const ns::Ref<Folder>& folder() const { return folder_; }
    void setFolder(const ns::Ref<Folder>& f);
    void setDefaultFavicon() override;
    void tapAction() override;

private:
    ns::Ref<Folder> folder_;
};

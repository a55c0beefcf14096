#pragma once
// A bookmark's tile: a tap opens its address.
#include "bookmarks/FavoritesItemView.h"

class FavoritesBookmarkViewDelegate : public virtual FavoritesItemViewDelegate {
public:
    virtual void didSelectFavoritesWithUrl(const std::string& url) = 0;
};

class FavoritesBookmarkView : public FavoritesItemView {
public:
    FavoritesBookmarkView() { setDefaultFavicon(); }
    const std::string& url() const { return url_; }
    void setUrl(std::string u) { url_ = std::move(u); }
    void setDefaultFavicon() override;
    void tapAction() override;

private:
    std::string url_;
};

#pragma once
// Receives the address the user chose in the bookmark screens (the browser
// screen, through the bookmarks navigator that forwards it).
#include <string>

class BookmarksDelegate {
public:
    virtual ~BookmarksDelegate() = default;
    virtual void didSelectBookmarkWithUrl(const std::string&) {}
};

#pragma once
// The help bookmark at the end of the administrator's root; never stored.
#include "bookmarks/Bookmark.h"

class FAQBookmark : public Bookmark {
public:
    FAQBookmark() = default;
    // Named "Application HELP/FAQ", pointing at the help start page.
    static ns::Ref<FAQBookmark> bookmark();
    // The start page that "S_T_P_T_P" chooses now, on the maker's web server.
    static std::string helpStartPageURL();
};

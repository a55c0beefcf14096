#include "bookmarks/FAQBookmark.h"

#include "core/settings/MDSettings.h"
#include "foundation/Localized.h"

ns::Ref<FAQBookmark> FAQBookmark::bookmark() {
    auto b = ns::make<FAQBookmark>();
    b->setName(ns::localized("Application HELP/FAQ", "BPBrowser"));
    b->setUrl(helpStartPageURL());
    return b;
}

std::string FAQBookmark::helpStartPageURL() { return MDSettings::defaultHomePage(); }

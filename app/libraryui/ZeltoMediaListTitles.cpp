/*
 * Each function tries one kind of object or character range after another and falls through to an
 * empty string or "#" when none fits; a null object takes that same path, because dynamic_cast of
 * a null pointer gives null.
 */
#include "libraryui/ZeltoMediaListTitles.h"

#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaGroupingObject.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

namespace ZeltoMediaListTitles {

std::string normalizedTitle(const ns::Ref<ns::Object>& object) {
    if (auto item = dynamic_cast<ZeltoMediaItem*>(object.get())) return item->normalizedTitle();
    if (auto group = dynamic_cast<ZeltoMediaGroupingObject*>(object.get())) return group->normalizedTitle();
    if (auto playlist = dynamic_cast<ZeltoMediaPlaylist*>(object.get())) return playlist->normalizedTitle();
    return {};
}

// The first byte alone decides, and lower case is raised before the range test: "abba" gives "A",
// while "99 songs" and a title starting with a space give "#".
std::string sectionKey(const std::string& title) {
    if (title.empty()) return "#";
    char c = title[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string(1, c);
    return "#";
}

std::string footerNoun(const ns::Ref<ns::Object>& object) {
    if (auto item = dynamic_cast<ZeltoMediaItem*>(object.get())) return item->isVideo() ? "Videos" : "Songs";
    if (dynamic_cast<ZeltoMediaAlbum*>(object.get())) return "Albums";
    if (dynamic_cast<ZeltoMediaArtist*>(object.get())) return "Artists";
    return {};
}

} // namespace ZeltoMediaListTitles

#pragma once
// What the lists read of any library object: its shown title, its letter
// section and the noun of the count footer.
#include <string>

#include "foundation/Object.h"

namespace ZeltoMediaListTitles {
// normalizedTitle of an item, album, album artist, performer or playlist; empty for others.
std::string normalizedTitle(const ns::Ref<ns::Object>& object);
// "A".."Z" for a title starting with that letter (either case), "#" for anything else.
std::string sectionKey(const std::string& title);
// "Videos", "Songs", "Albums", "Artists", or empty.
std::string footerNoun(const ns::Ref<ns::Object>& object);
} // namespace ZeltoMediaListTitles

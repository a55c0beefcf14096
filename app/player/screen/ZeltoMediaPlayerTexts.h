#pragma once
// The player screens' texts: the "ZeltoMedia" table, and its numeric formats
// ("%d of %d", "%d:%02d") filled in.
#include <cstdio>
#include <string>

#include "foundation/Localized.h"
#include "uikit/Image.h"

inline std::string ZeltoMediaLocalized(const std::string& key) { return ns::localized(key, "ZeltoMedia"); }

// A localized format of whole numbers; the formats come from our own strings table.
template <class... Ints> std::string ZeltoMediaFormat(const std::string& format, Ints... values) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format.c_str(), static_cast<int>(values)...);
    return buf;
}

inline ns::Ref<ui::Image> ZeltoMediaPlayerImage(const std::string& name) {
    return ui::Image::imageNamed("zeltomedia/player/" + name);
}

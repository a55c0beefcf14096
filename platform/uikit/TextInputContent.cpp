#include "uikit/TextInputContent.h"

#include <algorithm>

#include "foundation/Strings.h"
#include "uikit/Color.h"

namespace ui {

namespace {
// The byte length of the last UTF-8 character of s.
std::size_t lastCharBytes(const std::string& s) {
    if (s.empty()) return 0;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return s.size() - i;
}
} // namespace

TextInputContent::TextInputContent(Float fontSize)
    : font_(Font::systemFontOfSize(fontSize)), textColor_(Color::blackColor()) {}

ns::Range TextInputContent::clampedRange(ns::Range range) const {
    std::size_t len = ns::strings::length(text_);
    range.location = std::min(range.location, len);
    range.length = std::min(range.length, len - range.location);
    return range;
}

std::size_t TextInputContent::unitsBefore(std::size_t location) const {
    std::string before = ns::strings::substringToIndex(text_, location);
    return ns::strings::length(before.substr(before.size() - lastCharBytes(before)));
}

std::size_t TextInputContent::characterBytes(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

} // namespace ui

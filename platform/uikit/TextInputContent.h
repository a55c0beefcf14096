#pragma once
// What the text inputs (one-line fields and text views) keep alike: the text and
// its look, the keyboard settings, and the character steps of typing. Ranges and
// positions count UTF-16 units; the text is held as UTF-8.
#include <cstddef>
#include <string>

#include "foundation/Range.h"
#include "uikit/Font.h"
#include "uikit/TextInputTraits.h"

namespace ui {

class Color;

class TextInputContent {
public:
    const std::string& text() const { return text_; }
    const ns::Ref<Font>& font() const { return font_; }
    const ns::Ref<Color>& textColor() const { return textColor_; }
    void setTextColor(const ns::Ref<Color>& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool hasText() const { return !text_.empty(); }

    // Keyboard settings.
    TextInputTraits& traits() { return traits_; }
    const TextInputTraits& traits() const { return traits_; }
    void setKeyboardType(KeyboardType k) { traits_.keyboardType = k; }
    void setReturnKeyType(ReturnKeyType r) { traits_.returnKeyType = r; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { traits_.autocapitalizationType = t; }
    void setAutocorrectionType(TextAutocorrectionType t) { traits_.autocorrectionType = t; }

protected:
    // Black system text of the given size.
    explicit TextInputContent(Float fontSize);
    ~TextInputContent() = default;

    // range cut down to the text.
    ns::Range clampedRange(ns::Range range) const;
    // The UTF-16 units of the character that ends at location.
    std::size_t unitsBefore(std::size_t location) const;
    // Calls f with each UTF-8 character of s in turn, as single key presses.
    template <class F> static void forEachCharacter(const std::string& s, F&& f) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t n = characterBytes(static_cast<unsigned char>(s[i]));
            std::string ch = s.substr(i, n);
            i += n;
            f(ch);
        }
    }

    std::string text_;
    ns::Ref<Font> font_;
    ns::Ref<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::Left;
    TextInputTraits traits_;

private:
    // The byte length of the UTF-8 character that starts with lead.
    static std::size_t characterBytes(unsigned char lead);
};

} // namespace ui

#include "uikit/TextView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Keyboard.h"
#include "uikit/SystemLook.h"
#include "uikit/TextLayout.h"

namespace ui {

namespace {
constexpr Float kInset = 8;
} // namespace

TextView::TextView(const Rect& frame) : ScrollView(frame), TextInputContent(12) {
    setBackgroundColor(Color::whiteColor());
}

void TextView::setDelegate(const ns::Weak<TextViewDelegate>& d) {
    delegate_ = d;
    ScrollView::setDelegate(d);
}

void TextView::setText(std::string t) {
    text_ = std::move(t);
    selected_ = ns::Range(ns::strings::length(text_), 0);
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const ns::Ref<Font>& f) {
    font_ = f ? f : Font::systemFontOfSize(12);
    updateContentSize();
}

void TextView::setSelectedRange(ns::Range r) {
    r = clampedRange(r);
    if (r == selected_) return;
    selected_ = r;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidChangeSelection(*this);
}

void TextView::updateContentSize() {
    Rect b = bounds();
    Size s = text_.empty() ? Size{0, 0}
                           : sizeWithFont(text_, font_, Size{std::max<Float>(0, b.size.width - 2 * kInset), 1e7},
                                          LineBreakMode::WordWrap);
    setContentSize({b.size.width, std::max(b.size.height, s.height + 2 * kInset)});
}

bool TextView::canBecomeFirstResponder() const { return editable_ && windowPtr() != nullptr; }

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    ns::Ref<TextView> keep = std::static_pointer_cast<TextView>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter().post(TextViewTextDidBeginEditingNotification, ns::Value(keep));
    Keyboard::inputBecameActive();
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    ns::Ref<TextView> keep = std::static_pointer_cast<TextView>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
    Responder::resignFirstResponder();
    editing_ = false;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter().post(TextViewTextDidEndEditingNotification, ns::Value(keep));
    Keyboard::inputResigned();
    return true;
}

void TextView::touchesEnded(const TouchSet& touches, Event* event) {
    ScrollView::touchesEnded(touches, event);
    if (editable_) becomeFirstResponder();
}

bool TextView::replaceCharactersInRange(ns::Range range, const std::string& replacement) {
    range = clampedRange(range);
    ns::Ref<TextView> keep = std::static_pointer_cast<TextView>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return false;
    text_ = ns::strings::replacingCharactersInRange(text_, range, replacement);
    selected_ = ns::Range(range.location + ns::strings::length(replacement), 0);
    updateContentSize();
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
    ns::NotificationCenter::defaultCenter().post(TextViewTextDidChangeNotification, ns::Value(keep));
    return true;
}

void TextView::insertText(const std::string& text) {
    forEachCharacter(text, [this](const std::string& ch) { replaceCharactersInRange(selected_, ch); });
}

void TextView::deleteBackward() {
    if (selected_.length > 0) {
        replaceCharactersInRange(selected_, "");
        return;
    }
    if (selected_.location == 0) return;
    std::size_t units = unitsBefore(selected_.location);
    replaceCharactersInRange(ns::Range(selected_.location - units, units), "");
}

void TextView::scrollRangeToVisible(ns::Range range) {
    // The line of the range's start, found by measuring the text before it.
    std::string before = ns::strings::substringToIndex(text_, range.location);
    Rect b = bounds();
    Size s = before.empty() ? Size{0, 0}
                            : sizeWithFont(before, font_, Size{std::max<Float>(0, b.size.width - 2 * kInset), 1e7},
                                           LineBreakMode::WordWrap);
    Float lh = std::ceil(font_->lineHeight());
    scrollRectToVisible(Rect(0, std::max<Float>(0, s.height - lh) + kInset, b.size.width, lh), false);
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateContentSize();
}

void TextView::drawRect(const Rect&) {
    Size cs = contentSize();
    if (!text_.empty()) {
        textColor_->setFill();
        drawInRect(text_, Rect(kInset, kInset, std::max<Float>(0, cs.width - 2 * kInset), cs.height), font_,
                   LineBreakMode::WordWrap, alignment_);
    }
    if (editing_ && selected_.length == 0) {
        if (auto ctx = currentContext()) {
            ctx->setFillColor(SystemLook::tintOf(*this));
            ctx->fillRect(caretRect());
        }
    }
}

Rect TextView::caretRect() const {
    Float width = std::max<Float>(0, contentSize().width - 2 * kInset);
    Float lineH = std::ceil(font_->lineHeight());
    std::size_t caret = ns::strings::utf8Offset(text_, selected_.location);
    // Find the wrapped line holding the caret: each line's text stands in the text
    // in order, the breaks between them being spaces or newlines.
    TextLayout layout(text_, font_, Size{width, 0}, LineBreakMode::WordWrap);
    int row = 0;
    Float x = 0, lineWidth = 0;
    std::size_t pos = 0;
    const auto& lines = layout.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The newline that started this line belongs to none.
        if (i > 0 && pos < text_.size() && text_[pos] == '\n') ++pos;
        std::size_t start = text_.find(lines[i].text, pos);
        if (start == std::string::npos || start > caret) break;
        row = int(i);
        lineWidth = lines[i].width;
        std::size_t end = start + lines[i].text.size();
        x = sizeWithFont(text_.substr(start, std::min(caret, end) - start), font_).width;
        pos = end;
    }
    if (!text_.empty() && caret > pos && text_.find('\n', pos) < caret) {
        // After a final newline: the start of an empty line.
        ++row;
        x = lineWidth = 0;
    }
    Float left = kInset;
    if (alignment_ == TextAlignment::Center) left += (width - lineWidth) / 2;
    else if (alignment_ == TextAlignment::Right) left += width - lineWidth;
    return Rect(std::floor(std::min(left + x, kInset + std::max<Float>(0, width - 2))), kInset + Float(row) * lineH, 2,
                lineH);
}

Size TextView::sizeThatFits(Size size) const {
    Float w = size.width > 0 ? size.width : bounds().size.width;
    Size s = text_.empty() ? Size{0, std::ceil(font_->lineHeight())}
                           : sizeWithFont(text_, font_, Size{std::max<Float>(0, w - 2 * kInset), 1e7},
                                          LineBreakMode::WordWrap);
    return {w, s.height + 2 * kInset};
}

} // namespace ui

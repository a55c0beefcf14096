#include "uikit/TextField.h"

#include <algorithm>
#include <cmath>

#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Keyboard.h"
#include "uikit/SystemLook.h"

namespace ui {

TextField::TextField(const Rect& frame) : Control(frame), TextInputContent(17) {
    setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
}

TextField::~TextField() = default;

void TextField::setText(std::string t) {
    text_ = std::move(t);
    cursor_ = ns::strings::length(text_);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setFont(const ns::Ref<Font>& f) {
    font_ = f ? f : Font::systemFontOfSize(17);
    setNeedsDisplay();
}

void TextField::setSelectedLocation(std::size_t l) {
    cursor_ = std::min(l, ns::strings::length(text_));
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
    clearMode_ = m;
    setNeedsLayout();
    layoutSubviews();
}

void TextField::setLeftView(const ns::Ref<View>& v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void TextField::setRightView(const ns::Ref<View>& v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

bool TextField::showing(TextFieldViewMode m) const {
    switch (m) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
    }
    return false;
}

// --- focus ---

bool TextField::canBecomeFirstResponder() const { return isEnabled() && windowPtr() != nullptr; }
bool TextField::canResignFirstResponder() const { return true; }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    ns::Ref<TextField> keep = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    if (clearsOnBegin_) text_.clear();
    cursor_ = ns::strings::length(text_);
    setNeedsLayout();
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
    ns::NotificationCenter::defaultCenter().post(TextFieldTextDidBeginEditingNotification, ns::Value(keep));
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    Keyboard::inputBecameActive();
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    ns::Ref<TextField> keep = std::static_pointer_cast<TextField>(shared_from_this());
    if (!ending_) {
        if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
    }
    Responder::resignFirstResponder();
    editing_ = false;
    setNeedsLayout();
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    ns::NotificationCenter::defaultCenter().post(TextFieldTextDidEndEditingNotification, ns::Value(keep));
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    Keyboard::inputResigned();
    return true;
}

void TextField::touchesEnded(const TouchSet& touches, Event* event) {
    Control::touchesEnded(touches, event);
    if (!isEnabled() || touches.empty()) return;
    if (bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

// --- typing ---

void TextField::postChange() {
    setNeedsLayout();
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    ns::NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification,
                                                 ns::Value(std::static_pointer_cast<TextField>(shared_from_this())));
}

bool TextField::replaceCharactersInRange(ns::Range range, const std::string& replacement) {
    range = clampedRange(range);
    ns::Ref<TextField> keep = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return false;
    text_ = ns::strings::replacingCharactersInRange(text_, range, replacement);
    cursor_ = std::min(range.location + ns::strings::length(replacement), ns::strings::length(text_));
    postChange();
    return true;
}

void TextField::insertText(const std::string& text) {
    forEachCharacter(text, [this](const std::string& ch) {
        if (ch == "\n") pressReturn();
        else replaceCharactersInRange(ns::Range(cursor_, 0), ch);
    });
}

void TextField::deleteBackward() {
    if (cursor_ == 0) return;
    std::size_t units = unitsBefore(cursor_);
    replaceCharactersInRange(ns::Range(cursor_ - units, units), "");
}

void TextField::pressReturn() {
    ns::Ref<TextField> keep = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->textFieldShouldReturn(*this)) return;
    if (allControlEvents() & ControlEventEditingDidEndOnExit) {
        sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::clear() {
    ns::Ref<TextField> keep = std::static_pointer_cast<TextField>(shared_from_this());
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return;
    text_.clear();
    cursor_ = 0;
    postChange();
}

// --- geometry and drawing ---

Rect TextField::textRectForBounds(const Rect& b) const {
    Float inset = borderStyle_ == TextBorderStyle::None ? 0 : (borderStyle_ == TextBorderStyle::RoundedRect ? 7 : 3);
    Rect r = b.insetBy(inset, 0);
    if (leftView_ && showing(leftMode_)) {
        Rect l = leftViewRectForBounds(b);
        Float cut = l.maxX() - r.minX();
        if (cut > 0) r = Rect(r.minX() + cut, r.minY(), std::max<Float>(0, r.size.width - cut), r.size.height);
    }
    Rect rv = (rightView_ && showing(rightMode_)) ? rightViewRectForBounds(b)
              : (clearButton_ ? clearButtonRectForBounds(b) : Rect());
    if (rv.size.width > 0) r.size.width = std::max<Float>(0, rv.minX() - r.minX());
    return r;
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    return Rect(b.maxX() - 24, std::floor(b.midY() - 9.5), 19, 19);
}

Rect TextField::leftViewRectForBounds(const Rect& b) const {
    if (!leftView_) return Rect();
    Size s = leftView_->frame().size;
    return Rect(b.minX(), std::floor(b.midY() - s.height / 2), s.width, s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
    if (!rightView_) return Rect();
    Size s = rightView_->frame().size;
    return Rect(b.maxX() - s.width, std::floor(b.midY() - s.height / 2), s.width, s.height);
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    bool wantClear = !text_.empty() && showing(clearMode_) && !(rightView_ && showing(rightMode_));
    if (wantClear && !clearButton_) {
        clearButton_ = Button::buttonWithType(ButtonType::Custom);
        clearButton_->setAccessibilityLabel("Clear text");
        ns::Weak<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
        clearButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->clear();
        }, ControlEventTouchUpInside);
        addSubview(clearButton_);
    } else if (!wantClear && clearButton_) {
        clearButton_->removeFromSuperview();
        clearButton_ = nullptr;
    }
    if (clearButton_) clearButton_->setFrame(clearButtonRectForBounds(b));
    if (leftView_) {
        leftView_->setHidden(!showing(leftMode_));
        leftView_->setFrame(leftViewRectForBounds(b));
    }
    if (rightView_) {
        rightView_->setHidden(!showing(rightMode_));
        rightView_->setFrame(rightViewRectForBounds(b));
    }
}

void TextField::drawTextInRect(const Rect& r) {
    std::string shown = text_;
    if (traits_.secureTextEntry) {
        shown.clear();
        for (std::size_t i = 0; i < ns::strings::codePointCount(text_); ++i) shown += "\u2022";
    }
    textColor_->setFill();
    Float h = std::ceil(font_->lineHeight());
    drawInRect(shown, Rect(r.minX(), r.minY() + std::floor((r.size.height - h) / 2), r.size.width, h), font_,
               LineBreakMode::Clip, alignment_);
}

void TextField::drawPlaceholderInRect(const Rect& r) {
    Color::colorWithWhite(0.7, 1)->setFill();
    Float h = std::ceil(font_->lineHeight());
    drawInRect(placeholder_, Rect(r.minX(), r.minY() + std::floor((r.size.height - h) / 2), r.size.width, h), font_,
               LineBreakMode::TruncatingTail, alignment_);
}

void TextField::drawRect(const Rect&) {
    Rect b = bounds();
    if (background_) background_->drawInRect(b);
    if (borderStyle_ != TextBorderStyle::None && !background_) {
        if (auto ctx = currentContext()) {
            bool flat = SystemLook::isFlat();
            Float px = SystemLook::hairline(*ctx);
            Rect in = b.insetBy(0.5, 0.5);
            switch (borderStyle_) {
            case TextBorderStyle::RoundedRect: {
                // A white rounded box: a hairline rim on the flat look, a sunken grey one on the older.
                Float radius = flat ? 5 : 7;
                ctx->setFillColor(Color::whiteColor());
                ctx->beginPath();
                ctx->addRoundedRect(in, radius);
                ctx->fillPath();
                if (!flat) {
                    ctx->saveGState();
                    ctx->beginPath();
                    ctx->addRoundedRect(in, radius);
                    ctx->clip();
                    auto g = Gradient::gradientWithColors({Color::colorWithWhite(0, 0.18), Color::colorWithWhite(0, 0)});
                    ctx->drawLinearGradient(*g, {0, in.minY()}, {0, in.minY() + 4}, 0);
                    ctx->restoreGState();
                }
                ctx->setStrokeColor(Color::colorWithWhite(flat ? 0.8 : 0.5, 1));
                ctx->setLineWidth(flat ? px : 1);
                ctx->beginPath();
                ctx->addRoundedRect(flat ? b.insetBy(px / 2, px / 2) : in, radius);
                ctx->strokePath();
                break;
            }
            case TextBorderStyle::Bezel:
                ctx->setFillColor(Color::whiteColor());
                ctx->fillRect(b);
                if (flat) {
                    ctx->setStrokeColor(Color::colorWithWhite(0.6, 1));
                    ctx->strokeRect(in);
                } else {
                    // Sunken: darker along the top and the left.
                    ctx->setGrayFillColor(0.6, 1);
                    ctx->fillRect(Rect(b.minX(), b.minY(), b.size.width, b.size.height));
                    ctx->setGrayFillColor(0.35, 1);
                    ctx->fillRect(Rect(b.minX(), b.minY(), b.size.width, 2));
                    ctx->setGrayFillColor(1, 1);
                    ctx->fillRect(b.insetBy(1, 1).offsetBy(0, 1).insetBy(0, 0.5));
                }
                break;
            default:
                ctx->setStrokeColor(Color::blackColor());
                ctx->strokeRect(in);
                break;
            }
        }
    }
    Rect r = editing_ ? editingRectForBounds(b) : textRectForBounds(b);
    if (text_.empty()) drawPlaceholderInRect(placeholderRectForBounds(b));
    else drawTextInRect(r);
    if (editing_ && !caretHidden_) drawCaret(r);
}

Rect TextField::caretRect(const Rect& r) const {
    // Where the text drawn in r puts the insertion point (secure text shows a bullet a character).
    auto widthOf = [this](std::size_t units) {
        std::string upTo = text_.substr(0, ns::strings::utf8Offset(text_, units));
        if (traits_.secureTextEntry) {
            std::string bullets;
            for (std::size_t i = 0; i < ns::strings::codePointCount(upTo); ++i) bullets += "\u2022";
            upTo = bullets;
        }
        return sizeWithFont(upTo, font_).width;
    };
    Float whole = widthOf(ns::strings::length(text_)), before = widthOf(cursor_);
    Float start = r.minX();
    if (alignment_ == TextAlignment::Center) start = r.midX() - whole / 2;
    else if (alignment_ == TextAlignment::Right) start = r.maxX() - whole;
    Float x = std::clamp(std::max(start, r.minX()) + before, r.minX(), std::max(r.minX(), r.maxX() - 2));
    Float h = std::ceil(font_->lineHeight());
    return Rect(std::floor(x), r.minY() + std::floor((r.size.height - h) / 2), 2, h);
}

void TextField::drawCaret(const Rect& r) {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->setFillColor(SystemLook::isFlat() ? SystemLook::tintOf(*this) : Color::colorWithRed(0.26, 0.42, 0.95, 1));
    ctx->fillRect(caretRect(r));
}

Size TextField::sizeThatFits(Size) const {
    Size s = sizeWithFont(text_.empty() ? placeholder_ : text_, font_);
    Float pad = borderStyle_ == TextBorderStyle::None ? 0 : 14;
    return {s.width + pad, std::ceil(font_->lineHeight()) + (borderStyle_ == TextBorderStyle::None ? 0 : 14)};
}

std::string TextField::description() const {
    std::string d = Control::description();
    d.insert(d.size() - 1, "; text = '" + (traits_.secureTextEntry ? std::string("***") : text_) + "'");
    return d;
}

} // namespace ui

#include "uikit/SearchBar.h"

#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

#include <algorithm>
#include <cmath>

#include "uikit/NavigationBar.h"

namespace ui {

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    field_ = ns::make<TextField>();
    // The bar draws the field's rounded ground and its magnifying glass; the
    // text starts after the glass.
    field_->setBorderStyle(TextBorderStyle::None);
    auto lensRoom = ns::make<View>(Rect(0, 0, 24, 28));
    lensRoom->setUserInteractionEnabled(false);
    field_->setLeftView(lensRoom);
    field_->setLeftViewMode(TextFieldViewMode::Always);
    field_->setFont(Font::systemFontOfSize(14));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setPlaceholder("");
    addSubview(field_);
    cancel_ = Button::buttonWithType(ButtonType::Custom);
    cancel_->setTitle("Cancel");
    cancel_->titleLabel()->setFont(Font::boldSystemFontOfSize(12));
    cancel_->setHidden(true);
    cancel_->addTarget(nullptr, [this](ns::Object*) {
        if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
    }, ControlEventTouchUpInside);
    addSubview(cancel_);
    field_->addTarget(nullptr, [this](ns::Object*) {
        if (auto d = delegate_.lock()) d->textDidChange(*this, field_->text());
    }, ControlEventEditingChanged);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
}

SearchBar::~SearchBar() = default;

void SearchBar::wire() {
    if (wired_) return;
    wired_ = true;
    field_->setDelegate(std::static_pointer_cast<SearchBar>(shared_from_this()));
}

void SearchBar::didMoveToSuperview() {
    View::didMoveToSuperview();
    wire();
}

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string t) {
    wire();
    field_->setText(std::move(t));
}
const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

void SearchBar::setShowsCancelButton(bool on, bool) {
    showsCancel_ = on;
    cancel_->setHidden(!on);
    setNeedsLayout();
}

void SearchBar::setShowsScopeBar(bool on) {
    showsScope_ = on;
    if (on && !scope_) setScopeButtonTitles(scopeTitles_);
    if (scope_) scope_->setHidden(!on);
    setNeedsLayout();
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> t) {
    scopeTitles_ = std::move(t);
    if (scope_) scope_->removeFromSuperview();
    scope_ = ns::make<SegmentedControl>(scopeTitles_);
    if (!scopeTitles_.empty()) scope_->setSelectedSegmentIndex(0);
    scope_->setHidden(!showsScope_);
    // The older scope bar is the bar's own tinted glass.
    if (!SystemLook::isFlat()) {
        scope_->setSegmentedControlStyle(SegmentedControlStyle::Bar);
        scope_->setTintColor(tint_ ? tint_ : Color::colorWithRed(0.6, 0.66, 0.74, 1));
    }
    scope_->addTarget(nullptr, [this](ns::Object*) {
        if (auto d = delegate_.lock()) d->selectedScopeButtonIndexDidChange(*this, scope_->selectedSegmentIndex());
    }, ControlEventValueChanged);
    addSubview(scope_);
    setNeedsLayout();
}

int SearchBar::selectedScopeButtonIndex() const { return scope_ ? std::max(0, scope_->selectedSegmentIndex()) : 0; }
void SearchBar::setSelectedScopeButtonIndex(int i) {
    if (scope_) scope_->setSelectedSegmentIndex(i);
}

BarStyle SearchBar::barStyle() const { return BarStyle(barStyle_); }
void SearchBar::setBarStyle(BarStyle s) { barStyle_ = int(s); }

bool SearchBar::textFieldShouldBeginEditing(TextField&) {
    auto d = delegate_.lock();
    return !d || d->searchBarShouldBeginEditing(*this);
}
void SearchBar::textFieldDidBeginEditing(TextField&) {
    if (auto d = delegate_.lock()) d->searchBarTextDidBeginEditing(*this);
}
bool SearchBar::textFieldShouldEndEditing(TextField&) {
    auto d = delegate_.lock();
    return !d || d->searchBarShouldEndEditing(*this);
}
void SearchBar::textFieldDidEndEditing(TextField&) {
    if (auto d = delegate_.lock()) d->searchBarTextDidEndEditing(*this);
}
bool SearchBar::shouldChangeCharactersInRange(TextField&, ns::Range r, const std::string& s) {
    auto d = delegate_.lock();
    return !d || d->shouldChangeTextInRange(*this, r, s);
}
bool SearchBar::textFieldShouldReturn(TextField&) {
    if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
    return false;
}

Size SearchBar::sizeThatFits(Size size) const {
    Float h = 44;
    if (!prompt_.empty()) h += 30;
    if (showsScope_ && !scopeTitles_.empty()) h += 44;
    return {size.width > 0 ? size.width : bounds().size.width, h};
}

void SearchBar::layoutSubviews() {
    wire();
    Rect b = bounds();
    Float y = 0;
    if (!prompt_.empty()) {
        if (!promptLabel_) {
            promptLabel_ = ns::make<Label>();
            promptLabel_->setTextAlignment(TextAlignment::Center);
            promptLabel_->setFont(Font::systemFontOfSize(13));
            addSubview(promptLabel_);
        }
        promptLabel_->setText(prompt_);
        promptLabel_->setFrame(Rect(0, 0, b.size.width, 30));
        y = 30;
    } else if (promptLabel_) {
        promptLabel_->removeFromSuperview();
        promptLabel_ = nullptr;
    }
    Float right = b.size.width - contentInset_.right;
    if (showsCancel_) {
        Size s = cancel_->sizeThatFits({});
        Float w = s.width + 20;
        cancel_->setFrame(Rect(right - w, y + 7, w, 30));
        right -= w + 5;
    }
    // A bar shorter than the standard 44 (one set in a toolbar or beside a field) centres the field in itself.
    const Float row = std::max<Float>(28, std::min<Float>(44, b.size.height - y));
    field_->setFrame(Rect(contentInset_.left, y + std::floor((row - 28) / 2), std::max<Float>(0, right - contentInset_.left), 28));
    y += 44;
    if (scope_ && showsScope_) scope_->setFrame(Rect(contentInset_.left, y + 7, b.size.width - contentInset_.left - contentInset_.right, 29));
}

void SearchBar::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    if (SystemLook::isFlat()) {
        // A grey band with hairlines; the field inside is a white rounded box.
        ctx->setFillColor(tint_ ? tint_ : Color::colorWithRed(0.79, 0.79, 0.81, 1));
        ctx->fillRect(b);
        Float px = SystemLook::hairline(*ctx);
        ctx->setGrayFillColor(0.7, 1);
        ctx->fillRect(Rect(b.minX(), b.maxY() - px, b.size.width, px));
    } else {
        SystemLook::drawBarBackground(*ctx, b, tint_ ? tint_ : Color::colorWithRed(0.69, 0.74, 0.8, 1), false, true);
    }
    if (field_ && !field_->isHidden()) {
        Rect f = field_->frame();
        ctx->setGrayFillColor(1, 1);
        ctx->beginPath();
        ctx->addRoundedRect(f, SystemLook::isFlat() ? 5 : f.size.height / 2);
        ctx->fillPath();
        // The magnifying glass at the field's left.
        Float d = 9;
        Rect lens(f.minX() + 8, f.midY() - d / 2 - 1, d, d);
        ctx->setGrayStrokeColor(0.56, 1);
        ctx->setLineWidth(1.5);
        ctx->strokeEllipseInRect(lens);
        ctx->beginPath();
        ctx->moveToPoint(lens.maxX() - 1, lens.maxY() - 1);
        ctx->addLineToPoint(lens.maxX() + 3, lens.maxY() + 3);
        ctx->strokePath();
    }
}

} // namespace ui

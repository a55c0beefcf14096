#include "files/ZQProgressActivityView.h"

#include <algorithm>

#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Layer.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/TapGestureRecognizer.h"

namespace {
constexpr ui::Float kPanelWidth = 240, kPanelHeight = 120, kMargin = 12;
} // namespace

ZQProgressActivityView::ZQProgressActivityView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::colorWithWhite(0, 0.6));
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    activityIndicatorView_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    textLabel_ = ns::make<ui::Label>();
    textLabel_->setTextColor(ui::Color::whiteColor());
    textLabel_->setBackgroundColor(ui::Color::clearColor());
    textLabel_->setFont(ui::Font::boldSystemFontOfSize(15));
    textLabel_->setTextAlignment(ui::TextAlignment::Center);
    textLabel_->setNumberOfLines(2);
    progressView_ = ns::make<ui::ProgressView>(ui::ProgressViewStyle::Default);
    addSubview(activityIndicatorView_);
    addSubview(textLabel_);
    addSubview(progressView_);
    activityIndicatorView_->startAnimating();
}

ns::Ref<ZQProgressActivityView> ZQProgressActivityView::loadFromNib(const ui::Rect& frame) {
    auto view = ns::make<ZQProgressActivityView>(frame);
    view->attachRecognizers();
    return view;
}

void ZQProgressActivityView::attachRecognizers() {
    auto weak = weakSelf<ZQProgressActivityView>();
    auto tap = ns::make<ui::TapGestureRecognizer>(nullptr, [weak](ns::Object*) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->progressActivityViewDidTap(*self);
    });
    auto longPress = ns::make<ui::LongPressGestureRecognizer>();
    // Bound after construction so the block can look at the recognizer's state.
    ns::Weak<ui::LongPressGestureRecognizer> weakPress = longPress;
    longPress->addTarget(nullptr, [weak, weakPress](ns::Object*) {
        auto self = weak.lock();
        auto press = weakPress.lock();
        if (!self || !press || press->state() != ui::GestureRecognizerState::Began) return;
        if (auto d = self->delegate()) d->progressActivityViewDidLongTap(*self);
    });
    tap->requireGestureRecognizerToFail(longPress);
    addGestureRecognizer(tap);
    addGestureRecognizer(longPress);
}

void ZQProgressActivityView::layoutSubviews() {
    auto b = bounds();
    ui::Float w = std::min(kPanelWidth, b.width() - 2 * kMargin);
    ui::Float x = (b.width() - w) / 2, y = (b.height() - kPanelHeight) / 2;
    activityIndicatorView_->setFrame(ui::Rect(b.width() / 2 - 18, y, 37, 37));
    textLabel_->setFrame(ui::Rect(x, y + 45, w, 40));
    progressView_->setFrame(ui::Rect(x, y + 95, w, 9));
}

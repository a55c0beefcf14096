#include "downloads/ui/BPAutoResizeButton.h"

#include "foundation/KeyValueObserving.h"
#include "uikit/Font.h"
#include "uikit/Label.h"

BPAutoResizeButton::~BPAutoResizeButton() {
    if (frameObserver_) ns::KVO::removeObserver(frameObserver_);
}

void BPAutoResizeButton::setOwner(const ns::Ref<ui::Toolbar>& owner) {
    if (frameObserver_) ns::KVO::removeObserver(frameObserver_);
    frameObserver_ = 0;
    owner_ = owner;
    if (!owner) return;
    auto weak = weakSelf<BPAutoResizeButton>();
    frameObserver_ = ns::KVO::addObserver(owner.get(), "frame", weakSelf<ns::Object>(),
                                          [weak](const ns::Value&, const ns::Value&) {
                                              if (auto b = weak.lock()) b->setNeedsLayout();
                                          });
}

ui::Size BPAutoResizeButton::sizeThatFits(ui::Size) const {
    std::string title = currentTitle();
    ui::Float width = 10;
    if (!title.empty()) width += ui::sizeWithFont(title, titleLabel()->font()).width;
    auto o = owner_.lock();
    ui::Float height = (o && o->bounds().height() <= 32) ? 24 : 30;
    return ui::Size{width, height};
}

void BPAutoResizeButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    ui::Size fit = sizeThatFits(bounds().size);
    if (!(bounds().size == fit)) sizeToFit();
}

#include "uikit/TabBar.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"

namespace ui {

TabBarButton::TabBarButton(const ns::Ref<TabBarItem>& item) : Button(Rect(), ButtonType::Custom), item_(item) {
    titleLabel()->setFont(Font::boldSystemFontOfSize(10));
    badge_ = ns::make<Label>();
    badge_->setFont(Font::boldSystemFontOfSize(13));
    badge_->setTextColor(Color::whiteColor());
    badge_->setBackgroundColor(Color::redColor());
    badge_->setTextAlignment(TextAlignment::Center);
    badge_->layer()->setCornerRadius(9);
    addSubview(badge_);
    refreshFromItem();
}

void TabBarButton::refreshFromItem() {
    setTitle(item_->title());
    setImage(item_->image());
    setTag(item_->tag());
    setEnabled(item_->isEnabled());
    setAccessibilityLabel(item_->title());
    const auto& b = item_->badgeValue();
    badge_->setText(b ? *b : "");
    badge_->setHidden(!b);
    setNeedsLayout();
}

void TabBarButton::layoutSubviews() {
    Rect bo = bounds();
    // The image above, the title at the bottom.
    if (auto img = currentImage()) {
        Size s = img->size();
        imageView()->setFrame(Rect(std::floor((bo.size.width - s.width) / 2), 4, s.width, s.height));
    }
    Size ts = sizeWithFont(currentTitle(), titleLabel()->font());
    Float tw = std::min(ts.width, bo.size.width - 4);
    titleLabel()->setFrame(Rect(std::floor((bo.size.width - tw) / 2), bo.size.height - ts.height - 2, tw, ts.height));
    if (!badge_->isHidden()) {
        Size bs = sizeWithFont(badge_->text(), badge_->font());
        Float w = std::max<Float>(18, bs.width + 10);
        badge_->setFrame(Rect(std::floor(bo.size.width / 2 + 6), 1, w, 18));
    }
}

TabBar::TabBar(const Rect& frame) : View(frame) {
    setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
}

TabBar::~TabBar() {
    for (auto& i : items_) i->setChangeHandler(nullptr);
}

void TabBar::setItems(std::vector<ns::Ref<TabBarItem>> items, bool) {
    for (auto& i : items_) i->setChangeHandler(nullptr);
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    items_ = std::move(items);
    if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_ = nullptr;
    ns::Weak<TabBar> weak = std::static_pointer_cast<TabBar>(shared_from_this());
    for (auto& item : items_) {
        auto b = ns::make<TabBarButton>(item);
        ns::Weak<TabBarItem> wi = item;
        b->addTarget(nullptr, [weak, wi](ns::Object*) {
            auto s = weak.lock();
            auto i = wi.lock();
            if (s && i) s->itemTapped(i);
        }, ControlEventTouchUpInside);
        ns::Weak<TabBarButton> wb = b;
        item->setChangeHandler([wb] {
            if (auto bb = wb.lock()) bb->refreshFromItem();
        });
        b->setSelected(item == selected_);
        buttons_.push_back(b);
        addSubview(b);
    }
    setNeedsLayout();
    layoutSubviews();
}

void TabBar::setSelectedItem(const ns::Ref<TabBarItem>& item) {
    selected_ = item;
    for (auto& b : buttons_) b->setSelected(b->item() == item);
}

ns::Ref<TabBarButton> TabBar::buttonForItem(const TabBarItem* item) const {
    for (auto& b : buttons_)
        if (b->item().get() == item) return b;
    return nullptr;
}

void TabBar::itemTapped(const ns::Ref<TabBarItem>& item) {
    if (customizing_ || !item->isEnabled()) return;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    setSelectedItem(item);
    if (auto d = delegate_.lock()) d->didSelectItem(*this, *item);
}

void TabBar::beginCustomizingItems(std::vector<ns::Ref<TabBarItem>> items) {
    if (customizing_) return;
    if (auto d = delegate_.lock()) d->willBeginCustomizingItems(*this, items);
    customizing_ = true;
    customizable_ = std::move(items);
    itemsAtBegin_ = items_;
    if (auto d = delegate_.lock()) d->didBeginCustomizingItems(*this, customizable_);
}

bool TabBar::endCustomizingAnimated(bool) {
    if (!customizing_) return false;
    bool changed = items_ != itemsAtBegin_;
    if (auto d = delegate_.lock()) d->willEndCustomizingItems(*this, items_, changed);
    customizing_ = false;
    if (auto d = delegate_.lock()) d->didEndCustomizingItems(*this, items_, changed);
    itemsAtBegin_.clear();
    return changed;
}

Size TabBar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : bounds().size.width, 49}; }

void TabBar::layoutSubviews() {
    Rect b = bounds();
    if (buttons_.empty()) return;
    // Items share the width evenly (a tablet centres them at a fixed width).
    Float w = b.size.width / Float(buttons_.size());
    if (w > 110) w = 110;
    Float x0 = std::floor((b.size.width - w * Float(buttons_.size())) / 2);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame(Rect(x0 + std::floor(w * Float(i)), 1, std::floor(w), b.size.height - 1));
}

} // namespace ui

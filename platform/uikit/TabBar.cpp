#include "uikit/TabBar.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Layer.h"
#include "uikit/SystemLook.h"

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
    // Set only when they differ: a new colour asks for another layout.
    for (bool on : {false, true}) {
        auto want = titleInk(on);
        auto have = titleColorForState(on ? ControlStateSelected : ControlStateNormal);
        if (!have || !have->isEqual(want)) setTitleColor(want, on ? ControlStateSelected : ControlStateNormal);
    }
    // The icon is drawn as a template in drawRect; the image view stays out of sight.
    if (currentImage()) imageView()->setHidden(true);
    // A long title shrinks a little before it is cut.
    for (Float size = 10; size >= 8; --size) {
        auto f = Font::boldSystemFontOfSize(size);
        if (size == 8 || sizeWithFont(currentTitle(), f).width <= bo.size.width - 4) {
            if (titleLabel()->font()->pointSize() != size) titleLabel()->setFont(f);
            break;
        }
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

void TabBarButton::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect bo = bounds();
    bool flat = SystemLook::isFlat();
    bool on = isSelected();
    TabBar* bar = dynamic_cast<TabBar*>(superviewPtr());
    ns::Ref<Color> selectedInk = bar && bar->selectedImageTintColor() ? bar->selectedImageTintColor()
                                 : flat ? SystemLook::tintOf(*this)
                                        : Color::colorWithRed(0.16, 0.63, 1, 1);
    ns::Ref<Color> ink = on ? selectedInk : Color::colorWithWhite(flat ? 0.57 : 0.55, 1);
    if (on && !flat) {
        // The older bar lights the chosen item's ground.
        ctx->setGrayFillColor(1, 0.12);
        ctx->beginPath();
        ctx->addRoundedRect(bo.insetBy(2, 2), 4);
        ctx->fillPath();
    }
    ns::Ref<Image> img = on && item_->selectedImage() ? item_->selectedImage() : item_->image();
    if (!on && item_->finishedUnselectedImage()) img = item_->finishedUnselectedImage();
    if (img) {
        Size s = img->size();
        Float side = flat ? 30 : 32;
        if (s.width > side || s.height > side) {
            Float k = std::min(side / s.width, side / s.height);
            s = {std::floor(s.width * k), std::floor(s.height * k)};
        }
        Rect r(std::floor((bo.size.width - s.width) / 2), flat ? 4 : 3, s.width, s.height);
        bool finished = (on && item_->selectedImage() && item_->finishedUnselectedImage()) ||
                        (!on && item_->finishedUnselectedImage());
        if (finished) img->drawInRect(r);
        else SystemLook::drawTemplateImage(*ctx, img, r, *ink);
    }
}

ns::Ref<Color> TabBarButton::titleInk(bool on) const {
    bool flat = SystemLook::isFlat();
    if (!on) return Color::colorWithWhite(flat ? 0.57 : 0.55, 1);
    if (!flat) return Color::whiteColor();
    TabBar* bar = dynamic_cast<TabBar*>(superviewPtr());
    return bar && bar->selectedImageTintColor() ? bar->selectedImageTintColor() : SystemLook::tintOf(*this);
}

TabBar::TabBar(const Rect& frame) : View(frame) {
    translucent_ = SystemLook::isFlat();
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

void TabBar::drawRect(const Rect&) {
    if (background_) {
        background_->drawInRect(bounds());
        return;
    }
    if (auto ctx = currentContext()) SystemLook::drawBarBackground(*ctx, bounds(), barTint_, !SystemLook::isFlat(), false, translucent_);
}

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

#include "uikit/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Toolbar.h"

namespace ui {

namespace {
constexpr Float kMargin = 5, kGap = 8;

bool textSystemItem(BarButtonSystemItem s) {
    switch (s) {
    case BarButtonSystemItem::Done:
    case BarButtonSystemItem::Cancel:
    case BarButtonSystemItem::Edit:
    case BarButtonSystemItem::Save:
    case BarButtonSystemItem::Undo:
    case BarButtonSystemItem::Redo: return true;
    default: return false;
    }
}
} // namespace

ns::Ref<Button> makeBarItemButton(const ns::Ref<BarButtonItem>& item) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    bool ios7 = Device::currentDevice()->systemVersionNumber() >= 7.0;
    b->titleLabel()->setFont(ios7 ? (item->style() == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17)
                                                                               : Font::systemFontOfSize(17))
                                  : Font::boldSystemFontOfSize(12));
    std::string shown = item->displayTitle();
    if (!item->title().empty() || (item->isSystemItem() && textSystemItem(item->systemItemKind())))
        b->setTitle(shown);
    if (item->image()) b->setImage(item->image());
    b->setAccessibilityLabel(shown);
    b->setEnabled(item->isEnabled());
    b->setTag(item->tag());
    ns::Weak<BarButtonItem> weak = item;
    b->addTarget(nullptr, [weak](ns::Object*) {
        if (auto i = weak.lock()) i->sendAction();
    }, ControlEventTouchUpInside);
    Size s = b->sizeThatFits({0, 0});
    Float w = item->width() > 0 ? item->width() : std::max<Float>(s.width + 12, 30);
    b->setFrame(Rect(0, 0, w, 30));
    return b;
}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    translucent_ = Device::currentDevice()->systemVersionNumber() >= 7.0;
    titleLabel_ = ns::make<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(Device::currentDevice()->systemVersionNumber() >= 7.0 ? 17 : 20));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
}

NavigationBar::~NavigationBar() {
    for (auto& i : items_) i->setChangeHandler(nullptr);
}

void NavigationBar::setItems(std::vector<ns::Ref<NavigationItem>> items, bool) {
    for (auto& i : items_) i->setChangeHandler(nullptr);
    items_ = std::move(items);
    rebuild();
}

void NavigationBar::pushNavigationItem(const ns::Ref<NavigationItem>& item, bool) {
    if (!item) return;
    if (auto d = delegate_.lock(); d && !d->shouldPushItem(*this, *item)) return;
    if (auto t = topItem()) t->setChangeHandler(nullptr);
    items_.push_back(item);
    rebuild();
    if (auto d = delegate_.lock()) d->didPushItem(*this, *item);
}

ns::Ref<NavigationItem> NavigationBar::popNavigationItemAnimated(bool) {
    if (items_.empty()) return nullptr;
    ns::Ref<NavigationItem> top = items_.back();
    if (auto d = delegate_.lock(); d && !d->shouldPopItem(*this, *top)) return nullptr;
    top->setChangeHandler(nullptr);
    items_.pop_back();
    rebuild();
    if (auto d = delegate_.lock()) d->didPopItem(*this, *top);
    return top;
}

void NavigationBar::backButtonTapped() {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    if (items_.size() < 2) return;
    popNavigationItemAnimated(true);
}

void NavigationBar::setBackgroundImage(const ns::Ref<Image>& image, BarMetrics m) {
    if (image) backgrounds_[m] = image;
    else backgrounds_.erase(m);
}

ns::Ref<Image> NavigationBar::backgroundImage(BarMetrics m) const {
    auto it = backgrounds_.find(m);
    return it == backgrounds_.end() ? nullptr : it->second;
}

ns::Ref<View> NavigationBar::makeItemView(const ns::Ref<BarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto it = viewCache_.find(item.get());
    if (it != viewCache_.end()) return it->second;
    return makeBarItemButton(item);
}

void NavigationBar::rebuild() {
    for (auto& [i, v] : left_) v->removeFromSuperview();
    for (auto& [i, v] : right_) v->removeFromSuperview();
    if (titleView_) titleView_->removeFromSuperview();
    if (backButton_) backButton_->removeFromSuperview();
    left_.clear();
    right_.clear();
    titleView_ = nullptr;
    backButton_ = nullptr;
    viewCache_.clear();
    ns::Ref<NavigationItem> top = topItem();
    titleLabel_->setText(top ? top->title() : "");
    titleLabel_->setHidden(!top || top->titleView() != nullptr);
    if (!top) return;
    ns::Weak<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
    top->setChangeHandler([weak] {
        if (auto s = weak.lock()) s->rebuild();
    });
    if (top->titleView()) {
        titleView_ = top->titleView();
        addSubview(titleView_);
    }
    ns::Ref<NavigationItem> back = backItem();
    bool showBack = back && !top->hidesBackButton() &&
                    (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        std::string t = back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()
                            ? back->backBarButtonItem()->title()
                            : (back->title().empty() ? "Back" : back->title());
        backButton_ = Button::buttonWithType(ButtonType::Custom);
        backButton_->titleLabel()->setFont(Font::boldSystemFontOfSize(12));
        backButton_->setTitle(t);
        backButton_->setAccessibilityLabel("Back");
        backButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->backButtonTapped();
        }, ControlEventTouchUpInside);
        Size s = backButton_->sizeThatFits({0, 0});
        backButton_->setFrame(Rect(0, 0, std::min<Float>(s.width + 20, 120), 30));
        addSubview(backButton_);
    }
    for (auto& item : top->leftBarButtonItems()) {
        auto v = makeItemView(item);
        viewCache_[item.get()] = v;
        left_.emplace_back(item, v);
        addSubview(v);
        item->setChangeHandler([weak] {
            if (auto s = weak.lock()) s->rebuild();
        });
    }
    for (auto& item : top->rightBarButtonItems()) {
        auto v = makeItemView(item);
        viewCache_[item.get()] = v;
        right_.emplace_back(item, v);
        addSubview(v);
        item->setChangeHandler([weak] {
            if (auto s = weak.lock()) s->rebuild();
        });
    }
    setNeedsLayout();
    layoutSubviews();
}

std::vector<ns::Ref<View>> NavigationBar::itemViews() const {
    std::vector<ns::Ref<View>> out;
    for (auto& [i, v] : left_) out.push_back(v);
    for (auto& [i, v] : right_) out.push_back(v);
    return out;
}

ns::Ref<View> NavigationBar::viewForItem(const BarButtonItem* item) const {
    for (auto& [i, v] : left_)
        if (i.get() == item) return v;
    for (auto& [i, v] : right_)
        if (i.get() == item) return v;
    return nullptr;
}

Size NavigationBar::sizeThatFits(Size size) const {
    bool landscapePhone = !Device::currentDevice()->isPad() && bounds().size.width > bounds().size.height * 8;
    return {size.width > 0 ? size.width : bounds().size.width, landscapePhone ? 32.0 : 44.0};
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    Float h = b.size.height;
    Float x = kMargin;
    auto place = [&](const ns::Ref<View>& v, Float at) {
        Rect f = v->frame();
        Float vh = std::min(f.size.height > 0 ? f.size.height : h - 14, h);
        v->setFrame(Rect(at, std::floor((h - vh) / 2), f.size.width, vh));
        return f.size.width;
    };
    if (backButton_) x += place(backButton_, x) + kGap;
    for (auto& [i, v] : left_) x += place(v, x) + kGap;
    Float rx = b.size.width - kMargin;
    for (auto it = right_.rbegin(); it != right_.rend(); ++it) {
        Float w = it->second->frame().size.width;
        rx -= w;
        place(it->second, rx);
        rx -= kGap;
    }
    // The title is centred on the bar when it fits between the items, else in the room left.
    Float room = std::max<Float>(rx - x, 0);
    if (titleView_) {
        Rect f = titleView_->frame();
        Float w = std::min(f.size.width, room);
        Float tx = std::clamp(std::floor((b.size.width - w) / 2), x, std::max(x, rx - w));
        Float th = std::min(f.size.height > 0 ? f.size.height : h, h);
        titleView_->setFrame(Rect(tx, std::floor((h - th) / 2), w, th));
    } else {
        Size ts = sizeWithFont(titleLabel_->text(), titleLabel_->font());
        Float w = std::min(ts.width, room);
        Float tx = std::clamp(std::floor((b.size.width - w) / 2), x, std::max(x, rx - w));
        titleLabel_->setFrame(Rect(tx, std::floor((h - ts.height) / 2), w, ts.height));
    }
}

} // namespace ui

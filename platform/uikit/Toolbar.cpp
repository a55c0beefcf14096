#include "uikit/Toolbar.h"

#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

#include <algorithm>
#include <cmath>

namespace ui {

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    translucent_ = SystemLook::isFlat();
    setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
}

Toolbar::~Toolbar() {
    for (auto& i : items_) i->setChangeHandler(nullptr);
}

void Toolbar::setItems(std::vector<ns::Ref<BarButtonItem>> items, bool) {
    for (auto& i : items_) i->setChangeHandler(nullptr);
    items_ = std::move(items);
    rebuild();
}

void Toolbar::rebuild() {
    for (auto& [k, v] : views_) v->removeFromSuperview();
    views_.clear();
    ns::Weak<Toolbar> weak = std::static_pointer_cast<Toolbar>(shared_from_this());
    for (auto& item : items_) {
        item->setChangeHandler([weak] {
            if (auto s = weak.lock()) s->rebuild();
        });
        if (item->isSpace()) continue;
        ns::Ref<View> v = item->customView() ? item->customView() : ns::Ref<View>(makeBarItemButton(item, true));
        views_[item.get()] = v;
        addSubview(v);
    }
    setNeedsLayout();
    layoutSubviews();
}

ns::Ref<View> Toolbar::viewForItem(const BarButtonItem* item) const {
    auto it = views_.find(item);
    return it == views_.end() ? nullptr : it->second;
}

Size Toolbar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : bounds().size.width, 44}; }

void Toolbar::drawRect(const Rect&) {
    if (auto ctx = currentContext())
        SystemLook::drawBarBackground(*ctx, bounds(), barTint_, barStyle_ != BarStyle::Default, false,
                                      translucent_ || barStyle_ == BarStyle::BlackTranslucent);
}

void Toolbar::layoutSubviews() {
    Rect b = bounds();
    constexpr Float margin = 12, gap = 10;
    Float fixed = margin * 2;
    int flexible = 0;
    for (auto& item : items_) {
        if (item->isSpace()) {
            if (item->systemItemKind() == BarButtonSystemItem::FlexibleSpace) ++flexible;
            else fixed += item->width();
        } else if (auto v = viewForItem(item.get())) {
            fixed += v->frame().size.width + gap;
        }
    }
    Float flex = flexible ? std::max<Float>(0, (b.size.width - fixed) / flexible) : 0;
    Float x = margin;
    for (auto& item : items_) {
        if (item->isSpace()) {
            x += item->systemItemKind() == BarButtonSystemItem::FlexibleSpace ? flex : item->width();
            continue;
        }
        auto v = viewForItem(item.get());
        if (!v) continue;
        Rect f = v->frame();
        Float h = std::min(f.size.height > 0 ? f.size.height : b.size.height - 14, b.size.height);
        v->setFrame(Rect(x, std::floor((b.size.height - h) / 2), f.size.width, h));
        x += f.size.width + gap;
    }
}

} // namespace ui

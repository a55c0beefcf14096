#include "uikit/Carousel.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Control.h"
#include "uikit/ScrollView.h"
#include "uikit/TableViewCell.h"
#include "uikit/Touch.h"

namespace ui {

Carousel::Carousel(const Rect& frame) : View(frame) {
    contentView_ = ns::make<View>(bounds());
    contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    contentView_->setBackgroundColor(Color::clearColor());
    contentView_->setUserInteractionEnabled(false);
    addSubview(contentView_);
    setClipsToBounds(true);
}

Carousel::~Carousel() = default;

void Carousel::setType(CarouselType t) {
    type_ = t;
    setNeedsLayout();
}

void Carousel::setContentOffset(Size s) {
    contentOffset_ = s;
    setNeedsLayout();
}

int Carousel::clamp(int index) const { return count_ == 0 ? -1 : std::clamp(index, 0, count_ - 1); }

int Carousel::currentItemIndex() const { return clamp(static_cast<int>(std::lround(scrollOffset_))); }

void Carousel::setCurrentItemIndex(int index) { scrollToItemAtIndex(index, false); }

void Carousel::setScrollOffset(Float offset) {
    scrollOffset_ = offset;
    loadVisibleItems();
    layoutItems();
    int now = currentItemIndex();
    if (now != lastIndex_) {
        lastIndex_ = now;
        if (auto d = delegate()) d->currentItemIndexDidChange(*this);
    }
}

void Carousel::scrollToItemAtIndex(int index, bool animated) {
    if (count_ == 0) return;
    Float target = static_cast<Float>(clamp(index));
    if (!animated) {
        setScrollOffset(target);
        return;
    }
    ns::Weak<Carousel> weak = self<Carousel>();
    View::animateWithDuration(0.4, [weak, target] {
        if (auto s = weak.lock()) s->setScrollOffset(target);
    });
}

Float Carousel::valueForOption(CarouselOption option, Float value) {
    if (auto d = delegate()) return d->valueForOption(*this, option, value);
    return value;
}

ns::Ref<View> Carousel::itemViewAtIndex(int index) const {
    auto it = containers_.find(index);
    if (it == containers_.end() || it->second->subviews().empty()) return nullptr;
    return it->second->subviews().front();
}

std::vector<int> Carousel::indexesForVisibleItems() const {
    std::vector<int> out;
    for (auto& [i, v] : containers_) out.push_back(i);
    return out;
}

void Carousel::reloadData() {
    for (auto& [i, holder] : containers_) holder->removeFromSuperview();
    containers_.clear();
    reusable_.clear();
    auto source = dataSource();
    count_ = source ? std::max(0, source->numberOfItemsInCarousel(*this)) : 0;
    itemWidth_ = 0;
    scrollOffset_ = std::clamp<Float>(scrollOffset_, 0, static_cast<Float>(std::max(0, count_ - 1)));
    lastIndex_ = currentItemIndex();
    loadVisibleItems();
    layoutItems();
}

void Carousel::reloadItemAtIndex(int index, bool animated) {
    auto it = containers_.find(index);
    if (it == containers_.end()) return;
    (void)animated;
    auto holder = it->second;
    ns::Ref<View> old = holder->subviews().empty() ? nullptr : holder->subviews().front();
    auto source = dataSource();
    if (!source) return;
    auto view = source->viewForItemAtIndex(*this, index, old);
    if (!view) return;
    if (view != old) {
        if (old) old->removeFromSuperview();
        holder->addSubview(view);
    }
    view->setFrame(Rect(Point(), view->frame().size));
}

ns::Ref<View> Carousel::loadItem(int index) {
    auto source = dataSource();
    if (!source) return nullptr;
    ns::Ref<View> reuse;
    if (!reusable_.empty()) {
        reuse = reusable_.back();
        reusable_.pop_back();
    }
    auto view = source->viewForItemAtIndex(*this, index, reuse);
    if (!view) return nullptr;
    if (itemWidth_ <= 0) itemWidth_ = view->frame().width();
    auto holder = ns::make<View>(Rect(0, 0, view->frame().width(), view->frame().height()));
    holder->setBackgroundColor(Color::clearColor());
    view->setFrame(Rect(Point(), view->frame().size));
    holder->addSubview(view);
    contentView_->addSubview(holder);
    containers_[index] = holder;
    return holder;
}

void Carousel::loadVisibleItems() {
    if (count_ == 0) return;
    Float fallback = type_ == CarouselType::CoverFlow ? 7 : std::ceil(bounds().width() / std::max<Float>(itemWidth_, 1)) + 2;
    int visible = std::max(1, static_cast<int>(valueForOption(CarouselOption::VisibleItems, fallback)));
    int centre = currentItemIndex();
    int from = std::max(0, centre - visible / 2), to = std::min(count_ - 1, centre + visible / 2);
    for (auto it = containers_.begin(); it != containers_.end();) {
        if (it->first < from || it->first > to) {
            auto holder = it->second;
            holder->removeFromSuperview();
            if (!holder->subviews().empty()) {
                auto view = holder->subviews().front();
                view->removeFromSuperview();
                reusable_.push_back(view);
            }
            it = containers_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = from; i <= to; ++i)
        if (!containers_.count(i)) loadItem(i);
}

void Carousel::layoutItems() {
    Point centre(bounds().width() / 2 + contentOffset_.width, bounds().height() / 2 + contentOffset_.height);
    Float w = itemWidth_ > 0 ? itemWidth_ : 1;
    std::vector<std::pair<Float, ns::Ref<View>>> depth;
    for (auto& [i, holder] : containers_) {
        Float offset = static_cast<Float>(i) - scrollOffset_;
        Float x, s = 1;
        if (type_ == CarouselType::CoverFlow) {
            Float spacing = valueForOption(CarouselOption::Spacing, 0.25f);
            Float tilt = valueForOption(CarouselOption::Tilt, 0.9f);
            Float clamped = std::clamp<Float>(offset, -1, 1);
            x = (clamped * 0.5f * tilt + offset * spacing) * w;
            s = 1 - 0.25f * std::fabs(clamped);
        } else {
            x = offset * w * valueForOption(CarouselOption::Spacing, 1);
        }
        holder->setTransform(AffineTransform::identity());
        holder->setCenter(Point(centre.x + x, centre.y));
        holder->setTransform(AffineTransform::scale(s, s));
        depth.emplace_back(std::fabs(offset), holder);
    }
    // The nearest to the centre lies on top.
    std::stable_sort(depth.begin(), depth.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [d, holder] : depth) contentView_->bringSubviewToFront(holder);
}

void Carousel::layoutSubviews() {
    View::layoutSubviews();
    if (!wired_) {
        wired_ = true;
        ns::Weak<Carousel> weak = self<Carousel>();
        pan_ = ns::make<PanGestureRecognizer>(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->didPan(*s->pan_);
        });
        tap_ = ns::make<TapGestureRecognizer>(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->didTap(*s->tap_);
        });
        ns::Ref<GestureRecognizerDelegate> asDelegate(self<Carousel>(), this);
        pan_->setDelegate(asDelegate);
        tap_->setDelegate(asDelegate);
        addGestureRecognizer(pan_);
        addGestureRecognizer(tap_);
    }
    contentView_->setFrame(bounds());
    layoutItems();
}

bool Carousel::shouldReceiveTouch(GestureRecognizer&, Touch& touch) {
    for (auto v = touch.view(); v && v.get() != this; v = v->superview())
        if (dynamic_cast<Control*>(v.get()) || dynamic_cast<ScrollView*>(v.get()) || dynamic_cast<TableViewCell*>(v.get()))
            return false;
    return true;
}

void Carousel::didPan(PanGestureRecognizer& pan) {
    if (!scrollEnabled_ || count_ == 0) return;
    Float step = (type_ == CarouselType::CoverFlow ? 0.5f : 1.0f) * std::max<Float>(itemWidth_, 1);
    switch (pan.state()) {
    case GestureRecognizerState::Began: startOffset_ = scrollOffset_; break;
    case GestureRecognizerState::Changed: {
        Float limit = static_cast<Float>(count_ - 1);
        setScrollOffset(std::clamp<Float>(startOffset_ - pan.translationInView(this).x / step, -0.5f, limit + 0.5f));
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        // The release speed carries on for a while, slowing by the deceleration rate.
        Float glide = -pan.velocityInView(this).x / step * decelerationRate_ * 0.25f;
        scrollToItemAtIndex(static_cast<int>(std::lround(scrollOffset_ + glide)), true);
        break;
    }
    default: break;
    }
}

void Carousel::didTap(TapGestureRecognizer& tap) {
    if (count_ == 0) return;
    Point p = tap.locationInView(this);
    // The front-most item under the touch.
    const auto& order = contentView_->subviews();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto& holder = *it;
        Point local = holder->convertPointFromView(p, this);
        if (!holder->pointInside(local, nullptr)) continue;
        int index = -1;
        for (auto& [i, h] : containers_)
            if (h == holder) index = i;
        if (index < 0) return;
        auto d = delegate();
        if (d && !d->shouldSelectItemAtIndex(*this, index)) return;
        if (centerItemWhenSelected_ && index != currentItemIndex()) scrollToItemAtIndex(index, true);
        if (auto d2 = delegate()) d2->didSelectItemAtIndex(*this, index);
        return;
    }
}

} // namespace ui

#include "uikit/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/PinchGestureRecognizer.h"

namespace ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    // The recognizers live and die with the view, so their actions may hold it raw.
    pan_ = ns::make<PanGestureRecognizer>();
    pan_->addTarget(nullptr, [this](ns::Object*) { panned(); });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() = default;

void ScrollView::setBounds(const Rect& b) {
    Point old = bounds().origin;
    View::setBounds(b);
    if (!(old == b.origin)) {
        contentOffsetChanged();
        if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
    }
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    bool moved = !(b.origin == offset);
    b.origin = offset;
    setBounds(b);
    if (animated && moved) {
        ns::Weak<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        ns::RunLoop::main().performBlock([weak] {
            if (auto s = weak.lock())
                if (auto d = s->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*s);
        });
    }
}

void ScrollView::setContentSize(Size s) {
    // The same size asks for no new layout (a text view sets it in every layout).
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    pan_->setEnabled(on);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    Float mx = contentSize_.width + contentInset_.right - b.width;
    Float my = contentSize_.height + contentInset_.bottom - b.height;
    Point min = minimumContentOffset();
    return {std::max(mx, min.x), std::max(my, min.y)};
}

Point ScrollView::clampOffset(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (r.maxX() > o.x + b.size.width) o.x = r.maxX() - b.size.width;
    if (r.minX() < o.x) o.x = r.minX();
    if (r.maxY() > o.y + b.size.height) o.y = r.maxY() - b.size.height;
    if (r.minY() < o.y) o.y = r.minY();
    setContentOffset(clampOffset(o), animated);
}

void ScrollView::scrollToTop() {
    if (!scrollsToTop_) return;
    if (auto d = delegate_.lock(); d && !d->scrollViewShouldScrollToTop(*this)) return;
    setContentOffset({contentOffset().x, minimumContentOffset().y}, true);
    if (auto d = delegate_.lock()) d->scrollViewDidScrollToTop(*this);
}

void ScrollView::beginDrag() {
    tracking_ = dragging_ = true;
    dragStartOffset_ = contentOffset();
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::endDrag(Point velocity, bool decelerate) {
    Point target = contentOffset();
    if (!bounces_ || !decelerate || paging_) target = clampOffset(target);
    if (paging_) {
        Size page = bounds().size;
        Point start = dragStartOffset_;
        // A page turns when the drag went a third of the way (or was quick);
        // v is the content's speed, positive towards later pages.
        auto snap = [](Float cur, Float from, Float size, Float v) {
            if (size <= 0) return cur;
            Float base = std::round(from / size) * size;
            Float moved = cur - base;
            if (moved > size / 3 || v > 300) return base + size;
            if (moved < -size / 3 || v < -300) return base - size;
            return base;
        };
        target = clampOffset({snap(target.x, start.x, page.width, velocity.x),
                              snap(target.y, start.y, page.height, velocity.y)});
    } else {
        target = clampOffset(target);
    }
    if (auto d = delegate_.lock()) d->scrollViewWillEndDragging(*this, velocity, &target);
    tracking_ = dragging_ = false;
    bool moves = !(target == contentOffset());
    bool willDecelerate = decelerate && moves;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (willDecelerate) {
        decelerating_ = true;
        if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
        setContentOffset(target);
        decelerating_ = false;
        if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
    } else if (moves) {
        setContentOffset(target);
    }
}

void ScrollView::dragBy(Point delta, bool decelerate) {
    if (!scrollEnabled_) return;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    beginDrag();
    Point o = contentOffset();
    Point target{o.x - delta.x, o.y - delta.y};
    if (!bounces_) target = clampOffset(target);
    // Without room to scroll along an axis (and no forced bounce) the content stays.
    Size b = bounds().size;
    if (contentSize_.width <= b.width && !bounceH_) target.x = o.x;
    if (contentSize_.height <= b.height && !bounceV_) target.y = o.y;
    setContentOffset(target);
    endDrag({-delta.x * 2, -delta.y * 2}, decelerate);
}

void ScrollView::panned() {
    Point t = pan_->translationInView(this);
    switch (pan_->state()) {
    case GestureRecognizerState::Began: beginDrag(); [[fallthrough]];
    case GestureRecognizerState::Changed: {
        Point target{dragStartOffset_.x - t.x, dragStartOffset_.y - t.y};
        Size b = bounds().size;
        if (contentSize_.width <= b.width && !bounceH_) target.x = dragStartOffset_.x;
        if (contentSize_.height <= b.height && !bounceV_) target.y = dragStartOffset_.y;
        if (!bounces_) target = clampOffset(target);
        setContentOffset(target);
        break;
    }
    case GestureRecognizerState::Ended: {
        Point v = pan_->velocityInView(this);
        endDrag({-v.x, -v.y}, true);
        break;
    }
    case GestureRecognizerState::Cancelled: endDrag({0, 0}, false); break;
    default: break;
    }
}

ns::Ref<View> ScrollView::zoomingView() {
    auto d = delegate_.lock();
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::setZoomScale(Float scale, bool animated) {
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    auto v = zoomingView();
    zoomScale_ = scale;
    if (v) {
        v->setTransform(AffineTransform::scale(scale, scale));
        Rect f = v->frame();
        v->setCenter({f.size.width / 2, f.size.height / 2});
        contentSize_ = f.size;
        setNeedsLayout();
    }
    if (auto d = delegate_.lock()) d->scrollViewDidZoom(*this);
    if (animated && v) {
        ns::Weak<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        ns::RunLoop::main().performBlock([weak] {
            auto s = weak.lock();
            if (!s) return;
            auto zv = s->zoomingView();
            if (auto d = s->delegate_.lock()) d->scrollViewDidEndZooming(*s, zv.get(), s->zoomScale_);
        });
    }
}

void ScrollView::zoomToRect(const Rect& r, bool animated) {
    auto v = zoomingView();
    if (!v || r.size.width <= 0 || r.size.height <= 0) return;
    Size b = bounds().size;
    Float s = std::min(b.width / r.size.width, b.height / r.size.height);
    setZoomScale(s, animated);
    Float k = zoomScale_;
    setContentOffset(clampOffset({r.midX() * k - b.width / 2, r.midY() * k - b.height / 2}), animated);
}

void ScrollView::setMinimumZoomScale(Float s) {
    minZoom_ = s;
    updatePinch();
}

void ScrollView::setMaximumZoomScale(Float s) {
    maxZoom_ = s;
    updatePinch();
}

void ScrollView::updatePinch() {
    bool want = maxZoom_ > minZoom_;
    if (want && !pinch_) {
        pinch_ = ns::make<PinchGestureRecognizer>();
        pinch_->addTarget(nullptr, [this](ns::Object*) { pinched(); });
        addGestureRecognizer(pinch_);
    } else if (!want && pinch_) {
        removeGestureRecognizer(pinch_);
        pinch_ = nullptr;
    }
}

void ScrollView::pinched() {
    auto v = zoomingView();
    switch (pinch_->state()) {
    case GestureRecognizerState::Began:
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        if (auto d = delegate_.lock()) d->scrollViewWillBeginZooming(*this, v.get());
        [[fallthrough]];
    case GestureRecognizerState::Changed: setZoomScale(pinchStartScale_ * pinch_->scale()); break;
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
        zooming_ = false;
        if (auto d = delegate_.lock()) d->scrollViewDidEndZooming(*this, v.get(), zoomScale_);
        break;
    default: break;
    }
}

} // namespace ui

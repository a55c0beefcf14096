#pragma once
// A view whose bounds origin is its content offset: content size and insets,
// paging, zooming of one view, the delegate's scroll, drag, deceleration and zoom
// calls, and a pan (and pinch) gesture recognizer that scrolls (and zooms) it from
// touches as a person's finger would.
#include "uikit/View.h"

namespace ui {

class ScrollView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

enum class ScrollViewIndicatorStyle { Default, Black, White };
inline constexpr Float ScrollViewDecelerationRateNormal = 0.998;
inline constexpr Float ScrollViewDecelerationRateFast = 0.99;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual ns::Ref<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, Float /*scale*/) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = Rect());
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets i) { contentInset_ = i; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets i) { indicatorInsets_ = i; }
    // The offsets a drag may end at (content plus insets, at least one screenful).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return bounceV_; }
    void setAlwaysBounceVertical(bool on) { bounceV_ = on; }
    bool alwaysBounceHorizontal() const { return bounceH_; }
    void setAlwaysBounceHorizontal(bool on) { bounceH_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsH_ = on; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool on) { showsV_ = on; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool on) { directionalLock_ = on; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
    Float decelerationRate() const { return deceleration_; }
    void setDecelerationRate(Float r) { deceleration_ = r; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }
    void flashScrollIndicators() {}

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    Float zoomScale() const { return zoomScale_; }
    void setZoomScale(Float scale, bool animated = false);
    Float minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(Float s);
    Float maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(Float s);
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool on) { bouncesZoom_ = on; }
    // Zooms so that rect (in the zoomed view's coordinates) fills the bounds.
    void zoomToRect(const Rect& rect, bool animated);

    ScrollViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ScrollViewDelegate>& d) { delegate_ = d; }

    // Scrolls the least so that rect (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The status bar tap: scrolls to the top when the delegate agrees.
    void scrollToTop();

    const ns::Ref<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const ns::Ref<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // A person's drag by delta (content moves with the finger), then a release
    // with deceleration (or not): the delegate hears every step; paging snaps.
    void dragBy(Point delta, bool decelerate = true);

    void setBounds(const Rect& b) override;

protected:
    // Told after every change of the content offset.
    virtual void contentOffsetChanged() {}

private:
    void panned();
    void pinched();
    void beginDrag();
    void endDrag(Point velocity, bool decelerate);
    Point clampOffset(Point p) const;
    ns::Ref<View> zoomingView();
    void updatePinch();

    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool scrollEnabled_ = true, paging_ = false, bounces_ = true, bounceV_ = false, bounceH_ = false;
    bool showsH_ = true, showsV_ = true, directionalLock_ = false, scrollsToTop_ = true;
    bool delaysContentTouches_ = true, canCancelContentTouches_ = true;
    Float deceleration_ = ScrollViewDecelerationRateNormal;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false;
    Float zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1, pinchStartScale_ = 1;
    bool bouncesZoom_ = true;
    Point dragStartOffset_;
    ns::Weak<ScrollViewDelegate> delegate_;
    ns::Ref<PanGestureRecognizer> pan_;
    ns::Ref<PinchGestureRecognizer> pinch_;
};

} // namespace ui

#include "browser/TDMultiPageView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "uikit/Application.h"
#include "uikit/Color.h"

class TDMultiPageView::ScrollForwarder : public ns::Object, public ui::ScrollViewDelegate {
public:
    explicit ScrollForwarder(TDMultiPageView* owner) : owner(owner) {}
    void scrollViewDidScroll(ui::ScrollView&) override {
        if (owner) owner->scrollViewDidScroll();
    }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override {
        if (owner) owner->scrollViewDidEndScrollingAnimation();
    }
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }
    TDMultiPageView* owner;
};

namespace {
void stopInteraction() { ui::Application::sharedApplication()->beginIgnoringInteractionEvents(); }
void resumeInteraction() {
    auto app = ui::Application::sharedApplication();
    if (app->isIgnoringInteractionEvents()) app->endIgnoringInteractionEvents();
}
ns::Ref<ui::View> pageOf(const ns::Ref<ui::View>& container) {
    return container && !container->subviews().empty() ? container->subviews().front() : nullptr;
}
} // namespace

TDMultiPageView::TDMultiPageView(const ui::Rect& frame) : ui::View(frame) {
    scrollView_ = ns::make<ui::ScrollView>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    scrollView_->setPagingEnabled(true);
    scrollView_->setClipsToBounds(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                     ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    forwarder_ = ns::make<ScrollForwarder>(this);
    scrollView_->setDelegate(ns::Weak<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::ScrollViewDelegate>(forwarder_)));
    addSubview(scrollView_);
}

TDMultiPageView::~TDMultiPageView() {
    forwarder_->owner = nullptr;
    scrollView_->setDelegate({});
    animationName_.reset();
}

ns::Ref<ui::View> TDMultiPageView::itemViewAtIndex(std::size_t i) const {
    auto it = visiblePages_.find(i);
    return it == visiblePages_.end() ? nullptr : pageOf(it->second);
}

ns::Ref<ui::View> TDMultiPageView::currentItemView() const { return itemViewAtIndex(index_); }

ui::Float TDMultiPageView::scrollOffestForPageAtIndex(std::size_t i) const {
    return ui::Float(i) * scrollView_->frame().size.width;
}

ui::Rect TDMultiPageView::containerFrame(std::size_t i) const {
    const ui::Rect f = scrollView_->frame();
    return ui::Rect(ui::Float(i) * f.size.width, 0, f.size.width, f.size.height);
}

ui::Rect TDMultiPageView::pageFrame() const {
    const ui::Float h = scrollView_->frame().size.height;
    return ui::Rect(halfIntervalBetweenPages_, (h - pageSize_.height) / 2, pageSize_.width, pageSize_.height);
}

void TDMultiPageView::layoutSubviews() {
    ui::View::layoutSubviews();
    int o = int(ui::Application::sharedApplication()->statusBarOrientation());
    // A new size (its owner laid out again) needs the pages placed again too.
    if (o == currentOrientation_ && bounds().size == laidOutSize_) return;
    currentOrientation_ = o;
    laidOutSize_ = bounds().size;
    resizeScrollViewContent();
    showPageAtIndex(index_);
    restoreFrameForVisiblePages();
}

void TDMultiPageView::resizeScrollViewContent() {
    if (!dataSource_) return;
    pageCount_ = dataSource_->numberOfPagesInMultiPageView(*this);
    pageSize_ = dataSource_->multiPageViewPageSize(*this);
    halfIntervalBetweenPages_ = dataSource_->multiPageViewHalfPageInterval(*this);
    forwarder_->owner = nullptr;
    const ui::Size s = bounds().size;
    const ui::Float B = pageSize_.width + 2 * halfIntervalBetweenPages_;
    scrollView_->setFrame(ui::Rect((s.width - B) / 2, 0, B, s.height));
    scrollView_->setContentSize(ui::Size(B * ui::Float(pageCount_), s.height));
    scrollView_->setContentOffset(ui::Point(scrollOffestForPageAtIndex(index_), 0), false);
    forwarder_->owner = this;
}

void TDMultiPageView::reloadData() {
    for (auto& [i, container] : visiblePages_) container->removeFromSuperview();
    visiblePages_.clear();
    resizeScrollViewContent();
    showPageAtIndex(index_);
    restoreFrameForVisiblePages();
}

void TDMultiPageView::showPageAtIndex(std::size_t i) {
    if (pageCount_ == 0 || !dataSource_) return;
    const std::size_t last = pageCount_ - 1;
    i = std::min(i, last);
    std::vector<std::size_t> wanted{i};
    if (i > 0) wanted.push_back(i - 1);
    if (i < last) wanted.push_back(i + 1);
    for (std::size_t w : wanted) {
        if (visiblePages_.count(w)) continue;
        for (auto& [live, container] : visiblePages_)
            if (std::find(wanted.begin(), wanted.end(), live) == wanted.end()) {
                removeViewAtIndex(live);
                break;
            }
        addViewAtIndex(dataSource_->viewForItemAtIndex(*this, w, nullptr), w);
    }
    setOpacity();
}

void TDMultiPageView::showPageAtIndexWithAnimation(std::size_t i, bool animated) {
    showPageAtIndex(i);
    setScrollViewContentOffset(ui::Point(scrollOffestForPageAtIndex(i), 0), animated);
}

void TDMultiPageView::addPage() {
    resizeScrollViewContent();
    if (pageCount_ == 0) return;
    showPageAtIndexWithAnimation(pageCount_ - 1, true);
}

void TDMultiPageView::addViewAtIndex(const ns::Ref<ui::View>& view, std::size_t i) {
    if (!view || i >= pageCount_) return;
    auto container = ns::make<ui::View>(containerFrame(i));
    container->setBackgroundColor(ui::Color::clearColor());
    view->setFrame(pageFrame());
    container->addSubview(view);
    scrollView_->addSubview(container);
    visiblePages_[i] = container;
}

void TDMultiPageView::removeViewAtIndex(std::size_t i) {
    if (i >= pageCount_) return;
    auto it = visiblePages_.find(i);
    if (it == visiblePages_.end()) return;
    if (auto page = pageOf(it->second)) page->removeFromSuperview();
    it->second->removeFromSuperview();
    visiblePages_.erase(it);
}

void TDMultiPageView::setScrollViewContentOffset(ui::Point offset, bool animated) {
    // An animated move to where the strip already is ends no animation.
    if (animated && !(scrollView_->contentOffset() == offset)) {
        stopInteraction();
        interactionStopped_ = true;
    } else {
        animated = false;
    }
    scrollView_->setContentOffset(offset, animated);
}

void TDMultiPageView::restoreFrameForVisiblePages() {
    for (auto& [i, container] : visiblePages_) {
        container->setFrame(containerFrame(i));
        if (auto page = pageOf(container)) page->setFrame(pageFrame());
    }
}

void TDMultiPageView::setOpacity() {
    const ui::Float B = scrollView_->frame().size.width;
    if (B <= 0) return;
    const ui::Float x = scrollView_->contentOffset().x;
    for (auto& [i, container] : visiblePages_)
        if (auto page = pageOf(container))
            page->setAlpha(std::max<ui::Float>(minimalOpacityPage_, 1 - std::fabs(x / B - ui::Float(i))));
}

void TDMultiPageView::scrollViewDidScroll() {
    const ui::Float B = scrollView_->frame().size.width;
    const ui::Float x = scrollView_->contentOffset().x;
    if (B <= 0 || x < 0 || x > scrollView_->contentSize().width - B) return;
    const std::size_t d = std::size_t(std::floor((x + B / 2) / B));
    if (d == index_) {
        setOpacity();
        return;
    }
    if (d >= pageCount_) return;
    index_ = d;
    showPageAtIndex(d);
    if (delegate_) delegate_->multiPageViewCurrentPageIndexDidChanged(*this);
}

void TDMultiPageView::scrollViewDidEndScrollingAnimation() {
    if (animationName_) {
        if (*animationName_ == "remove_last_page") resizeScrollViewContent();
        animationName_.reset();
    }
    if (interactionStopped_) {
        interactionStopped_ = false;
        resumeInteraction();
    }
    if (delegate_) delegate_->multiPageViewDidEndScrollingAnimation(*this);
}

void TDMultiPageView::removeAnimatedPageAtIndex(std::size_t k) {
    if (k >= pageCount_ || !dataSource_) return;
    if (pageCount_ == 1) {
        auto old = itemViewAtIndex(k);
        auto fresh = dataSource_->viewForItemAtIndex(*this, k, old);
        if (fresh && fresh != old) {
            removeViewAtIndex(k);
            addViewAtIndex(fresh, k);
        }
        setOpacity();
        return;
    }
    if (k == pageCount_ - 1) {
        removeViewAtIndex(k);
        animationName_ = "remove_last_page";
        --pageCount_;
        showPageAtIndexWithAnimation(k - 1, true);
        // Already on the page before: no scroll runs, so the re-read is now.
        if (!interactionStopped_) scrollViewDidEndScrollingAnimation();
        if (index_ != k - 1) {
            index_ = k - 1;
            if (delegate_) delegate_->multiPageViewCurrentPageIndexDidChanged(*this);
        }
        return;
    }
    // A middle page: its follower N slides into its place, and the one after into N's.
    ns::Ref<ui::View> after;
    if (k + 2 < pageCount_) {
        if (!visiblePages_.count(k + 2)) addViewAtIndex(dataSource_->viewForItemAtIndex(*this, k + 2, nullptr), k + 2);
        auto it = visiblePages_.find(k + 2);
        if (it != visiblePages_.end()) {
            after = it->second;
            visiblePages_.erase(it);
        }
    }
    removeViewAtIndex(k);
    ns::Ref<ui::View> next;
    if (auto it = visiblePages_.find(k + 1); it != visiblePages_.end()) {
        next = it->second;
        visiblePages_.erase(it);
    }
    if (next) visiblePages_[k] = next;
    if (after) visiblePages_[k + 1] = after;
    stopInteraction();
    const ui::Rect toK = containerFrame(k), toK1 = containerFrame(k + 1);
    ns::Weak<ui::View> weak = weakSelf<ui::View>();
    ui::View::beginAnimations("remove_middle_page_animation");
    ui::View::setAnimationDuration(0.3);
    ui::View::setAnimationDidStopBlock([weak](const std::string& name, bool, const ns::Value&) {
        if (auto me = std::static_pointer_cast<TDMultiPageView>(weak.lock())) me->customAnimationDidStop(name);
        else resumeInteraction();
    });
    if (next) {
        next->setFrame(toK);
        if (auto page = pageOf(next)) page->setAlpha(1);
    }
    if (after) after->setFrame(toK1);
    ui::View::commitAnimations();
    if (auto page = pageOf(after)) page->setAlpha(minimalOpacityPage_);
}

void TDMultiPageView::customAnimationDidStop(const std::string& name) {
    if (name == "remove_middle_page_animation") {
        resizeScrollViewContent();
        showPageAtIndex(index_);
    }
    resumeInteraction();
}

ns::Ref<ui::View> TDMultiPageView::hitTest(ui::Point point, ui::Event* event) {
    if (!pointInside(point, event)) return nullptr;
    if (!scrollView_->frame().contains(point)) return scrollView_;
    return ui::View::hitTest(point, event);
}

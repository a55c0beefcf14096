#include "files/viewers/BPGalleryView.h"

#include <climits>
#include <cmath>

#include "files/viewers/BPGalleryTransitionFlyView.h"
#include "files/viewers/BPGalleryTransitionPushView.h"
#include "foundation/Perform.h"

namespace {

BPGalleryPage* pageOf(const ns::Ref<ui::View>& v) { return dynamic_cast<BPGalleryPage*>(v.get()); }

bool holdsPage(const ns::Ref<ui::View>& v, int index) {
    auto* p = pageOf(v);
    return p && p->index() == index;
}

constexpr const char* kSelectSelector = "selectCurrentPage";

} // namespace

// The scroll view's delegate. It dies with the gallery, so the scroll view's weak
// link to it never reaches a gallery that is gone.
class BPGalleryView::ScrollEvents : public ui::ScrollViewDelegate {
public:
    explicit ScrollEvents(BPGalleryView* owner) : owner_(owner) {}
    void scrollViewDidScroll(ui::ScrollView&) override { owner_->scrollViewDidScroll(); }
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override {
        owner_->scrollViewDidEndDragging(willDecelerate);
    }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { owner_->scrollViewDidEndDecelerating(); }

private:
    BPGalleryView* owner_;
};

BPGalleryView::BPGalleryView(const ui::Rect& frame) : ui::View(frame) {
    scrollView_ = ns::make<ui::ScrollView>(bounds());
    scrollEvents_ = std::make_shared<ScrollEvents>(this);
    scrollView_->setDelegate(scrollEvents_);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelaysContentTouches(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // Follows a frame applied before the first reload; later changes are set explicitly.
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(scrollView_);
    setTransitionType(kTransitionPush);
}

BPGalleryView::~BPGalleryView() {
    ns::cancelPreviousPerformRequestsWithTarget(this, kSelectSelector);
    scrollView_->setDelegate(ns::Weak<ui::ScrollViewDelegate>());
}

std::vector<ns::Ref<ui::View>> BPGalleryView::visiblePages() const {
    std::vector<ns::Ref<ui::View>> out;
    for (const auto* v : {&center_, &left_, &right_})
        if (*v) out.push_back(*v);
    return out;
}

ns::Ref<ui::View>& BPGalleryView::slotRef(Slot slot) {
    switch (slot) {
    case Slot::Left: return left_;
    case Slot::Right: return right_;
    case Slot::Center: break;
    }
    return center_;
}

void BPGalleryView::setSlot(Slot slot, const ns::Ref<ui::View>& view) {
    ns::Ref<ui::View>& ref = slotRef(slot);
    if (ref == view) return;
    if (ref) ref->removeFromSuperview();
    ref = view;
    if (view) view->setFrame(scrollView_->bounds());
    if (!transitionView_) return;
    switch (slot) {
    case Slot::Left: transitionView_->setLeftView(view); break;
    case Slot::Center: transitionView_->setCenterView(view); break;
    case Slot::Right: transitionView_->setRightView(view); break;
    }
}

ns::Ref<ui::View> BPGalleryView::pageFromDelegate(int index) {
    auto d = delegate_.lock();
    if (!d) return nullptr;
    ns::Ref<ui::View> view = d->galleryView(*this, index);
    // A view that is no page cannot tell which page it shows: it is treated as none.
    auto* page = pageOf(view);
    if (!page) return nullptr;
    page->setIndex(index);
    return view;
}

void BPGalleryView::fillSlot(Slot slot, int index) {
    if (holdsPage(slotRef(slot), index)) return;
    setSlot(slot, pageFromDelegate(index));
}

void BPGalleryView::reload() {
    auto keep = weak_from_this().lock();
    setSlot(Slot::Left, nullptr);
    setSlot(Slot::Center, nullptr);
    setSlot(Slot::Right, nullptr);
    auto d = delegate_.lock();
    int count = d ? d->numberOfPagesInGalleryView(*this) : 0;
    pagesCount_ = count < 0 ? 0 : count;
    ui::Size size = scrollView_->bounds().size;
    scrollView_->setContentSize({size.width * pagesCount_, size.height});
    if (size.width > 0 && pagesCount_ > 0) {
        auto page = static_cast<long long>(std::floor(scrollView_->contentOffset().x / size.width));
        if (page >= pagesCount_) setCurrentPage(pagesCount_ - 1);
    }
    update();
}

void BPGalleryView::update() {
    if (isUpdateDisabled_ || pagesCount_ < 1) return;
    ui::Float w = scrollView_->bounds().size.width;
    if (w <= 0) return;
    ui::Float x = scrollView_->contentOffset().x;
    // The page whose middle is visible (whole part, so a small bounce before the
    // first page still counts as the first).
    setCurrentPage(static_cast<int>((x + w / 2) / w));
    if (transitionView_) transitionView_->setProgress((x - currentPage_ * w) / w);
    placeTransitionView();
}

void BPGalleryView::placeTransitionView() {
    if (!transitionView_) return;
    transitionView_->setFrame(ui::Rect(ui::Point{scrollView_->contentOffset().x, 0}, scrollView_->bounds().size));
}

void BPGalleryView::setCurrentPage(int page) {
    auto keep = weak_from_this().lock();
    if (pagesCount_ < 1) {
        reload();
        if (pagesCount_ > 0) setCurrentPage(page);
        select();
        return;
    }
    if (page < 0 || page >= pagesCount_) return;
    if (page == currentPage_ - 1) {
        ns::Ref<ui::View> oldRight = right_;
        right_ = center_;
        center_ = left_;
        left_ = oldRight;
        if (transitionView_) transitionView_->shiftRight();
    } else if (page == currentPage_ + 1) {
        ns::Ref<ui::View> oldLeft = left_;
        left_ = center_;
        center_ = right_;
        right_ = oldLeft;
        if (transitionView_) transitionView_->shiftLeft();
    }
    currentPage_ = page;
    fillSlot(Slot::Center, page);
    if (page > 0) fillSlot(Slot::Left, page - 1);
    else setSlot(Slot::Left, nullptr);
    if (page < pagesCount_ - 1) fillSlot(Slot::Right, page + 1);
    else setSlot(Slot::Right, nullptr);
    if (!scrollView_->isDragging() && !scrollView_->isDecelerating())
        scrollView_->setContentOffset({page * scrollView_->bounds().size.width, 0}, false);
}

void BPGalleryView::setCurrentPage(int page, bool animated, std::function<void()> completion) {
    if (page == currentPage_ && pagesCount_ > 0) {
        if (completion) completion();
        return;
    }
    if (!animated || !transitionView_ || pagesCount_ < 1 || page < 0 || page >= pagesCount_) {
        setCurrentPage(page);
        if (completion) completion();
        return;
    }
    // The incoming page waits in the slot on the side it comes from.
    bool forward = page > currentPage_;
    Slot side = forward ? Slot::Right : Slot::Left;
    fillSlot(side, page);
    auto self = std::static_pointer_cast<BPGalleryView>(shared_from_this());
    transitionView_->setProgress(forward ? 1.0 : -1.0, true, [self, page, completion](bool) {
        self->setCurrentPage(page);
        if (completion) completion();
        self->select();
    });
}

void BPGalleryView::select() {
    cancelSelection();
    auto keep = weak_from_this().lock();
    auto* centre = pageOf(center_);
    if (centre) centre->setSelected(true);
    for (const auto* v : {&left_, &right_})
        if (auto* p = pageOf(*v); p && p->isSelected()) p->setSelected(false);
    // An empty gallery, or a page the delegate could not supply, has nothing to select.
    if (!centre) return;
    if (auto d = delegate_.lock()) d->galleryViewDidSelectPageAtIndex(*this, centre->index());
}

void BPGalleryView::scheduleSelection() {
    cancelSelection();
    ns::Weak<BPGalleryView> weak = std::static_pointer_cast<BPGalleryView>(shared_from_this());
    ns::performSelector(this, kSelectSelector, kSelectionDelay, [weak] {
        if (auto self = weak.lock()) self->select();
    });
}

void BPGalleryView::cancelSelection() { ns::cancelPreviousPerformRequestsWithTarget(this, kSelectSelector); }

void BPGalleryView::scrollViewDidScroll() {
    auto keep = weak_from_this().lock();
    update();
    if (!scrollView_->isTracking()) return;
    for (const auto* v : {&left_, &right_, &center_})
        if (auto* p = pageOf(*v)) p->didScroll();
    cancelSelection();
    if (auto d = delegate_.lock()) d->galleryViewDidScroll(*this);
}

void BPGalleryView::scrollViewDidEndDragging(bool willDecelerate) {
    if (!willDecelerate) scheduleSelection();
}

void BPGalleryView::scrollViewDidEndDecelerating() { scheduleSelection(); }

void BPGalleryView::setFrame(const ui::Rect& frame) {
    if (pagesCount_ < 1 || pagesCount_ == INT_MAX) {
        ui::View::setFrame(frame);
        return;
    }
    isUpdateDisabled_ = true;
    ui::Float oldWidth = scrollView_->bounds().size.width;
    ui::Float x = scrollView_->contentOffset().x;
    ui::Float h = 0, r = x;
    if (x >= 0 && oldWidth > 0) {
        h = std::floor(x / oldWidth);
        r = x - h * oldWidth;
    }
    ui::View::setFrame(frame);
    scrollView_->setFrame(bounds());
    ui::Size size = scrollView_->bounds().size;
    scrollView_->setContentSize({size.width * pagesCount_, size.height});
    ui::Float fraction = oldWidth > 0 ? r / oldWidth : 0;
    scrollView_->setContentOffset({fraction * size.width + h * size.width, 0});
    placeTransitionView();
    isUpdateDisabled_ = false;
}

void BPGalleryView::setTransitionType(int type) {
    if (transitionView_) transitionView_->removeFromSuperview();
    transitionView_ = nullptr;
    transitionType_ = type;
    if (type == kTransitionFly) transitionView_ = ns::make<BPGalleryTransitionFlyView>(scrollView_->bounds());
    else if (type == kTransitionPush)
        transitionView_ = ns::make<BPGalleryTransitionPushView>(scrollView_->bounds(), 0);
    if (transitionView_) {
        scrollView_->addSubview(transitionView_);
        transitionView_->setAnimationDuration(transitionAnimationDuration_);
        transitionView_->setLeftView(left_);
        transitionView_->setRightView(right_);
        transitionView_->setCenterView(center_);
    }
    update();
}

void BPGalleryView::setTransitionAnimationDuration(double seconds) {
    transitionAnimationDuration_ = seconds;
    if (transitionView_) transitionView_->setAnimationDuration(seconds);
}

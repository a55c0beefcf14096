#pragma once
// A horizontally paging view over any number of delegate-supplied pages that
// keeps at most three page views alive: the page in view and its neighbours.
// The scroll view supplies the gesture and the position; a transition view
// (push or fly) draws the pages for that position.
#include <functional>
#include <vector>

#include "files/viewers/BPGalleryTransitionView.h"
#include "uikit/ScrollView.h"
#include "uikit/View.h"

class BPGalleryView;

// Adopted by page views. The selection and scroll calls are optional: their
// default bodies make the gallery pass a page by.
class BPGalleryPage {
public:
    virtual ~BPGalleryPage() = default;
    virtual int index() const = 0;
    virtual void setIndex(int index) = 0;
    virtual void didScroll() {}
    virtual bool isSelected() const { return false; }
    virtual void setSelected(bool) {}
};

class BPGalleryViewDelegate {
public:
    virtual ~BPGalleryViewDelegate() = default;
    virtual int numberOfPagesInGalleryView(BPGalleryView& gallery) = 0;
    // A new view adopting BPGalleryPage, or null when the page cannot be shown.
    virtual ns::Ref<ui::View> galleryView(BPGalleryView& gallery, int index) = 0;
    virtual void galleryViewDidSelectPageAtIndex(BPGalleryView&, int /*index*/) {}
    virtual void galleryViewDidScroll(BPGalleryView&) {}
};

class BPGalleryView : public ui::View {
public:
    static constexpr int kTransitionPush = 0;
    static constexpr int kTransitionFly = 1;
    // Selection waits this long after the pages settle.
    static constexpr double kSelectionDelay = 0.5;

    explicit BPGalleryView(const ui::Rect& frame = ui::Rect());
    ~BPGalleryView() override;

    BPGalleryViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<BPGalleryViewDelegate>& d) { delegate_ = d; }

    // Asks the delegate again for the page count and rebuilds the slots.
    void reload();
    int pagesCount() const { return pagesCount_; }

    int currentPage() const { return currentPage_; }
    // Moves to the page at once; an index past the last page is ignored.
    void setCurrentPage(int page);
    // Animated through the transition view when asked; completion may be null.
    void setCurrentPage(int page, bool animated, std::function<void()> completion);

    const ns::Ref<ui::View>& currentPageView() const { return center_; }
    // The existing slot views: centre, left, right.
    std::vector<ns::Ref<ui::View>> visiblePages() const;
    const ns::Ref<ui::View>& leftView() const { return left_; }
    const ns::Ref<ui::View>& rightView() const { return right_; }

    const ns::Ref<ui::ScrollView>& scrollView() const { return scrollView_; }
    const ns::Ref<BPGalleryTransitionView>& transitionView() const { return transitionView_; }
    int transitionType() const { return transitionType_; }
    // 0 push, 1 fly; any other value leaves no transition view (nothing is drawn).
    void setTransitionType(int type);
    double transitionAnimationDuration() const { return transitionAnimationDuration_; }
    void setTransitionAnimationDuration(double seconds);

    // Keeps the page and the fraction of a page in view.
    void setFrame(const ui::Rect& frame) override;

private:
    class ScrollEvents;
    enum class Slot { Left, Center, Right };

    void update();
    void select();
    void scheduleSelection();
    void cancelSelection();
    ns::Ref<ui::View> pageFromDelegate(int index);
    // Keeps the slot's view when it already shows index, else asks for the page.
    void fillSlot(Slot slot, int index);
    void setSlot(Slot slot, const ns::Ref<ui::View>& view);
    ns::Ref<ui::View>& slotRef(Slot slot);
    void placeTransitionView();

    void scrollViewDidScroll();
    void scrollViewDidEndDragging(bool willDecelerate);
    void scrollViewDidEndDecelerating();

    int pagesCount_ = 0;
    bool isUpdateDisabled_ = false;
    ns::Weak<BPGalleryViewDelegate> delegate_;
    int currentPage_ = 0;
    ns::Ref<ui::ScrollView> scrollView_;
    ns::Ref<ScrollEvents> scrollEvents_;
    ns::Ref<ui::View> left_, center_, right_;
    ns::Ref<BPGalleryTransitionView> transitionView_;
    int transitionType_ = kTransitionPush;
    double transitionAnimationDuration_ = 0.5;
};

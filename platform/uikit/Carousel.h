#pragma once
// A horizontally scrolling row of item views around a centred current item, in a
// flat (linear) or cover-flow layout: the data source gives the views (reusing
// those that scrolled away), the delegate hears of taps and index changes and may
// tune the layout's options. Dragging scrolls; on release the row settles on the
// nearest item; a tapped item may be centred. Main thread.
#include <map>
#include <vector>

#include "uikit/PanGestureRecognizer.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/View.h"

namespace ui {

class Carousel;

enum class CarouselType : int { Linear = 0, CoverFlow = 7 };

// The layout's tunables, by number.
enum class CarouselOption : int {
    Wrap = 0,
    ShowBackfaces = 1,
    OffsetMultiplier = 2,
    VisibleItems = 3,
    Count = 4,
    Arc = 5,
    Angle = 6,
    Radius = 7,
    Tilt = 8,
    Spacing = 9,
};

class CarouselDataSource {
public:
    virtual ~CarouselDataSource() = default;
    virtual int numberOfItemsInCarousel(Carousel& carousel) = 0;
    // A view for the item; reusing is a view that went out of sight, or null.
    virtual ns::Ref<View> viewForItemAtIndex(Carousel& carousel, int index, const ns::Ref<View>& reusing) = 0;
};

class CarouselDelegate {
public:
    virtual ~CarouselDelegate() = default;
    virtual bool shouldSelectItemAtIndex(Carousel&, int) { return true; }
    virtual void didSelectItemAtIndex(Carousel&, int) {}
    virtual void currentItemIndexDidChange(Carousel&) {}
    virtual Float valueForOption(Carousel&, CarouselOption, Float value) { return value; }
};

class Carousel : public View, public GestureRecognizerDelegate {
public:
    explicit Carousel(const Rect& frame = Rect());
    ~Carousel() override;

    CarouselType type() const { return type_; }
    void setType(CarouselType t);
    void setDataSource(const ns::Weak<CarouselDataSource>& d) { dataSource_ = d; }
    void setDelegate(const ns::Weak<CarouselDelegate>& d) { delegate_ = d; }
    bool centerItemWhenSelected() const { return centerItemWhenSelected_; }
    void setCenterItemWhenSelected(bool on) { centerItemWhenSelected_ = on; }
    // The share of the release speed kept each second (0: stop at once, 1: glide on).
    Float decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(Float r) { decelerationRate_ = r; }
    // Shifts where the items are drawn.
    Size contentOffset() const { return contentOffset_; }
    void setContentOffset(Size s);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }

    int numberOfItems() const { return count_; }
    // -1 with no items.
    int currentItemIndex() const;
    void setCurrentItemIndex(int index);
    void scrollToItemAtIndex(int index, bool animated);
    Float scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(Float offset);
    // The width of one item (the first item view's), in points.
    Float itemWidth() const { return itemWidth_; }
    ns::Ref<View> currentItemView() const { return itemViewAtIndex(currentItemIndex()); }
    // The container of a visible item (the view the data source gave sits in it); null when not loaded.
    ns::Ref<View> itemViewAtIndex(int index) const;
    std::vector<int> indexesForVisibleItems() const;
    void reloadData();
    void reloadItemAtIndex(int index, bool animated);
    // The option's value after the delegate's word.
    Float valueForOption(CarouselOption option, Float value);

    void layoutSubviews() override;
    // Touches on controls, tables and their rows stay theirs.
    bool shouldReceiveTouch(GestureRecognizer&, Touch& touch) override;

private:
    void didPan(PanGestureRecognizer& pan);
    void didTap(TapGestureRecognizer& tap);
    void loadVisibleItems();
    ns::Ref<View> loadItem(int index);
    void layoutItems();
    int clamp(int index) const;
    void scrollFinished();
    CarouselDataSource* dataSource() const { return dataSource_.lock().get(); }
    CarouselDelegate* delegate() const { return delegate_.lock().get(); }

    CarouselType type_ = CarouselType::Linear;
    ns::Weak<CarouselDataSource> dataSource_;
    ns::Weak<CarouselDelegate> delegate_;
    bool centerItemWhenSelected_ = true, scrollEnabled_ = true;
    Float decelerationRate_ = 0.95f;
    Size contentOffset_;
    int count_ = 0;
    Float scrollOffset_ = 0, startOffset_ = 0;
    int lastIndex_ = -1;
    Float itemWidth_ = 0;
    ns::Ref<View> contentView_;
    std::map<int, ns::Ref<View>> containers_;
    std::vector<ns::Ref<View>> reusable_;
    ns::Ref<PanGestureRecognizer> pan_;
    ns::Ref<TapGestureRecognizer> tap_;
    bool wired_ = false;
};

} // namespace ui

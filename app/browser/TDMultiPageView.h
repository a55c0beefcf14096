#pragma once
// A horizontally paged strip of equally sized pages from a data source: the
// centred page with its neighbours partly visible and faded at both sides. Only
// the centred page and its two neighbours are alive; a removed page's followers
// slide into the gap.
#include <map>
#include <optional>
#include <string>

#include "uikit/ScrollView.h"

class TDMultiPageView;

class TDMultiPageViewDataSource {
public:
    virtual ~TDMultiPageViewDataSource() = default;
    virtual std::size_t numberOfPagesInMultiPageView(TDMultiPageView& strip) = 0;
    virtual ns::Ref<ui::View> viewForItemAtIndex(TDMultiPageView& strip, std::size_t index,
                                                 const ns::Ref<ui::View>& reusingView) = 0;
    virtual ui::Size multiPageViewPageSize(TDMultiPageView& strip) = 0;
    virtual ui::Float multiPageViewHalfPageInterval(TDMultiPageView& strip) = 0;
};

class TDMultiPageViewDelegate {
public:
    virtual ~TDMultiPageViewDelegate() = default;
    virtual void multiPageViewCurrentPageIndexDidChanged(TDMultiPageView& strip) { (void)strip; }
    virtual void multiPageViewDidEndScrollingAnimation(TDMultiPageView& strip) { (void)strip; }
};

class TDMultiPageView : public ui::View {
public:
    explicit TDMultiPageView(const ui::Rect& frame = ui::Rect());
    ~TDMultiPageView() override;

    TDMultiPageViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TDMultiPageViewDataSource* d) { dataSource_ = d; }
    TDMultiPageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TDMultiPageViewDelegate* d) { delegate_ = d; }
    float minimalOpacityPage() const { return minimalOpacityPage_; }
    void setMinimalOpacityPage(float f) { minimalOpacityPage_ = f; }
    const std::optional<std::string>& animationName() const { return animationName_; }
    void setAnimationName(std::optional<std::string> n) { animationName_ = std::move(n); }

    std::size_t currentPage() const { return index_; }
    void setCurrentPage(std::size_t i) { index_ = i; }
    ns::Ref<ui::View> currentItemView() const;
    // The live page view at an index, or null.
    ns::Ref<ui::View> itemViewAtIndex(std::size_t i) const;
    std::size_t pageCount() const { return pageCount_; }
    const ns::Ref<ui::ScrollView>& scrollView() const { return scrollView_; }

    void reloadData();
    void showPageAtIndex(std::size_t i);
    void showPageAtIndexWithAnimation(std::size_t i, bool animated);
    void addPage();
    // The data source must already report the reduced count.
    void removeAnimatedPageAtIndex(std::size_t k);
    void addViewAtIndex(const ns::Ref<ui::View>& view, std::size_t i);
    void removeViewAtIndex(std::size_t i);
    ui::Float scrollOffestForPageAtIndex(std::size_t i) const;
    void setScrollViewContentOffset(ui::Point offset, bool animated);
    void restoreFrameForVisiblePages();
    void setOpacity();
    void resizeScrollViewContent();

    void layoutSubviews() override;
    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override;

    // The scroll view's calls.
    void scrollViewDidScroll();
    void scrollViewDidEndScrollingAnimation();
    void customAnimationDidStop(const std::string& name);

private:
    class ScrollForwarder;
    ui::Rect containerFrame(std::size_t i) const;
    ui::Rect pageFrame() const;

    ns::Ref<ui::ScrollView> scrollView_;
    ns::Ref<ScrollForwarder> forwarder_;
    // Live pages by index: the container and the page view inside it.
    std::map<std::size_t, ns::Ref<ui::View>> visiblePages_;
    std::size_t index_ = 0;
    ui::Float halfIntervalBetweenPages_ = 0;
    ui::Size pageSize_;
    std::size_t pageCount_ = 0;
    int currentOrientation_ = 0;
    ui::Size laidOutSize_;
    TDMultiPageViewDataSource* dataSource_ = nullptr;
    float minimalOpacityPage_ = 0.2f;
    TDMultiPageViewDelegate* delegate_ = nullptr;
    std::optional<std::string> animationName_;
    bool interactionStopped_ = false;
};

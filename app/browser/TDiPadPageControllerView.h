#pragma once
// The iPad's tab overview: a grid of tab cells, three by three per screen, in a
// horizontally paged scroll view with a dot per screen, and a "New Page" cell
// after the last tab. At most 27 tabs; closing a tab moves the later cells back
// row by row.
#include <map>
#include <optional>
#include <vector>

#include "browser/TDPageControllerView.h"
#include "browser/TDiPadPageView.h"
#include "uikit/PageControl.h"
#include "uikit/ScrollView.h"

class TDiPadPageControllerView : public TDPageControllerView, public TDiPadCellDelegate, public ns::Coding {
public:
    // The coded form (nothing in the product archives a switcher): the frames of
    // its background, scroll, content and page-control views, its sizes, the
    // end-of-removal flag, the last orientation and the pending new page's address.
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;
    ui::Size intervalFromEdge() const { return intervalFromEdge_; }
    ui::Size pageSizeWithIntervalBetweenPages() const { return pageSizeWithIntervalBetweenPages_; }
    int lastOrientation() const { return lastOrientation_; }
    const std::optional<std::string>& addNewPageURL() const { return addNewPageURL_; }

    explicit TDiPadPageControllerView(const ui::Rect& frame = ui::Rect());
    ~TDiPadPageControllerView() override;

    std::size_t indexCurrentPage() override { return std::size_t(index_); }
    std::size_t numberPages() override { return numberPages_; }
    void setMaxNumberPages(std::size_t n) override;

    void addNewPage(const std::string& url, CustomWebView& webView, const ns::Ref<TDURLContainer>& list) override;
    void addNewPageWithPreviewImage(const std::string& url, CustomWebView& webView, const ns::Ref<TDURLContainer>& list,
                                    const ns::Ref<ui::Image>& image) override;
    TDSaveRecord dataForSave(CustomWebView& webView, const ns::Ref<ui::Image>& image) override;
    void saveCurrentPageDataFromWebView(CustomWebView& webView) override;
    void saveCurrentPageDataFromWebViewWithList(CustomWebView& webView, const ns::Ref<TDURLContainer>& list) override;
    void saveCurrentPageDataFromWebViewAndSaveImageAsPreview(CustomWebView& webView,
                                                             const ns::Ref<ui::Image>& image) override;
    void saveAsynchCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                              const ns::Ref<TDURLContainer>& list) override;
    void savePageWithData(const TDSaveRecord& record);
    void refreshUIWithData(const TDSaveRecord& record) override;
    bool clearHistory();
    void clearPageHistory(const ns::Notification* notification) override;
    ui::Rect frameOfCurrentPageInCoordinateSystemView(const ui::View* view) override;
    // Nothing is unloaded on the iPad.
    void unloadAllComponents() {}

    void iPadCellClosed(TDiPadPageView& cell) override;
    // Null stands for the "New Page" cell.
    void iPadCellChose(TDiPadPageView* cell) override;

    void setPageSizeWithOrientation(int orientation);
    ui::Rect cellRectForIndex(std::size_t i) const;
    void resizeScrollViewContent();
    void resizeAllPages();
    void refreshEnableAddNewPageAndPageControl();
    void pageControlValueChanged();
    void layoutSubviews() override;

    // The scroll view's calls.
    void scrollViewDidScroll();
    void scrollViewDidEndScrollingAnimation();

    ns::Ref<TDiPadPageView> cellAtIndex(int i) const;
    const ns::Ref<TDiPadPageView>& addNewPageCell() const { return addNewPageCell_; }
    const ns::Ref<ui::ScrollView>& contentScroll() const { return contentScroll_; }
    const ns::Ref<ui::PageControl>& pageControl() const { return pageControl_; }
    ui::Size pageSize() const { return pageSize_; }
    bool removePageEnded() const { return removePageEnded_; }

private:
    class ScrollForwarder;
    void addCellToIndex(std::size_t i);
    void callDelegateWhatPageChose();
    void reportChosenPage();
    void shrinkEnded(TDiPadPageView& cell);
    void moveRow(std::size_t rowStart, std::size_t k, bool firstRow);
    void completeClose();
    std::size_t shownScreen() const;

    ns::Ref<ui::ImageView> backgroundImageView_;
    ns::Ref<ui::ScrollView> contentScroll_;
    ns::Ref<ScrollForwarder> forwarder_;
    ns::Ref<ui::View> contentView_;
    ns::Ref<ui::PageControl> pageControl_;
    ui::Size intervalFromEdge_;
    ui::Size pageSizeWithIntervalBetweenPages_;
    ui::Size pageSize_;
    std::map<int, ns::Ref<TDiPadPageView>> listPages_;
    ns::Ref<TDiPadPageView> addNewPageCell_;
    int numberAddNewPage_ = TDiPadPageView::kNumberAddNewPage;
    bool removePageEnded_ = true;
    int lastOrientation_ = 0;
    ui::Size laidOutSize_;
    std::optional<std::string> addNewPageURL_;
    std::size_t numberPages_ = 0;
    int index_ = 0;
    bool pageControlValueChanged_ = false;
    std::size_t closingCount_ = 0;
    std::vector<ns::NotificationCenter::Token> observers_;
};

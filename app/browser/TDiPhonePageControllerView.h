#pragma once
// The iPhone's tab overview: the user's saved tabs as a paged strip of pictures,
// the centred tab's address and title above it, a dot per tab below it and a
// toolbar with "New Page" and "Done". At most 20 tabs.
#include <optional>
#include <vector>

#include "browser/TDMultiPageView.h"
#include "browser/TDPageControlWrapper.h"
#include "browser/TDPageControllerView.h"
#include "browser/TDiPhonePageView.h"
#include "foundation/Notification.h"
#include "uikit/Label.h"
#include "uikit/Toolbar.h"

class TDiPhonePageControllerView : public TDPageControllerView,
                                   public TDPageDelegate,
                                   public TDMultiPageViewDataSource,
                                   public TDMultiPageViewDelegate {
public:
    static constexpr int kNewPageTag = 8733;
    static constexpr int kDoneTag = 8734;

    explicit TDiPhonePageControllerView(const ui::Rect& frame = ui::Rect());
    ~TDiPhonePageControllerView() override;

    std::size_t indexCurrentPage() override { return multiPageView_->currentPage(); }
    std::size_t numberPages() override { return dataProvider()->count(); }
    void setMaxNumberPages(std::size_t n) override;

    void addNewPage(const std::string& url, CustomWebView& webView, const ns::Ref<TDURLContainer>& list) override;
    void addNewPageWithPreviewImage(const std::string& url, CustomWebView& webView, const ns::Ref<TDURLContainer>& list,
                                    const ns::Ref<ui::Image>& image) override;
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

    // --- the strip's data source and delegate ---
    std::size_t numberOfPagesInMultiPageView(TDMultiPageView& strip) override;
    ns::Ref<ui::View> viewForItemAtIndex(TDMultiPageView& strip, std::size_t index,
                                         const ns::Ref<ui::View>& reusingView) override;
    ui::Size multiPageViewPageSize(TDMultiPageView& strip) override;
    ui::Float multiPageViewHalfPageInterval(TDMultiPageView& strip) override;
    void multiPageViewCurrentPageIndexDidChanged(TDMultiPageView& strip) override;
    void multiPageViewDidEndScrollingAnimation(TDMultiPageView& strip) override;

    // --- the cells ---
    void pageClosed(TDiPhonePageView& page) override;
    void pageChose(TDiPhonePageView& page) override;

    void btnAddClick();
    void btnBackClick();
    void initToolBar();
    void reinitToolBar();
    void refreshEnableAddNewPageButton();
    void pageControlValueChanged();
    void memoryUsageToOptimizationNotification(bool on);
    void layoutSubviews() override;

    const ns::Ref<ui::Label>& urlLabel() const { return urlLabel_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<ui::PageControl>& pageControl() const { return pageControl_; }
    const ns::Ref<ui::Toolbar>& toolBar() const { return toolBar_; }
    const ns::Ref<TDMultiPageView>& multiPageView() const { return multiPageView_; }
    const std::optional<std::string>& addNewPageURL() const { return addNewPageURL_; }
    bool hasTitleCache() const { return titleList_.has_value(); }

private:
    void applyLayout(bool portrait);
    void showLabelsForIndex(std::size_t i);
    void callDelegateWhatPageChose();
    ns::Ref<ui::BarButtonItem> newPageItem() const;

    ns::Ref<ui::Label> urlLabel_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<TDPageControlWrapper> pageControlWrapper_;
    ns::Ref<ui::PageControl> pageControl_;
    ns::Ref<ui::Toolbar> toolBar_;
    ns::Ref<TDMultiPageView> multiPageView_;
    ui::Rect rectPage_;
    ns::Ref<ui::ImageView> background_;
    int lastOrientation_ = 0;
    ui::Size laidOutSize_;
    std::optional<std::string> addNewPageURL_;
    // Titles and addresses by tab index; they exist while memory is saved.
    using Cache = std::vector<std::optional<std::string>>;
    std::optional<Cache> titleList_;
    std::optional<Cache> urlList_;
    bool isAddNewPage_ = false;
    std::vector<ns::NotificationCenter::Token> observers_;
};

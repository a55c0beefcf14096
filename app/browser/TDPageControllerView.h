#pragma once
// The tab switcher's base: the current user's tab store, the current tab, the
// lists saved per tab, and the save thread that writes tabs in the background.
// Records reach the thread first in, first out, keyed by the tab's own base name
// and coalesced per tab, so a save never lands in another tab's files and an
// older save never overwrites a newer one.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "browser/TDDataProvider.h"
#include "browser/TDURLContainer.h"
#include "foundation/Notification.h"
#include "uikit/View.h"

class CustomWebView;
class TDPageControllerView;

inline constexpr const char* SET_MEMORY_USAGE_TO_OPTIMIZATION_NOTIFICATION = "SET_MEMORY_USAGE_TO_OPTIMIZATION_NOTIFICATION";
// The last chosen tab is kept under this key followed by the user name.
inline constexpr const char* td_ud_browser_multipage_last_page_number = "td_ud_browser_multipage_last_page_number";

// What the save thread hands a tab's pictures back to (the switcher's cell).
class TDPagePreview {
public:
    virtual ~TDPagePreview() = default;
    virtual void setImage(const ns::Ref<ui::Image>& image) = 0;
    virtual void setAlbumImage(const ns::Ref<ui::Image>& image) = 0;
};

class TDPageControllerDelegate {
public:
    virtual ~TDPageControllerDelegate() = default;
    virtual void userChosePageWichStringURL(TDPageControllerView& controller, const std::string& url, std::size_t number,
                                            const ui::Rect& frame) {
        (void)controller, (void)url, (void)number, (void)frame;
    }
    virtual void closePageNumber(TDPageControllerView& controller, std::size_t number) { (void)controller, (void)number; }
    virtual void userIdChangedFrom(TDPageControllerView& controller, const std::string& from, const std::string& to) {
        (void)controller, (void)from, (void)to;
    }
};

class TDPageControllerView : public ui::View {
public:
    explicit TDPageControllerView(const ui::Rect& frame = ui::Rect());
    ~TDPageControllerView() override;

    static void clearHistory();
    static void clearHistoryForUserID(const std::optional<std::string>& userID);
    static void setEnableCookieManager(bool on);
    static bool enableCookieManager();
    // Posts SET_MEMORY_USAGE_TO_OPTIMIZATION_NOTIFICATION with the new value.
    static void setMemoryUsageToOptimization(bool on);
    static bool memoryUsageToOptimization();

    const ns::Ref<TDDataProvider>& dataProvider() const { return store_; }
    virtual std::size_t indexCurrentPage() { return index_; }
    void setIndexCurrentPage(std::size_t i) { index_ = i; }
    virtual std::size_t numberPages() { return store_->count(); }
    std::size_t maxNumberPages() const { return maxNumberPages_; }
    virtual void setMaxNumberPages(std::size_t n) { maxNumberPages_ = n; }
    // The only place where the tab limit is tested.
    bool canAddNewPage() { return numberPages() < maxNumberPages_; }
    bool pageChanged() { return oldIndex_ != long(indexCurrentPage()); }
    ns::Ref<ns::URL> URLPageAtIndex(std::size_t index);
    std::string userID() const { return store_->userID(); }
    void setUserID(const std::string& name);

    // --- saving ---
    // The page's preview, address and title.
    virtual TDSaveRecord dataForSave(CustomWebView& webView, const ns::Ref<ui::Image>& image);
    TDSaveRecord dataForSave(CustomWebView& webView);
    void saveCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                        const ns::Ref<TDURLContainer>& list);
    virtual bool saveOnlyList(const ns::Ref<TDURLContainer>& list);
    ns::Ref<TDURLContainer> currentPageHistoryURLConteiner();
    // Queues the tab's address and title for the save thread.
    void saveAsynchCurrentPage(const std::string& url, const std::string& title);
    // Waits until every queued save is written (termination, tests).
    void flushSaves();

    // --- what the switchers answer ---
    virtual void saveCurrentPageDataFromWebView(CustomWebView& webView) { (void)webView; }
    virtual void saveCurrentPageDataFromWebViewWithList(CustomWebView& webView, const ns::Ref<TDURLContainer>& list) {
        (void)webView, (void)list;
    }
    virtual void saveCurrentPageDataFromWebViewAndSaveImageAsPreview(CustomWebView& webView,
                                                                     const ns::Ref<ui::Image>& image) {
        (void)webView, (void)image;
    }
    virtual void saveAsynchCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                                      const ns::Ref<TDURLContainer>& list) {
        (void)webView, (void)image, (void)list;
    }
    virtual void addNewPage(const std::string& url, CustomWebView& webView, const ns::Ref<TDURLContainer>& list) {
        (void)url, (void)webView, (void)list;
    }
    virtual void addNewPageWithPreviewImage(const std::string& url, CustomWebView& webView,
                                            const ns::Ref<TDURLContainer>& list, const ns::Ref<ui::Image>& image) {
        (void)url, (void)webView, (void)list, (void)image;
    }
    // After the store was cleared (notification) or the user changed (null).
    virtual void clearPageHistory(const ns::Notification* notification) { (void)notification; }
    virtual void refreshUIWithData(const TDSaveRecord& record) { (void)record; }
    // The current tab's preview in view's coordinates; zero when there is none.
    virtual ui::Rect frameOfCurrentPageInCoordinateSystemView(const ui::View* view) {
        (void)view;
        return ui::Rect();
    }

    TDPageControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TDPageControllerDelegate* d) { delegate_ = d; }

protected:
    // Queues a record with its picture; the thread hands the stored previews to page.
    void queueSave(const TDSaveRecord& record, std::size_t index, const ns::Ref<ui::View>& page);
    std::string lastPageKey() const { return std::string(td_ud_browser_multipage_last_page_number) + userID(); }
    long oldIndex_ = 0;
    std::size_t maxNumberPages_ = 0;

private:
    struct Record {
        std::string baseName;
        TDSaveRecord data;
        std::size_t index = 0;
        ns::Weak<ui::View> page;
    };
    void threadForSaveMethod();
    void enqueue(Record r);

    ns::Ref<TDDataProvider> store_;
    std::size_t index_ = 0;
    TDPageControllerDelegate* delegate_ = nullptr;
    std::mutex queueLock_;
    std::condition_variable condition_;
    std::deque<Record> saveQueque_;
    bool busy_ = false;
    bool end_ = false;
    std::thread thread_;
};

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
#include "uikit/View.h"

class TDPageControllerView;

class TDPageControllerDelegate {
public:
    virtual ~TDPageControllerDelegate() = default;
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

    const ns::Ref<TDDataProvider>& dataProvider() const { return store_; }
    std::size_t indexCurrentPage() const { return index_; }
    void setIndexCurrentPage(std::size_t i) { index_ = i; }
    std::size_t numberPages() { return store_->count(); }
    std::string userID() const { return store_->userID(); }
    void setUserID(const std::string& name);

    bool saveOnlyList(const ns::Ref<TDURLContainer>& list);
    ns::Ref<TDURLContainer> currentPageHistoryURLConteiner();
    // Queues the tab's address and title for the save thread.
    void saveAsynchCurrentPage(const std::string& url, const std::string& title);
    // Waits until every queued save is written (termination, tests).
    void flushSaves();

    TDPageControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TDPageControllerDelegate* d) { delegate_ = d; }

private:
    struct Record {
        std::string baseName;
        std::string url;
        std::string title;
    };
    void threadForSaveMethod();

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

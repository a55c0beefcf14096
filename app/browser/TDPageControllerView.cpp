#include "browser/TDPageControllerView.h"

#include <algorithm>

#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "browser/CustomWebView.h"
#include "browser/TDCookieManager.h"

namespace {
// Set and read on the main thread only.
bool cookieManagerOn = false;
bool memoryOptimization = false;
} // namespace

TDPageControllerView::TDPageControllerView(const ui::Rect& frame) : ui::View(frame), store_(ns::make<TDDataProvider>()) {
    store_->loadListFiles();
    thread_ = std::thread([this] { threadForSaveMethod(); });
}

TDPageControllerView::~TDPageControllerView() {
    {
        std::lock_guard l(queueLock_);
        end_ = true;
    }
    condition_.notify_all();
    // The pass under way and what is queued are written before the thread ends.
    if (thread_.joinable()) thread_.join();
}

void TDPageControllerView::setEnableCookieManager(bool on) { cookieManagerOn = on; }
bool TDPageControllerView::enableCookieManager() { return cookieManagerOn; }

void TDPageControllerView::setMemoryUsageToOptimization(bool on) {
    memoryOptimization = on;
    ns::NotificationCenter::defaultCenter().post(SET_MEMORY_USAGE_TO_OPTIMIZATION_NOTIFICATION, ns::Value(on));
}
bool TDPageControllerView::memoryUsageToOptimization() { return memoryOptimization; }

ns::Ref<ns::URL> TDPageControllerView::URLPageAtIndex(std::size_t index) {
    if (index >= numberPages()) return nullptr;
    return ns::URL::URLWithString(store_->metadataAtIndex(index).first);
}

TDSaveRecord TDPageControllerView::dataForSave(CustomWebView& webView, const ns::Ref<ui::Image>& image) {
    TDSaveRecord r;
    r.image = image;
    r.url = webView.urlString();
    r.title = webView.titleString();
    return r;
}

TDSaveRecord TDPageControllerView::dataForSave(CustomWebView& webView) {
    // The page as it is drawn now, at scale 1.
    return dataForSave(webView, webView.snapshot(1));
}

void TDPageControllerView::saveCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                                          const ns::Ref<TDURLContainer>& list) {
    saveOnlyList(list);
    saveCurrentPageDataFromWebViewAndSaveImageAsPreview(webView, image);
}

void TDPageControllerView::clearHistory() { clearHistoryForUserID("Admin"); }

void TDPageControllerView::clearHistoryForUserID(const std::optional<std::string>& userID) {
    const std::string user = userID.value_or("Admin");
    if (enableCookieManager()) ns::make<TDCookieManager>(user)->clear();
    TDDataProvider::clearHistoryForUserID(user);
}

void TDPageControllerView::setUserID(const std::string& name) {
    std::string old = store_->userID();
    if (ns::strings::caseInsensitiveCompare(old, name) == ns::OrderedSame) return;
    flushSaves();
    if (enableCookieManager()) {
        // The shared store then holds only the new user's cookies.
        auto cookies = ns::make<TDCookieManager>(old);
        cookies->save();
        cookies->setUserID(name);
        cookies->load();
    }
    store_->setUserID(name);
    index_ = 0;
    clearPageHistory(nullptr);
    if (delegate_) delegate_->userIdChangedFrom(*this, old, name);
}

bool TDPageControllerView::saveOnlyList(const ns::Ref<TDURLContainer>& list) {
    if (!list) return false;
    std::lock_guard l(store_->lock());
    std::string p = store_->listPathAtIndex(indexCurrentPage());
    if (p.empty()) return false;
    return ns::KeyedArchiver::archiveRootObject(ns::Value(std::static_pointer_cast<ns::Object>(list)), p);
}

ns::Ref<TDURLContainer> TDPageControllerView::currentPageHistoryURLConteiner() {
    std::string p = store_->listPathAtIndex(indexCurrentPage());
    if (p.empty()) return nullptr;
    std::lock_guard l(store_->lock());
    auto v = ns::KeyedUnarchiver::unarchiveObjectWithFile(p);
    if (auto list = std::dynamic_pointer_cast<TDURLContainer>(v.asObject())) return list;
    // The older text form, rewritten as an archive by the next save.
    auto list = ns::make<TDURLContainer>();
    list->deserialize(p);
    // Often there was no older file at all; the next save writes the archive either way.
    (void)ns::FileManager::defaultManager().removeItemAtPath(p);
    return list;
}

void TDPageControllerView::saveAsynchCurrentPage(const std::string& url, const std::string& title) {
    TDSaveRecord data;
    data.url = url;
    data.title = title;
    enqueue(Record{store_->baseNameAtIndex(indexCurrentPage()), std::move(data), indexCurrentPage(), {}});
}

void TDPageControllerView::queueSave(const TDSaveRecord& record, std::size_t index, const ns::Ref<ui::View>& page) {
    enqueue(Record{store_->baseNameAtIndex(index), record, index, page});
}

void TDPageControllerView::enqueue(Record r) {
    if (r.baseName.empty()) return;
    {
        std::lock_guard l(queueLock_);
        // A newer save of the same tab replaces the one still waiting; a picture it
        // lacks is taken over from the older one.
        auto it = std::find_if(saveQueque_.begin(), saveQueque_.end(),
                               [&](const Record& q) { return q.baseName == r.baseName; });
        if (it != saveQueque_.end()) {
            if (!r.data.image) r.data.image = it->data.image;
            if (r.page.expired()) r.page = it->page;
            saveQueque_.erase(it);
        }
        saveQueque_.push_back(std::move(r));
    }
    condition_.notify_all();
}

void TDPageControllerView::flushSaves() {
    std::unique_lock l(queueLock_);
    condition_.wait(l, [this] { return saveQueque_.empty() && !busy_; });
}

void TDPageControllerView::threadForSaveMethod() {
    for (;;) {
        Record r;
        {
            std::unique_lock l(queueLock_);
            busy_ = false;
            condition_.notify_all();
            condition_.wait(l, [this] { return !saveQueque_.empty() || end_; });
            if (saveQueque_.empty() && end_) return;
            r = std::move(saveQueque_.front());
            saveQueque_.pop_front();
            busy_ = true;
        }
        if (!r.data.image) {
            store_->writeMeta(r.baseName, r.data.url, r.data.title);
            continue;
        }
        if (!store_->savePageNamed(r.data, r.baseName) || r.page.expired()) continue;
        auto portrait = store_->imageNamed(r.baseName, "");
        auto album = store_->imageNamed(r.baseName, "album");
        ns::RunLoop::main().performBlock([page = r.page, portrait, album] {
            auto v = page.lock();
            if (auto cell = dynamic_cast<TDPagePreview*>(v.get())) {
                cell->setImage(portrait);
                cell->setAlbumImage(album);
            }
        });
    }
}

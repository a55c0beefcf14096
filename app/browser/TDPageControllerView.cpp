#include "browser/TDPageControllerView.h"

#include <algorithm>

#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Strings.h"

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

void TDPageControllerView::clearHistory() { clearHistoryForUserID("Admin"); }

void TDPageControllerView::clearHistoryForUserID(const std::optional<std::string>& userID) {
    TDDataProvider::clearHistoryForUserID(userID ? userID : std::optional<std::string>("Admin"));
}

void TDPageControllerView::setUserID(const std::string& name) {
    std::string old = store_->userID();
    if (ns::strings::caseInsensitiveCompare(old, name) == ns::OrderedSame) return;
    flushSaves();
    store_->setUserID(name);
    index_ = 0;
    if (delegate_) delegate_->userIdChangedFrom(*this, old, name);
}

bool TDPageControllerView::saveOnlyList(const ns::Ref<TDURLContainer>& list) {
    if (!list) return false;
    std::lock_guard l(store_->lock());
    std::string p = store_->listPathAtIndex(index_);
    if (p.empty()) return false;
    return ns::KeyedArchiver::archiveRootObject(ns::Value(std::static_pointer_cast<ns::Object>(list)), p);
}

ns::Ref<TDURLContainer> TDPageControllerView::currentPageHistoryURLConteiner() {
    std::string p = store_->listPathAtIndex(index_);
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
    Record r{store_->baseNameAtIndex(index_), url, title};
    if (r.baseName.empty()) return;
    {
        std::lock_guard l(queueLock_);
        // A newer save of the same tab replaces the one still waiting.
        auto it = std::find_if(saveQueque_.begin(), saveQueque_.end(),
                               [&](const Record& q) { return q.baseName == r.baseName; });
        if (it != saveQueque_.end()) saveQueque_.erase(it);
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
        store_->writeMeta(r.baseName, r.url, r.title);
    }
}

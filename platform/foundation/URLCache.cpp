#include "foundation/URLCache.h"

#include "foundation/Singletons.h"

namespace ns {

Ref<URLCache> URLCache::sharedURLCache() { return Singleton<URLCache>::get(); }

void URLCache::setSharedURLCache(Ref<URLCache> cache) {
    Singleton<URLCache>::set(cache ? std::move(cache) : make<URLCache>());
}

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath)
    : capacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

std::string URLCache::keyFor(const URLRequest& request) {
    return request.URL() ? request.URL()->requestString() : std::string();
}

Ref<CachedURLResponse> URLCache::cachedResponseForRequest(const Ref<URLRequest>& request) {
    if (!request || !request->URL()) return nullptr;
    std::lock_guard l(mutex_);
    auto it = entries_.find(keyFor(*request));
    if (it == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.position);
    return it->second.cached;
}

void URLCache::storeCachedResponse(const Ref<CachedURLResponse>& cached, const Ref<URLRequest>& request) {
    if (!cached || !request || !request->URL() || cached->storagePolicy() == URLCacheStorageNotAllowed) return;
    std::lock_guard l(mutex_);
    if (cached->data().size() > capacity_ / 20) return;
    std::string key = keyFor(*request);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        used_ -= it->second.cached->data().size();
        order_.erase(it->second.position);
        entries_.erase(it);
    }
    order_.push_front(key);
    entries_[key] = Entry{cached, order_.begin()};
    used_ += cached->data().size();
    trimLocked();
}

void URLCache::removeCachedResponseForRequest(const Ref<URLRequest>& request) {
    if (!request || !request->URL()) return;
    std::lock_guard l(mutex_);
    auto it = entries_.find(keyFor(*request));
    if (it == entries_.end()) return;
    used_ -= it->second.cached->data().size();
    order_.erase(it->second.position);
    entries_.erase(it);
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard l(mutex_);
    entries_.clear();
    order_.clear();
    used_ = 0;
}

std::size_t URLCache::memoryCapacity() const {
    std::lock_guard l(mutex_);
    return capacity_;
}

void URLCache::setMemoryCapacity(std::size_t bytes) {
    std::lock_guard l(mutex_);
    capacity_ = bytes;
    trimLocked();
}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard l(mutex_);
    return used_;
}

std::size_t URLCache::maximumEntrySize() const {
    std::lock_guard l(mutex_);
    return capacity_ / 20;
}

void URLCache::trimLocked() {
    while (used_ > capacity_ && !order_.empty()) {
        auto it = entries_.find(order_.back());
        used_ -= it->second.cached->data().size();
        entries_.erase(it);
        order_.pop_back();
    }
}

} // namespace ns

#pragma once
// Responses kept for later loads (the platform's NSURLCache), in memory only:
// least recently used entries go first once memoryCapacity is used up. A load
// reads it only under the cache policies that ask for cached data
// (URLRequestReturnCacheDataElseLoad, URLRequestReturnCacheDataDontLoad);
// the protocol policy always goes to the network. Thread-safe.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "foundation/CachedURLResponse.h"
#include "foundation/Object.h"
#include "foundation/URLRequest.h"

namespace ns {

class URLCache : public Object {
public:
    static Ref<URLCache> sharedURLCache();
    static void setSharedURLCache(Ref<URLCache> cache);

    // diskCapacity and diskPath are kept for callers that read them; nothing goes to disk.
    URLCache(std::size_t memoryCapacity = 4 * 1024 * 1024, std::size_t diskCapacity = 0,
             std::string diskPath = "");

    Ref<CachedURLResponse> cachedResponseForRequest(const Ref<URLRequest>& request);
    // Entries larger than a twentieth of the capacity are not kept, nor are those
    // whose policy forbids it.
    void storeCachedResponse(const Ref<CachedURLResponse>& cached, const Ref<URLRequest>& request);
    void removeCachedResponseForRequest(const Ref<URLRequest>& request);
    void removeAllCachedResponses();

    std::size_t memoryCapacity() const;
    void setMemoryCapacity(std::size_t bytes);
    std::size_t diskCapacity() const { return diskCapacity_; }
    std::size_t currentMemoryUsage() const;
    std::size_t currentDiskUsage() const { return 0; }
    // The largest body the cache would keep.
    std::size_t maximumEntrySize() const;

private:
    static std::string keyFor(const URLRequest& request);
    void trimLocked();

    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::size_t diskCapacity_;
    std::string diskPath_;
    std::size_t used_ = 0;
    std::list<std::string> order_; // most recent first
    struct Entry {
        Ref<CachedURLResponse> cached;
        std::list<std::string>::iterator position;
    };
    std::map<std::string, Entry> entries_;
};

} // namespace ns

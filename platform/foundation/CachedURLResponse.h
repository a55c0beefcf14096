#pragma once
// A response with its body as a cache keeps it (the platform's NSCachedURLResponse).
#include "foundation/Object.h"
#include "foundation/URLResponse.h"
#include "foundation/Value.h"

namespace ns {

enum URLCacheStoragePolicy : int {
    URLCacheStorageAllowed = 0,
    URLCacheStorageAllowedInMemoryOnly = 1,
    URLCacheStorageNotAllowed = 2,
};

class CachedURLResponse : public Object {
public:
    CachedURLResponse(Ref<URLResponse> response, Bytes data, Value userInfo = Value(),
                      URLCacheStoragePolicy storagePolicy = URLCacheStorageAllowed);

    const Ref<URLResponse>& response() const { return response_; }
    const Bytes& data() const { return data_; }
    const Value& userInfo() const { return userInfo_; }
    URLCacheStoragePolicy storagePolicy() const { return policy_; }

private:
    Ref<URLResponse> response_;
    Bytes data_;
    Value userInfo_;
    URLCacheStoragePolicy policy_;
};

} // namespace ns

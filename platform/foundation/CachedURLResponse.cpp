#include "foundation/CachedURLResponse.h"

namespace ns {

CachedURLResponse::CachedURLResponse(Ref<URLResponse> response, Bytes data, Value userInfo,
                                     URLCacheStoragePolicy storagePolicy)
    : response_(std::move(response)), data_(std::move(data)), userInfo_(std::move(userInfo)), policy_(storagePolicy) {}

} // namespace ns

#pragma once
// The asset of a URL (the platform's AVURLAsset).
#include "foundation/Value.h"
#include "media/Asset.h"

namespace av {

class URLAsset : public Asset {
public:
    using Asset::Asset;
    // Null for a null URL; otherwise an asset, readable or not. Options are accepted
    // for the platform's signature and not used.
    static ns::Ref<URLAsset> URLAssetWithURL(const ns::Ref<ns::URL>& url, const ns::Value& options = ns::Value());
    static ns::Ref<URLAsset> assetWithPath(const std::string& path);
    // The asset of a local file whose frame is taken next: the file is opened
    // and probed once, for both.
    static ns::Ref<URLAsset> assetForFrameWithPath(const std::string& path);
};

} // namespace av

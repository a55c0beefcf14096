#include "media/URLAsset.h"

#include "media/MediaLibrary.h"

namespace av {

ns::Ref<URLAsset> URLAsset::URLAssetWithURL(const ns::Ref<ns::URL>& url, const ns::Value&) {
    if (!url) return nullptr;
    std::string path;
    if (url->isFileURL())
        path = url->path();
    else if (url->scheme() == MediaLibrary::AssetURLScheme)
        path = MediaLibrary::defaultMediaLibrary()->pathForAssetURL(url);
    return ns::make<URLAsset>(url, path);
}

ns::Ref<URLAsset> URLAsset::assetWithPath(const std::string& path) {
    return URLAssetWithURL(ns::URL::fileURLWithPath(path, false));
}

ns::Ref<URLAsset> URLAsset::assetForFrameWithPath(const std::string& path) {
    auto url = ns::URL::fileURLWithPath(path, false);
    return ns::make<URLAsset>(url, url->path(), true);
}

} // namespace av

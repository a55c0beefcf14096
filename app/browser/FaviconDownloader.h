#pragma once
// Finds the icon of a web page: loads the page in a web view that is never shown,
// asks it for six candidate icon addresses, downloads them in order on a thread of
// its own and hands the first image that decodes to the completion. A large icon
// comes as it is (flag true); a small one as a one-point image of its average
// colour (flag false). The completion runs once, on the worker thread, or on the
// main thread when the page does not load.
#include <functional>
#include <string>
#include <vector>

#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/WebView.h"

class FaviconDownloader : public ui::WebView, public ui::WebViewDelegate {
public:
    using Completion = std::function<void(ns::Ref<ui::Image>, bool)>;

    explicit FaviconDownloader(const ui::Rect& frame = ui::Rect());

    static void faviconImageWithUrl(const ns::Ref<ns::URL>& url, Completion completion);
    // Makes this the bookmarks' icon finder.
    static void install();

    const Completion& completion() const { return completion_; }
    void setCompletion(Completion c) { completion_ = std::move(c); }
    const ns::Ref<ns::URL>& url() const { return url_; }
    void setUrl(const ns::Ref<ns::URL>& u) { url_ = u; }

    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    // The search over the candidates; runs on the worker thread.
    void loadFaviconInBackground(const std::vector<std::string>& candidates);

    // The mean of the pixels that are not pure white; white when there are none.
    static ns::Ref<ui::Color> averageImageColor(const ns::Ref<ui::Image>& image);
    static ns::Ref<ui::Image> colorImage(const ns::Ref<ui::Image>& image);
    static ns::Ref<ui::Image> imageWithView(const ns::Ref<ui::View>& view);

    std::string applePrecomposedFaviconURLString();
    std::string appleFaviconURLString();
    std::string defaultApplePrecomposedFaviconURLString();
    std::string defaultAppleFaviconURLString();
    std::string faviconURLString();
    std::string defaultFaviconURLString();

    // A candidate's body larger than this is not an icon.
    static constexpr std::size_t kMaxIconBytes = 1024 * 1024;
    // Images at least this wide and high are shown as they are.
    static constexpr ui::Float kLargeIconSide = 50;

private:
    void finish(ns::Ref<ui::Image> image, bool precomposed);
    Completion completion_;
    ns::Ref<ns::URL> url_;
    ns::Ref<FaviconDownloader> keepAlive_;
};

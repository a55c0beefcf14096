#pragma once
// The page-side helpers of the downloading browser: scripts that find the link,
// image or video under a point of a page view, a scan of the page's HTML for
// media links, the direct-link test and the file name of a link. An instance is
// the long-press probe: it finds what lies under the finger, checks it with a
// short request and reports exactly one result to its delegate.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/URLConnection.h"
#include "uikit/Geometry.h"
#include "uikit/WebView.h"

class BPDownloadHelper;

class BPDownloadHelperDelegate {
public:
    virtual ~BPDownloadHelperDelegate() = default;
    // The link answered: a file or a page that can be offered. length -1 when unknown.
    virtual void directLinkReady(BPDownloadHelper& helper, const std::string& url, const std::string& suggestedFileName,
                                 std::int64_t expectedContentLength, const std::string& mimeType, ui::Point point) {
        (void)helper, (void)url, (void)suggestedFileName, (void)expectedContentLength, (void)mimeType, (void)point;
    }
    virtual void linkNotFound(BPDownloadHelper& helper, ui::Point point) { (void)helper, (void)point; }
    // A video whose address must be loaded in the page itself.
    virtual void needToLoadInWebView(BPDownloadHelper& helper, const std::string& link, ui::Point point) {
        (void)helper, (void)link, (void)point;
    }
};

class BPDownloadHelper : public ns::Object, public ns::URLConnectionDelegate {
public:
    static constexpr double kProbeTimeout = 10;
    static constexpr int kPointSpread = 15;

    BPDownloadHelper() = default;
    ~BPDownloadHelper() override;

    // --- class methods ---
    static bool isDirectLink(const std::string& url);
    // The last path component when its extension is a downloadable one; nullopt otherwise.
    static std::optional<std::string> fileNameFromDirectLink(const std::string& url);
    static std::optional<std::string> getLinkAtPoint(ui::Point point, ui::WebView& webView);
    static std::optional<std::string> getImageByWebViewCoordinates(ui::Point point, ui::WebView& webView);
    static std::optional<std::string> getImageByWindowCoordinates(ui::Point point, ui::WebView& webView);
    static std::optional<std::string> getVideoLinkAtPoint(ui::Point point, ui::WebView& webView);
    static std::string tagsAtPoint(ui::Point point, ui::WebView& webView);
    // formats: extensions joined by "|".
    static std::vector<std::string> findLinksByFormatList(const std::string& formats, ui::WebView& webView);
    // The scan itself, on a page's HTML.
    static std::vector<std::string> findLinksInHTML(const std::string& formats, std::string html);
    static std::vector<std::string> findAllVideoLinks(ui::WebView& webView);
    static std::vector<std::string> findAllAudioLinks(ui::WebView& webView);
    static std::vector<std::string> findAllMediaLinks(ui::WebView& webView);
    static int getMediaFilesCount();
    static std::string removeForbiddenSymbolsFromFileName(const std::string& name);

    // --- the probe ---
    BPDownloadHelperDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<BPDownloadHelperDelegate>& d) { delegate_ = d; }
    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    void setWebView(const ns::Ref<ui::WebView>& w) { webView_ = w; }
    ui::Point point() const { return point_; }

    void findDownload(const ns::Ref<ui::WebView>& webView, ui::Point point);
    void findVideo(const ns::Ref<ui::WebView>& webView, ui::Point point);
    void loadLinkToViewResponse(const std::string& link, ui::Point point);

    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                            const ns::Ref<ns::URLResponse>& response) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

private:
    void reportNotFound();
    ns::Weak<BPDownloadHelperDelegate> delegate_;
    ns::Ref<ui::WebView> webView_;
    ui::Point point_;
    ns::Ref<ns::URLConnection> connection_;
    // Held while the request runs; let go after the single report.
    ns::Ref<BPDownloadHelper> keepAlive_;
    bool reported_ = false;
};

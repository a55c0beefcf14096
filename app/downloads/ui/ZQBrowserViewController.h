#pragma once
// The product's downloading browser: its hooks answered from the settings and
// the site policy, the "Save to..." dialog for one or several links, "Download
// all", the per-site marker, and the capture of media that a page plays itself:
// probed, named, judged and offered through the jumping button or a second sheet.
#include <optional>
#include <string>
#include <vector>

#include "downloads/ui/BPDownloadSaveToDelegate.h"
#include "downloads/ui/DownloadingBrowserViewController.h"
#include "uikit/Button.h"

inline constexpr const char* BROWSER_INTERCEPT_ACTIONSHEET_DID_DISMISS = "BROWSER_INTERCEPT_ACTIONSHEET_DID_DISMISS";
inline constexpr const char* BROWSER_OPEN_URL_IN_NEW_PAGE = "BROWSER_OPEN_URL_IN_NEW_PAGE";

class ZQBrowserViewController : public DownloadingBrowserViewController, public BPDownloadSaveToDelegate {
public:
    static constexpr double kCaptureProbeTimeout = 15;
    static constexpr double kOfferDelay = 1.0;

    explicit ZQBrowserViewController(std::string nibName = "BPBrowserViewController");
    ~ZQBrowserViewController() override;

    // --- hooks ---
    bool isDownloadingMode() override;
    bool multiwindowEnabled() override { return true; }
    bool saveLastPage() override { return true; }
    std::optional<std::string> homePage() override;
    std::optional<std::string> userAgentName() override;
    bool privateBrowsing() override;
    bool browserAuthentication() override;
    bool isMemoryOptimizationMode() override;
    bool autorenameDownloads() override;
    // Modal browser screens close on entering the background while the passcode lock is on.
    bool hideModalViewsOnBackground() override;
    bool domainIsEnabled(const std::string& domain) override;
    bool canDownloadFromY() override;
    ns::Ref<ns::URLRequest> correctRequest(const ns::Ref<ns::URLRequest>& request, ui::WebViewNavigationType type) override;
    void showDownloadSaveTo(const std::optional<std::string>& fileName, const std::string& url) override;
    void showDownloadSaveTo(const std::vector<std::string>& urls) override;
    void actionSetAsHomePage() override;
    void setBrowserDownloadMode() override;
    void setBrowserDefaultMode() override;
    ns::Value::Array actionButtonItems() override;
    void performAction(int tag) override;
    void loadLastPage() override;

    // --- captured media ---
    // A media element of the page started playing from src (the page's own player).
    void pageMediaStarted(const std::string& src);
    // The page's media element shows its controls: the jumping button goes into the page view.
    void pageMediaControlsShown();
    // A video of the page started playing.
    void pageVideoStarted();
    void urlready(const ns::Ref<ns::URL>& url);
    void processURL();
    void showJumpIconOrPopup();
    void askDownloadIntercepted();
    void jumpingButtonClick();
    void actionRipAllMedia();
    void queueM3u8Download(const std::string& url);

    bool downloadSaveToIsVisible() const { return downloadSaveToIsVisible_ != 0; }
    const ns::Ref<ui::Button>& jumpingButton() const { return jumpingButton_; }
    const std::optional<std::string>& interceptedURL() const { return interceptedURL_; }
    const std::optional<std::string>& interceptedFileName() const { return interceptedFileName_; }
    bool probingCapturedMedia() const { return testRedirectConnection_ != nullptr; }

    // --- overrides ---
    void viewDidLoad() override;
    void webViewDidFinishLoad(CustomWebView& webView) override;
    void pageScriptMessage(CustomWebView& webView, const std::string& command, const std::string& argument) override;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    using DownloadingBrowserViewController::didDismissWithButtonIndex;
    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                            const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

    void saveToControllerDidDismiss() override;
    void saveToControllerDidCancel() override;

private:
    void presentSaveTo(const ns::Ref<class BPDownloadSaveToController>& dialog);
    void endCaptureProbe();
    int downloadSaveToIsVisible_ = 0;
    ns::Ref<ui::Button> jumpingButton_;
    std::optional<std::string> interceptedURL_;
    std::optional<std::string> interceptedFileName_;
    ns::Ref<ns::URLConnection> testRedirectConnection_;
    std::vector<ns::NotificationCenter::Token> productObservers_;
};

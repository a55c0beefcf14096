#pragma once
// The browser tab in downloading mode: every navigation of the page view is
// filtered (direct links to files are offered, doubtful ones probed with a short
// request), a long press probes what lies under the finger, and the "Download
// options" sheet starts the download, opens the link, copies it or saves the
// image. Product decisions are hooks, answered by the product's subclass.
#include <optional>
#include <string>
#include <vector>

#include "browser/BPBrowserViewController.h"
#include "downloads/ui/BPDownloadHelper.h"
#include "foundation/URLConnection.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/LongPressGestureRecognizer.h"

// User default: 1 makes "Download" queue into Documents without the dialog.
inline constexpr const char* ASKDOWNLOAD_INTERCEPTED = "ASKDOWNLOAD_INTERCEPTED";

// The option codes of the "Download options" sheets.
enum BPAskDownloadOption : int {
    BPAskDownloadCancel = -1,
    BPAskDownloadDownload = 1,
    BPAskDownloadOpen = 2,
    BPAskDownloadSaveImage = 3,
    BPAskDownloadCopyLink = 4,
    BPAskDownloadOpenInNewPage = 5,
    BPAskDownloadPreview = 6,
};

class DownloadingBrowserViewController : public BPBrowserViewController,
                                         public BPDownloadHelperDelegate,
                                         public ns::URLConnectionDelegate,
                                         public ui::ActionSheetDelegate,
                                         public ui::AlertViewDelegate,
                                         public ui::GestureRecognizerDelegate {
public:
    static constexpr double kTestRequestTimeout = 30;
    static constexpr int kAskDownloadSheetTag = 2;

    explicit DownloadingBrowserViewController(std::string nibName = "BPBrowserViewController");
    ~DownloadingBrowserViewController() override;

    // --- hooks ---
    virtual bool isDownloadingMode() { return true; }
    virtual bool canInterceptDirectLinkFileName(const std::optional<std::string>& fileName);
    virtual bool canDownloadFile(const std::optional<std::string>& fileName);
    virtual bool domainIsEnabled(const std::string& domain);
    virtual bool canDownloadFromY();
    virtual ns::Ref<ns::URLRequest> correctRequest(const ns::Ref<ns::URLRequest>& request, ui::WebViewNavigationType type);
    virtual bool showRenameAlert(const std::optional<std::string>& fileName) { (void)fileName; return true; }
    virtual bool autorenameDownloads() { return false; }
    virtual void showDownloadSaveTo(const std::optional<std::string>& fileName, const std::string& url) {
        (void)fileName, (void)url;
    }
    virtual void showDownloadSaveTo(const std::vector<std::string>& urls) { (void)urls; }
    virtual void actionSetAsHomePage() {}
    virtual void actionChangeBrowserMode() {}
    // The uniform type of the name's extension: "public.image" for images, else "public.data".
    virtual std::string typeOfFile(const std::optional<std::string>& fileName);
    // The action menu's rows 5 and 3 switch the mode and set the home page.
    void performAction(int tag) override;
    void popupWindow(const std::string& url) override;

    // --- own operations ---
    virtual void setBrowserDownloadMode();
    virtual void setBrowserDefaultMode();
    virtual void askDownload();
    void askDownloadMenuClicked(int buttonIndex) { processAskDownloadPressed(buttonIndex); }
    virtual void processAskDownloadPressed(int buttonIndex);
    void waitForResponse();
    void cancelWaitingForResponse();
    std::optional<std::string> m3u8NameFromPageTitle();
    void replaceDownloadButton();
    void longTapRecognized(ui::GestureRecognizer& recognizer);
    // The press point in the page's coordinates.
    ui::Point htmlPointByWebViewPoint(ui::Point p);
    // Stops the probe in flight (the overlay's tap): nothing is offered.
    void cancelProbe();

    // --- state ---
    bool ignoreRequests() const { return ignoreRequests_ != 0; }
    bool askDownloadVisible() const { return askDownloadVisible_ != 0; }
    bool askDownloadInterceptedIsVisible() const { return askDownloadInterceptedIsVisible_ != 0; }
    const std::vector<std::string>& foundMediaLinks() const { return foundMediaLinks_; }
    const std::optional<std::string>& downloadURL() const { return downloadURL_; }
    const std::optional<std::string>& downloadFileName() const { return downloadFileName_; }
    const std::optional<std::string>& downloadMIMEType() const { return downloadMIMEType_; }
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    const std::optional<std::string>& imageFileName() const { return imageFileName_; }
    const std::vector<int>& askDownloadStructure() const { return askDownloadStructure_; }
    const ns::Ref<ui::View>& waitResponseView() const { return waitResponseView_; }
    const ns::Ref<ui::LongPressGestureRecognizer>& longTapRecognizer() const { return longTapRecognizer_; }
    const ns::Ref<ui::ActionSheet>& currentSheet() const { return sheet_; }
    void clearOffer();

    // --- overrides ---
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    bool webViewShouldStartLoad(CustomWebView& webView, const ns::Ref<ns::URLRequest>& request,
                                ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(CustomWebView& webView) override;

    void directLinkReady(BPDownloadHelper& helper, const std::string& url, const std::string& suggestedFileName,
                         std::int64_t expectedContentLength, const std::string& mimeType, ui::Point point) override;
    void linkNotFound(BPDownloadHelper& helper, ui::Point point) override;
    void needToLoadInWebView(BPDownloadHelper& helper, const std::string& link, ui::Point point) override;

    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                            const ns::Ref<ns::URLResponse>& response) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& g,
                                                            ui::GestureRecognizer& other) override;

protected:
    // Shows the sheet from the top-most presented controller, as the device wants it.
    void presentSheet(const ns::Ref<ui::ActionSheet>& sheet);
    void showRefusal(bool withTitle);
    void showAlert(const std::string& title, const std::string& message);
    void sendTestRequest(const std::string& url);
    // The name of an offered file: one safe path component.
    static std::optional<std::string> safeName(const std::optional<std::string>& name);
    // A name made from the page's title for a playlist ("Show.m3u8"), nullopt when too long or empty.
    std::optional<std::string> m3u8NameFromTitle(std::size_t maxBytes);
    bool pointOnNavigationBar(ui::Point p);

    int ignoreRequests_ = 0;
    int askDownloadVisible_ = 0;
    int askDownloadInterceptedIsVisible_ = 0;
    std::vector<std::string> foundMediaLinks_;
    std::optional<std::string> currentIgnoreURL_;
    std::optional<std::string> downloadURL_;
    std::optional<std::string> downloadFileName_;
    std::optional<std::string> imageURL_;
    std::optional<std::string> imageFileName_;
    std::vector<int> askDownloadStructure_;
    ns::Ref<ui::View> waitResponseView_;
    std::optional<std::string> popupURL_;
    std::optional<std::string> testRequestURL_;
    std::optional<std::string> downloadMIMEType_;

    ns::Ref<ui::LongPressGestureRecognizer> longTapRecognizer_;
    ns::Ref<BPDownloadHelper> downloadHelper_;
    ns::Ref<ns::URLConnection> testConnection_;
    ns::Ref<ui::ActionSheet> sheet_;
    ns::NotificationCenter::Token openURLObserver_ = 0;
};

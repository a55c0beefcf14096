#include "downloads/ui/DownloadingBrowserViewController.h"

#include "core/BPRegexSearch.h"
#include "core/BPUtils.h"
#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "downloads/ui/BPMediaPreviewViewController.h"
#include "foundation/ASCII.h"
#include "foundation/Bundle.h"
#include "foundation/DataIO.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/URLResponse.h"
#include "foundation/UserDefaults.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Pasteboard.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"
#include "uikit/TapGestureRecognizer.h"

namespace {

namespace s = ns::strings;

std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }

bool endsWithAny(const std::optional<std::string>& name, std::initializer_list<const char*> suffixes) {
    if (!name) return false;
    for (auto* suffix : suffixes)
        if (s::hasSuffix(*name, suffix)) return true;
    return false;
}

bool isPageName(const std::optional<std::string>& name) { return endsWithAny(name, {".htm", ".html", ".shtml", ".php"}); }

std::string lowerExtension(const std::optional<std::string>& name) {
    return name ? ns::ascii::lowercased(s::pathExtension(*name)) : std::string();
}

constexpr const char* kOpenURLInBrowser = "openURLInBrowser";

} // namespace

DownloadingBrowserViewController::DownloadingBrowserViewController(std::string nibName)
    : BPBrowserViewController(std::move(nibName)) {}

DownloadingBrowserViewController::~DownloadingBrowserViewController() {
    if (openURLObserver_) ns::NotificationCenter::defaultCenter().removeObserver(openURLObserver_);
    if (testConnection_) testConnection_->cancel();
}

// --- hooks ---

std::string DownloadingBrowserViewController::typeOfFile(const std::optional<std::string>& fileName) {
    if (!fileName) return "";
    std::string mime = ns::HTTPURLResponse::MIMETypeForPathExtension(s::pathExtension(*fileName));
    return s::hasPrefix(mime, "image/") ? "public.image" : "public.data";
}

bool DownloadingBrowserViewController::canInterceptDirectLinkFileName(const std::optional<std::string>& fileName) {
    if (!fileName) return false;
    if (endsWithAny(fileName, {".htm", ".html", ".php"})) return false;
    return typeOfFile(fileName) != "public.image";
}

bool DownloadingBrowserViewController::canDownloadFile(const std::optional<std::string>& fileName) {
    return BPDownloadFileTypes::typeOfFile(fileName) != BPDownloadFileTypeNone;
}

bool DownloadingBrowserViewController::domainIsEnabled(const std::string& domain) {
    return domain != ZQDownloadSites::videoSiteDomain();
}

bool DownloadingBrowserViewController::canDownloadFromY() { return domainIsEnabled(ZQDownloadSites::videoSiteDomain()); }

ns::Ref<ns::URLRequest> DownloadingBrowserViewController::correctRequest(const ns::Ref<ns::URLRequest>&,
                                                                         ui::WebViewNavigationType) {
    return nullptr;
}

void DownloadingBrowserViewController::performAction(int tag) {
    BPBrowserViewController::performAction(tag);
    if (tag == 5) actionChangeBrowserMode();
    else if (tag == 3) actionSetAsHomePage();
}

void DownloadingBrowserViewController::popupWindow(const std::string& url) {
    if (ignoreRequests_ == 0) loadURL(url);
}

// --- modes ---

void DownloadingBrowserViewController::viewDidLoad() {
    BPBrowserViewController::viewDidLoad();
    if (isDownloadingMode()) setBrowserDownloadMode();
    else setBrowserDefaultMode();
    auto weak = weakSelf<DownloadingBrowserViewController>();
    openURLObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        kOpenURLInBrowser, ns::Value(), [weak](const ns::Notification& n) {
            auto me = weak.lock();
            if (!me) return;
            std::string url = n.userInfo["URL"].asString();
            if (n.userInfo["type"].asString() == "file") {
                if (me->webView_) me->webView_->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)));
            } else {
                me->loadURL(url);
            }
        });
}

void DownloadingBrowserViewController::viewDidUnload() {
    if (openURLObserver_) ns::NotificationCenter::defaultCenter().removeObserver(openURLObserver_);
    openURLObserver_ = 0;
    BPBrowserViewController::viewDidUnload();
}

void DownloadingBrowserViewController::setBrowserDownloadMode() {
    if (!longTapRecognizer_) {
        auto weak = weakSelf<DownloadingBrowserViewController>();
        longTapRecognizer_ = ns::make<ui::LongPressGestureRecognizer>(
            self<ns::Object>(), [weak](ns::Object* sender) {
                auto me = weak.lock();
                auto* g = dynamic_cast<ui::GestureRecognizer*>(sender);
                if (me && g) me->longTapRecognized(*g);
            },
            "longTapRecognized:");
    }
    if (webView_) {
        auto& all = webView_->gestureRecognizers();
        if (std::find(all.begin(), all.end(), longTapRecognizer_) == all.end())
            webView_->addGestureRecognizer(longTapRecognizer_);
        longTapRecognizer_->setDelegate(weakSelf<DownloadingBrowserViewController>());
    }
    if (auto tabs = tabBarControllerRef()) {
        auto items = tabs->tabBar()->items();
        if (!items.empty()) items.front()->setBadgeValue(std::nullopt);
    }
}

void DownloadingBrowserViewController::setBrowserDefaultMode() {
    if (longTapRecognizer_ && webView_) {
        auto& all = webView_->gestureRecognizers();
        if (std::find(all.begin(), all.end(), longTapRecognizer_) != all.end()) {
            webView_->removeGestureRecognizer(longTapRecognizer_);
            longTapRecognizer_->setDelegate({});
        }
    }
    if (auto tabs = tabBarControllerRef()) {
        auto items = tabs->tabBar()->items();
        if (!items.empty()) items.front()->setBadgeValue(std::string("copy"));
    }
}

// --- the navigation filter ---

std::optional<std::string> DownloadingBrowserViewController::safeName(const std::optional<std::string>& name) {
    if (!name || name->empty()) return std::nullopt;
    return ns::safeFileName(*name);
}

bool DownloadingBrowserViewController::webViewShouldStartLoad(CustomWebView& webView,
                                                              const ns::Ref<ns::URLRequest>& request,
                                                              ui::WebViewNavigationType type) {
    auto keep = self<DownloadingBrowserViewController>();
    auto url = request ? request->URL() : nullptr;
    std::string U = url ? url->absoluteString() : "";
    if (s::contains(U, "pop-mixtape-player.php")) return false;
    if (!isDownloadingMode()) return BPBrowserViewController::webViewShouldStartLoad(webView, request, type);
    if (ignoreRequests_ != 0) return false;
    if (!url) return true;
    std::string host = ns::ascii::lowercased(url->host());
    if (host == ZQDownloadSites::appStoreHost()) {
        auto app = ui::Application::sharedApplication();
        if (app->canOpenURL(U)) {
            webView.stopLoading();
            app->openURL(U);
            return false;
        }
    }
    if (s::contains(U, ZQDownloadSites::blockedDomain())) return false;
    if (s::hasSuffix(host, ZQDownloadSites::videoSiteDomain())) return true;
    if (auto replacement = correctRequest(request, type)) {
        webView.stopLoading();
        loadRequest(replacement);
        return false;
    }
    if (currentIgnoreURL_ && U == *currentIgnoreURL_) {
        currentIgnoreURL_.reset();
        return true;
    }
    // Only web addresses are offered or probed.
    bool web = BPUtils::isWebURL(url);
    if (web && BPDownloadHelper::isDirectLink(U)) {
        auto N = BPDownloadHelper::fileNameFromDirectLink(U);
        auto T = BPDownloadFileTypes::typeOfFile(N);
        if (N && canInterceptDirectLinkFileName(N)) {
            if (T == BPDownloadFileTypeAudio) {
                sendTestRequest(U);
                return testConnection_ == nullptr;
            }
            downloadURL_ = U;
            downloadFileName_ = N;
            auto current = webView.request();
            bool nothingShown = !current || !current->mainDocumentURL();
            bool backForward = request->propertyForKey("UIWebViewNavigationType").asInt(-1) == 2;
            // The page is not left blank behind the sheet.
            if (nothingShown || backForward) webView.loadWarningPageWithLink(U);
            if (lowerExtension(N) == "m3u8")
                if (auto name = m3u8NameFromPageTitle()) downloadFileName_ = name;
            auto domain = BPUtils::domainFromURL(U);
            if (domainIsEnabled(domain.value_or(""))) {
                askDownload();
            } else {
                clearOffer();
                showRefusal(true);
            }
            return false;
        }
    }
    if (web && s::contains(U, ZQDownloadSites::musicTrackSiteDomain() + "/download/track/")) {
        sendTestRequest(U);
        return testConnection_ == nullptr;
    }
    return BPBrowserViewController::webViewShouldStartLoad(webView, request, type);
}

void DownloadingBrowserViewController::sendTestRequest(const std::string& url) {
    testRequestURL_ = url;
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(url), ns::URLRequestUseProtocolCachePolicy,
                                                  kTestRequestTimeout);
    if (testConnection_) testConnection_->cancel();
    testConnection_ = ns::URLConnection::connectionWithRequest(request, self<DownloadingBrowserViewController>(), false);
    if (!testConnection_) return;
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(true);
    waitForResponse();
    testConnection_->start();
}

ns::Ref<ns::URLRequest> DownloadingBrowserViewController::willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                                                          const ns::Ref<ns::URLRequest>& request,
                                                                          const ns::Ref<ns::URLResponse>& redirect) {
    // A redirect off the web is not followed: the answer is then a failure.
    if (connection == testConnection_ && redirect && request && !BPUtils::isWebURL(request->URL())) {
        auto keep = self<DownloadingBrowserViewController>();
        ns::RunLoop::main().performBlock([keep, connection] {
            if (keep->testConnection_ == connection)
                keep->didFailWithError(connection, ns::Error("NSURLErrorDomain", -1002, ns::Value()));
        });
        return nullptr;
    }
    return request;
}

void DownloadingBrowserViewController::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                                          const ns::Ref<ns::URLResponse>& response) {
    if (connection != testConnection_) return;
    auto keep = self<DownloadingBrowserViewController>();
    connection->cancel();
    testConnection_.reset();
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    cancelWaitingForResponse();

    std::string M = response->MIMEType();
    std::optional<std::string> captured;
    std::string contentType;
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response))
        contentType = http->valueForHTTPHeaderField("Content-Type");
    bool download = M.empty() || s::contains(M, "audio") || s::contains(M, "video");
    if (!download && s::contains(contentType, "application/x-download")) {
        auto m = BPRegexSearch::searchFirst(R"((\w+.mp3))", contentType);
        if (m.size() == 2) {
            captured = m[1];
            download = true;
        }
    }
    if (!download && s::contains(M, "application/octet-stream")) {
        auto t = BPDownloadFileTypes::typeOfFile(response->suggestedFilename());
        download = t == BPDownloadFileTypeVideo || t == BPDownloadFileTypeAudio;
    }
    std::string finalURL = response->URL() ? response->URL()->absoluteString() : "";
    if (download && BPUtils::isWebURL(finalURL)) {
        testRequestURL_.reset();
        downloadURL_ = finalURL;
        downloadMIMEType_ = M.empty() ? std::nullopt : std::optional(M);
        downloadFileName_ = safeName(captured ? captured : std::optional(response->suggestedFilename()));
        askDownload();
        return;
    }
    currentIgnoreURL_ = testRequestURL_;
    testRequestURL_.reset();
    if (currentIgnoreURL_) loadURL(*currentIgnoreURL_);
}

void DownloadingBrowserViewController::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error&) {
    if (connection != testConnection_) return;
    auto keep = self<DownloadingBrowserViewController>();
    connection->cancel();
    testConnection_.reset();
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    cancelWaitingForResponse();
    currentIgnoreURL_ = testRequestURL_;
    testRequestURL_.reset();
    if (currentIgnoreURL_) loadURL(*currentIgnoreURL_);
}

// --- names ---

std::optional<std::string> DownloadingBrowserViewController::m3u8NameFromTitle(std::size_t maxBytes) {
    if (!webView_) return std::nullopt;
    std::string title = webView_->stringByEvaluatingJavaScriptFromString("document.title");
    if (title.empty()) return std::nullopt;
    std::string name = title + ".m3u8";
    for (const char* c : {"/", ":", ";", " ", "\\", ",", "#", "[", "]", "(", ")", "?"})
        name = s::replacingOccurrences(name, c, "_");
    if (name.size() >= maxBytes) return std::nullopt;
    return ns::safeFileName(name);
}

std::optional<std::string> DownloadingBrowserViewController::m3u8NameFromPageTitle() { return m3u8NameFromTitle(128); }

// --- long press ---

bool DownloadingBrowserViewController::pointOnNavigationBar(ui::Point p) {
    if (!webView_) return false;
    auto bar = webView_->navigation();
    if (!bar) return false;
    ui::Float height = bar->frame().height();
    if (!BPUtils::isIPad()) height -= webView_->scrollView()->contentOffset().y;
    return p.y >= 0 && p.y < height;
}

ui::Point DownloadingBrowserViewController::htmlPointByWebViewPoint(ui::Point p) {
    if (!webView_) return p;
    // The page's point as a click there would reach it.
    return webView_->pagePointAtPoint(p);
}

void DownloadingBrowserViewController::longTapRecognized(ui::GestureRecognizer& recognizer) {
    if (!webView_) return;
    if (webView_->isEditing() || (webView_->url() && webView_->url()->isEditing())) return;
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    ui::Point P = recognizer.locationInView(webView_);
    if (pointOnNavigationBar(P)) return;
    if (ignoreRequests_ != 0) return;
    ui::Point H = htmlPointByWebViewPoint(P);
    webView_->stopLoading();
    waitForResponse();
    downloadHelper_ = ns::make<BPDownloadHelper>();
    downloadHelper_->setDelegate(weakSelf<DownloadingBrowserViewController>());
    auto helper = downloadHelper_;
    helper->findDownload(webView_, H);
}

bool DownloadingBrowserViewController::shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& g,
                                                                                          ui::GestureRecognizer& other) {
    if (isDownloadingMode() && webView_ && !webView_->isEditing() &&
        !(webView_->url() && webView_->url()->isEditing()) &&
        &other != longTapRecognizer_.get() && pointOnNavigationBar(g.locationInView(webView_))) {
        g.setEnabled(false);
        g.setEnabled(true);
    }
    return true;
}

void DownloadingBrowserViewController::directLinkReady(BPDownloadHelper&, const std::string& url,
                                                       const std::string& suggestedFileName, std::int64_t,
                                                       const std::string& mimeType, ui::Point point) {
    auto keep = self<DownloadingBrowserViewController>();
    downloadHelper_.reset();
    cancelWaitingForResponse();
    downloadURL_ = url;
    downloadFileName_ = safeName(suggestedFileName);
    downloadMIMEType_ = mimeType.empty() ? std::nullopt : std::optional(mimeType);
    imageURL_.reset();
    imageFileName_.reset();
    if (webView_)
        if (auto image = BPDownloadHelper::getImageByWebViewCoordinates(point, *webView_); image && s::hasPrefix(*image, "http://")) {
            imageURL_ = image;
            imageFileName_ = BPDownloadHelper::fileNameFromDirectLink(*image).value_or("untitled.jpg");
        }
    if (!domainIsEnabled(BPUtils::domainFromURL(url).value_or(""))) {
        clearOffer();
        showRefusal(true);
        ignoreRequests_ = 0;
        return;
    }
    if (downloadMIMEType_ == std::optional<std::string>("video/mp4") && downloadFileName_ &&
        lowerExtension(downloadFileName_) != "mp4") {
        std::string stem = s::pathExtension(*downloadFileName_).empty() ? *downloadFileName_
                                                                         : s::deletingPathExtension(*downloadFileName_);
        downloadFileName_ = stem + ".mp4";
    }
    if (lowerExtension(downloadFileName_) == "m3u8")
        if (auto name = m3u8NameFromPageTitle()) downloadFileName_ = name;
    if (canDownloadFile(downloadFileName_) || isPageName(downloadFileName_)) {
        askDownload();
        return;
    }
    downloadURL_.reset();
    downloadFileName_.reset();
    downloadMIMEType_.reset();
    if (imageURL_) {
        askDownload();
        return;
    }
    auto sheet = ns::make<ui::ActionSheet>(text("Download options"), weakSelf<DownloadingBrowserViewController>());
    sheet->addButtonWithTitle(text("Cancel"));
    sheet->setTag(0);
    sheet_ = sheet;
    ui::Point c = webView_ ? webView_->center() : ui::Point{};
    sheet->showFromRect(ui::Rect(c.x, c.y, 2, 2), webView_, true);
}

void DownloadingBrowserViewController::linkNotFound(BPDownloadHelper&, ui::Point point) {
    auto keep = self<DownloadingBrowserViewController>();
    downloadHelper_.reset();
    cancelWaitingForResponse();
    imageURL_.reset();
    imageFileName_.reset();
    auto image = webView_ ? BPDownloadHelper::getImageByWebViewCoordinates(point, *webView_) : std::nullopt;
    if (!image || !s::hasPrefix(*image, "http://")) return;
    if (BPUtils::domainFromURL(*image) == std::optional(ZQDownloadSites::videoSiteImageDomain()) && !canDownloadFromY()) {
        downloadURL_.reset();
        downloadFileName_.reset();
        showRefusal(false);
        ignoreRequests_ = 0;
        return;
    }
    imageURL_ = image;
    imageFileName_ = BPDownloadHelper::fileNameFromDirectLink(*image).value_or("untitled.jpg");
    askDownload();
}

void DownloadingBrowserViewController::needToLoadInWebView(BPDownloadHelper&, const std::string& link, ui::Point) {
    auto keep = self<DownloadingBrowserViewController>();
    downloadHelper_.reset();
    cancelWaitingForResponse();
    if (webView_) webView_->stopLoading();
    ignoreRequests_ = 0;
    loadURL(link);
}

// --- the sheet ---

void DownloadingBrowserViewController::clearOffer() {
    downloadURL_.reset();
    downloadFileName_.reset();
    downloadMIMEType_.reset();
    imageURL_.reset();
    imageFileName_.reset();
}

void DownloadingBrowserViewController::askDownload() {
    if (askDownloadInterceptedIsVisible_ == 1) return;
    ignoreRequests_ = 1;
    askDownloadVisible_ = 1;
    std::string title;
    if (downloadURL_ && s::contains(*downloadURL_, ZQDownloadSites::videoSiteDomain()) && s::contains(*downloadURL_, "itag=")) {
        title = "";
    } else if (downloadURL_ && imageURL_) {
        title = text("Download options") + "\n" + text("File") + ": " + downloadFileName_.value_or("") + "\n" +
                text("Image") + ": " + imageFileName_.value_or("");
    } else {
        title = text("Download options") + "\n" + (downloadURL_ ? downloadFileName_.value_or("") : imageFileName_.value_or(""));
    }
    auto sheet = ns::make<ui::ActionSheet>(title, weakSelf<DownloadingBrowserViewController>());
    askDownloadStructure_.clear();
    auto add = [&](int code, const char* label) {
        sheet->addButtonWithTitle(text(label));
        askDownloadStructure_.push_back(code);
    };
    auto type = BPDownloadFileTypes::typeOfFile(downloadFileName_);
    if (downloadURL_ && !isPageName(downloadFileName_)) add(BPAskDownloadDownload, "Download");
    if (downloadURL_ && (type == BPDownloadFileTypeVideo || MIMETypeSupported(downloadMIMEType_.value_or(""))))
        add(BPAskDownloadOpen, "Open");
    if (downloadURL_ && multiwindowEnabled() && type != BPDownloadFileTypeVideo && type != BPDownloadFileTypeAudio)
        add(BPAskDownloadOpenInNewPage, "Open in New Page");
    if (imageURL_) add(BPAskDownloadSaveImage, "Save Image");
    add(BPAskDownloadCopyLink, "Copy Link");
    add(BPAskDownloadCancel, "Cancel");
    sheet->setCancelButtonIndex(static_cast<int>(askDownloadStructure_.size()) - 1);
    sheet->setDestructiveButtonIndex(0);
    sheet->setTag(kAskDownloadSheetTag);
    presentSheet(sheet);
}

void DownloadingBrowserViewController::presentSheet(const ns::Ref<ui::ActionSheet>& sheet) {
    sheet_ = sheet;
    ns::Ref<ui::ViewController> presenter = tabBarControllerRef();
    if (!presenter) presenter = self<ui::ViewController>();
    while (auto next = presenter->presentedViewController()) presenter = next;
    auto v = presenter->view();
    if (BPUtils::isIPad()) {
        if (BPUtils::isIOS8AndLater()) sheet->showFromRect(ui::Rect(v->center().x, v->center().y, 0, 0), v, true);
        else sheet->showInView(v);
    } else {
        sheet->showFromRect(v->bounds(), v, true);
    }
}

void DownloadingBrowserViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    auto keep = self<DownloadingBrowserViewController>();
    ignoreRequests_ = 0;
    if (movableToolBar_) movableToolBar_->setUserInteractionEnabled(true);
    statePageHistoryUpdate();
    if (index == sheet.cancelButtonIndex()) {
        clearOffer();
        ns::UserDefaults::standardUserDefaults()->removeObjectForKey(ASKDOWNLOAD_INTERCEPTED);
    } else if (sheet.tag() == kAskDownloadSheetTag) {
        askDownloadVisible_ = 0;
        askDownloadInterceptedIsVisible_ = 0;
        askDownloadMenuClicked(index);
    }
}

void DownloadingBrowserViewController::processAskDownloadPressed(int index) {
    if (index < 0 || index >= static_cast<int>(askDownloadStructure_.size())) return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    switch (askDownloadStructure_[static_cast<std::size_t>(index)]) {
    case BPAskDownloadDownload:
        if (!downloadURL_) return;
        if (showRenameAlert(downloadFileName_)) {
            if (defaults->integerForKey(ASKDOWNLOAD_INTERCEPTED) == 1) {
                defaults->removeObjectForKey(ASKDOWNLOAD_INTERCEPTED);
                BPDownloadManager::instance()->queueDownload(*downloadURL_, downloadFileName_.value_or("untitled.mp4"),
                                                             BPUtils::documentsFolder());
            } else {
                showDownloadSaveTo(downloadFileName_, *downloadURL_);
            }
        } else {
            BPDownloadManager::instance()->queueDownload(*downloadURL_, downloadFileName_.value_or("untitled.mp4"));
            clearOffer();
        }
        break;
    case BPAskDownloadOpen:
        if (downloadURL_) {
            currentIgnoreURL_ = downloadURL_;
            loadURL(*downloadURL_);
        }
        clearOffer();
        break;
    case BPAskDownloadOpenInNewPage:
        if (!multiwindowEnabled()) return;
        if (downloadURL_ && !openInNewPage(*downloadURL_))
            showAlert("", text("Maximum number of allowed tabs are open. Please close some and try again"));
        clearOffer();
        break;
    case BPAskDownloadSaveImage:
        if (!imageURL_) return;
        if (showRenameAlert(imageFileName_)) {
            showDownloadSaveTo(imageFileName_, *imageURL_);
        } else {
            BPDownloadManager::instance()->queueDownload(*imageURL_, imageFileName_.value_or("untitled.jpg"));
            clearOffer();
        }
        break;
    case BPAskDownloadCopyLink: {
        auto link = downloadURL_ ? downloadURL_ : imageURL_;
        if (link) ui::Pasteboard::generalPasteboard()->setString(*link);
        clearOffer();
        break;
    }
    case BPAskDownloadPreview: {
        auto preview = ns::make<BPMediaPreviewViewController>();
        preview->setCanDownload(true);
        presentViewController(preview, true);
        preview->setURLToOpen(downloadURL_);
        preview->setFileName(downloadFileName_);
        preview->setAutorename(autorenameDownloads());
        preview->playMedia();
        break;
    }
    default:
        break;
    }
}

void DownloadingBrowserViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int index) {
    auto keep = self<DownloadingBrowserViewController>();
    if (movableToolBar_) {
        movableToolBar_->setUserInteractionEnabled(true);
        for (auto& item : movableToolBar_->items()) item->setEnabled(true);
    }
    statePageHistoryUpdate();
    ignoreRequests_ = 0;
    if (sheet.tag() == kAskDownloadSheetTag) {
        if (index == sheet.cancelButtonIndex()) {
            clearOffer();
            ns::UserDefaults::standardUserDefaults()->removeObjectForKey(ASKDOWNLOAD_INTERCEPTED);
        } else {
            askDownloadVisible_ = 0;
        }
    }
    if (sheet_.get() == &sheet) sheet_.reset();
}

void DownloadingBrowserViewController::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    if (alert.tag() == 8 && index != alert.cancelButtonIndex() && popupURL_) loadURL(*popupURL_);
}

// --- alerts and the overlay ---

void DownloadingBrowserViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = ns::make<ui::AlertView>(title, message, weakSelf<DownloadingBrowserViewController>(), text("OK"));
    alert->show();
}

void DownloadingBrowserViewController::showRefusal(bool withTitle) {
    showAlert(withTitle ? text("We are sorry") : "", text("Download from this website is prohibited due to its terms of use"));
}

void DownloadingBrowserViewController::waitForResponse() {
    ignoreRequests_ = 1;
    if (waitResponseView_ || !webView_) return;
    // The overlay takes the page's touches only, and a tap on it cancels the
    // probe, so a slow server never freezes the whole screen.
    auto overlay = ns::make<ui::View>(ui::Rect(0, 0, 100, 100));
    overlay->setBackgroundColor(ui::Color::blackColor());
    overlay->setAlpha(0.5);
    auto spinner = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame(ui::Rect(34, 34, 32, 32));
    spinner->setAlpha(1);
    spinner->startAnimating();
    overlay->addSubview(spinner);
    auto weak = weakSelf<DownloadingBrowserViewController>();
    overlay->addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(self<ns::Object>(), [weak](ns::Object*) {
        if (auto me = weak.lock()) me->cancelProbe();
    }, "cancelProbe"));
    overlay->setCenter(webView_->center());
    webView_->addSubview(overlay);
    waitResponseView_ = overlay;
}

void DownloadingBrowserViewController::cancelWaitingForResponse() {
    if (waitResponseView_) {
        waitResponseView_->removeFromSuperview();
        waitResponseView_.reset();
    }
    ignoreRequests_ = 0;
}

void DownloadingBrowserViewController::cancelProbe() {
    if (testConnection_) {
        testConnection_->cancel();
        testConnection_.reset();
        testRequestURL_.reset();
        ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    }
    downloadHelper_.reset();
    cancelWaitingForResponse();
}

// --- page load ---

void DownloadingBrowserViewController::webViewDidFinishLoad(CustomWebView& webView) {
    BPBrowserViewController::webViewDidFinishLoad(webView);
    replaceDownloadButton();
}

void DownloadingBrowserViewController::replaceDownloadButton() {
    if (!webView_) return;
    std::string path = ns::Bundle::mainBundle()->pathForResource("ReplaceButtons", "txt");
    if (path.empty()) return;
    auto bytes = ns::DataIO::readFile(path);
    if (!bytes) return;
    webView_->stringByEvaluatingJavaScriptFromString(std::string(bytes->begin(), bytes->end()));
    webView_->stringByEvaluatingJavaScriptFromString("replaceButton()");
}

#include "downloads/ui/ZQBrowserViewController.h"

#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "downloads/logic/ZQSpecialDomains.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPDownloadSaveToNavigationController.h"
#include "downloads/ui/MediaPlayerJumpingIcon.h"
#include "foundation/ASCII.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "foundation/Timer.h"
#include "foundation/URLResponse.h"
#include "foundation/UserDefaults.h"
#include "uikit/Image.h"
#include "uikit/TabBarController.h"
#include "uikit/Toolbar.h"

namespace {

namespace s = ns::strings;

constexpr const char* kWebCoreCrashed = "WEBCORE_CRASHED";

// Listens, in the app's own world of the page, for media the page starts: a
// playing element (or one the page asks to autoplay) reports its source once per
// start, not again after a seek; one with controls reports them first, so that
// the jumping button is in place when the offer comes.
constexpr const char* kMediaCaptureScript = R"JS((function () {
  if (window.__qarnMediaCapture) return 'again';
  window.__qarnMediaCapture = true;
  function isMedia(e) { return e && e.tagName && /^(VIDEO|AUDIO)$/.test(e.tagName.toUpperCase()); }
  function report(e) {
    var s = e.currentSrc || e.src || '';
    if (!s || e.__qarnReported === s) return;
    e.__qarnReported = s;
    if (e.tagName.toUpperCase() === 'VIDEO') appBridge('MEDIAVIDEO');
    if (e.controls) appBridge('MEDIACONTROLS');
    appBridge('MEDIAPLAY ' + s);
  }
  document.addEventListener('seeking', function (ev) { if (isMedia(ev.target)) ev.target.__qarnSeek = true; }, true);
  document.addEventListener('playing', function (ev) {
    var e = ev.target;
    if (!isMedia(e)) return;
    if (e.__qarnSeek) { e.__qarnSeek = false; return; }
    report(e);
  }, true);
  document.addEventListener('loadstart', function (ev) { if (isMedia(ev.target) && ev.target.autoplay) report(ev.target); }, true);
  var reset = function (ev) { if (isMedia(ev.target)) ev.target.__qarnReported = ''; };
  document.addEventListener('pause', reset, true);
  document.addEventListener('ended', reset, true);
  var all = document.querySelectorAll('video, audio');
  for (var i = 0; i < all.length; i++)
    if ((!all[i].paused && !all[i].ended) || all[i].autoplay) report(all[i]);
  return 'ok';
})())JS";
constexpr const char* kMarker = "qarnix";

std::string lowerExtension(const std::optional<std::string>& name) {
    return name ? ns::ascii::lowercased(s::pathExtension(*name)) : std::string();
}

std::string withExtension(const std::string& name, const std::string& extension) {
    std::string stem = s::pathExtension(name).empty() ? name : s::deletingPathExtension(name);
    return stem + "." + extension;
}

bool hostEndsWith(const std::string& host, const std::string& suffix) {
    return !suffix.empty() && s::hasSuffix(host, suffix);
}

} // namespace

ZQBrowserViewController::ZQBrowserViewController(std::string nibName)
    : DownloadingBrowserViewController(std::move(nibName)) {
    auto& center = ns::NotificationCenter::defaultCenter();
    productObservers_.push_back(center.addObserver(loadHomePageFromInfo, ns::Value(), [this](const ns::Notification&) {
        auto weak = ns::Weak<ZQBrowserViewController>(self<ZQBrowserViewController>());
        if (openInNewPage(startPage())) return;
        auto ok = RIButtonItem::itemWithLabel(ns::localized("OK", "BPBrowser"));
        ok->setAction([weak] {
            if (auto me = weak.lock()) me->loadDefaultPage();
        });
        auto alert = UIAlertViewBlocks::initWithTitle("", ns::localized("Do you want to open Info Page in Browser?", "BPBrowser"),
                                                      RIButtonItem::itemWithLabel(ns::localized("Cancel", "BPBrowser")), {ok});
        alert->show();
    }));
    productObservers_.push_back(center.addObserver(BROWSER_OPEN_URL_IN_NEW_PAGE, ns::Value(), [this](const ns::Notification& n) {
        std::string url = n.userInfo["url"].asString();
        if (!openInNewPage(url)) loadURL(url);
    }));
}

ZQBrowserViewController::~ZQBrowserViewController() {
    for (auto t : productObservers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (testRedirectConnection_) testRedirectConnection_->cancel();
    MediaPlayerJumpingIcon::setSaveButtonCreator(nullptr);
}

// --- hooks ---

bool ZQBrowserViewController::isDownloadingMode() { return MDSettings::instance()->brsDownloadingMode() != 0; }
std::optional<std::string> ZQBrowserViewController::homePage() { return MDSettings::instance()->homePage(); }
std::optional<std::string> ZQBrowserViewController::userAgentName() { return MDSettings::instance()->userAgent(); }
bool ZQBrowserViewController::privateBrowsing() { return MDSettings::instance()->privateBrs() != 0; }
bool ZQBrowserViewController::browserAuthentication() { return MDSettings::instance()->brsAuthentication() != 0; }
bool ZQBrowserViewController::isMemoryOptimizationMode() { return MDSettings::instance()->brsOptimizeMemory() != 0; }
bool ZQBrowserViewController::hideModalViewsOnBackground() { return MDSettings::instance()->passwordLock() != 0; }
bool ZQBrowserViewController::autorenameDownloads() { return MDSettings::instance()->autoRenameOnDownload() != 0; }

bool ZQBrowserViewController::domainIsEnabled(const std::string& domain) {
    return ZQSpecialDomains::instance()->domainIsEnabled(domain);
}

bool ZQBrowserViewController::canDownloadFromY() { return domainIsEnabled(ZQDownloadSites::videoSiteDomain()); }

void ZQBrowserViewController::actionSetAsHomePage() {
    if (!webView_) return;
    MDSettings::instance()->setHomePage(webView_->urlString());
    MDSettings::instance()->save();
}

void ZQBrowserViewController::setBrowserDownloadMode() {
    DownloadingBrowserViewController::setBrowserDownloadMode();
    MDSettings::instance()->setBrsDownloadingMode(1);
}

void ZQBrowserViewController::setBrowserDefaultMode() {
    DownloadingBrowserViewController::setBrowserDefaultMode();
    MDSettings::instance()->setBrsDownloadingMode(0);
}

void ZQBrowserViewController::loadLastPage() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->integerForKey(kWebCoreCrashed) == 1) {
        defaults->removeObjectForKey(kWebCoreCrashed);
        loadDefaultPage();
        return;
    }
    DownloadingBrowserViewController::loadLastPage();
}

ns::Ref<ns::URLRequest> ZQBrowserViewController::correctRequest(const ns::Ref<ns::URLRequest>& request,
                                                                ui::WebViewNavigationType) {
    auto url = request ? request->URL() : nullptr;
    if (!url) return nullptr;
    // Only the host is lowered: paths are case-sensitive.
    std::string H = ns::ascii::lowercased(url->host());
    if (H.empty()) return nullptr;
    bool mobile = false;
    for (auto& host : ZQDownloadSites::markerMobileHosts()) mobile = mobile || hostEndsWith(H, host);
    bool marked = false;
    if (mobile) marked = !url->hasQuery() || url->query() == "mp4";
    else if (H == ns::ascii::lowercased(ZQDownloadSites::markerMainHost()))
        marked = ns::ascii::lowercased(url->pathExtension()) == "html" && !url->hasQuery();
    if (!marked) return nullptr;
    std::string T = url->absoluteString();
    const std::string& written = url->percentEncodedHost();
    auto scheme = T.find("://");
    auto at = scheme == std::string::npos ? std::string::npos : T.find(written, scheme + 3);
    if (at != std::string::npos) T.replace(at, written.size(), ns::ascii::lowercased(written));
    if (s::contains(T, kMarker)) return nullptr;
    T += (s::contains(T, "?") ? "&" : "?") + std::string(kMarker);
    auto replacement = ns::URL::URLWithString(T);
    return replacement ? ns::URLRequest::requestWithURL(replacement) : nullptr;
}

// --- the "Save to..." dialog ---

void ZQBrowserViewController::presentSaveTo(const ns::Ref<BPDownloadSaveToController>& dialog) {
    dialog->setDelegate(weakSelf<ZQBrowserViewController>());
    ns::Ref<ui::ViewController> presenter = self<ui::ViewController>();
    while (auto next = presenter->presentedViewController()) presenter = next;
    presenter->presentViewController(ns::make<BPDownloadSaveToNavigationController>(dialog), true);
    downloadSaveToIsVisible_ = 1;
}

void ZQBrowserViewController::showDownloadSaveTo(const std::optional<std::string>& fileName, const std::string& url) {
    auto dialog = ns::make<BPDownloadSaveToController>();
    dialog->setFileName(fileName ? std::optional(ns::safeFileName(*fileName)) : std::nullopt);
    dialog->setURL(url);
    if (BPDownloadFileTypes::typeOfFile(fileName) == BPDownloadFileTypeAudio) dialog->setAutorename(autorenameDownloads());
    presentSaveTo(dialog);
}

void ZQBrowserViewController::showDownloadSaveTo(const std::vector<std::string>& urls) {
    auto dialog = ns::make<BPDownloadSaveToController>();
    bool audio = false;
    for (auto& u : urls) audio = audio || BPDownloadFileTypes::typeOfFile(BPDownloadHelper::fileNameFromDirectLink(u)) ==
                                              BPDownloadFileTypeAudio;
    if (urls.size() == 1) {
        dialog->setURL(urls.front());
        dialog->setFileName(BPDownloadHelper::fileNameFromDirectLink(urls.front()));
    } else {
        dialog->setURLs(urls);
    }
    if (audio) dialog->setAutorename(autorenameDownloads());
    presentSaveTo(dialog);
}

void ZQBrowserViewController::saveToControllerDidDismiss() {
    clearOffer();
    downloadSaveToIsVisible_ = 0;
}

void ZQBrowserViewController::saveToControllerDidCancel() {
    downloadSaveToIsVisible_ = 0;
    downloadFileName_.reset();
    downloadURL_.reset();
    imageFileName_.reset();
    imageURL_.reset();
}

// --- the action menu ---

ns::Value::Array ZQBrowserViewController::actionButtonItems() {
    foundMediaLinks_.clear();
    if (webView_)
        for (auto& link : BPDownloadHelper::findAllVideoLinks(*webView_))
            if (ZQSpecialDomains::instance()->domainIsEnabled(BPUtils::domainFromURL(link).value_or("")))
                foundMediaLinks_.push_back(link);
    auto item = [](int tag, std::string title) {
        ns::Value v;
        v["TAG"] = std::int64_t(tag);
        v["TITLE"] = std::move(title);
        return v;
    };
    return {item(4, ns::localized("Download all", "Trovane") + " (" + std::to_string(foundMediaLinks_.size()) + ")"),
            item(1, ns::localized("Add bookmark", "BPBrowser")), item(3, ns::localized("Set as Home Page", "Trovane"))};
}

void ZQBrowserViewController::performAction(int tag) {
    DownloadingBrowserViewController::performAction(tag);
    if (tag == 4) actionRipAllMedia();
}

void ZQBrowserViewController::actionRipAllMedia() {
    if (foundMediaLinks_.empty()) return;
    std::vector<std::string> links;
    for (auto& link : foundMediaLinks_)
        if (BPDownloadHelper::fileNameFromDirectLink(link)) links.push_back(link);
    if (!links.empty()) showDownloadSaveTo(links);
}

void ZQBrowserViewController::queueM3u8Download(const std::string& url) {
    if (!BPUtils::isWebURL(url)) return;
    BPDownloadManager::instance()->queueM3U8Download(url, ns::safeFileName(downloadFileName_.value_or(""), "playlist.m3u8"),
                                                     BPUtils::documentsFolder());
}

// --- view ---

void ZQBrowserViewController::viewDidLoad() {
    DownloadingBrowserViewController::viewDidLoad();
    if (!jumpingButton_) {
        jumpingButton_ = ns::make<ui::Button>(ui::Rect(0, 0, 30, 30), ui::ButtonType::Custom);
        jumpingButton_->setBackgroundImage(ui::Image::imageNamed("jumpingIcon"), ui::ControlStateNormal);
        jumpingButton_->setShowsTouchWhenHighlighted(true);
        jumpingButton_->setAccessibilityLabel("jumpingIcon");
        auto weak = weakSelf<ZQBrowserViewController>();
        jumpingButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto me = weak.lock()) me->jumpingButtonClick();
        }, ui::ControlEventTouchUpInside, "jumpingButtonClick:");
        jumpingButton_->setHidden(true);
        MediaPlayerJumpingIcon::setSaveButtonCreator([weak](const ns::Ref<ui::View>&) -> ns::Ref<ui::Button> {
            auto me = weak.lock();
            if (!me) return nullptr;
            me->jumpingButton_->setHidden(true);
            return me->jumpingButton_;
        });
    }
}

void ZQBrowserViewController::webViewDidFinishLoad(CustomWebView& webView) {
    DownloadingBrowserViewController::webViewDidFinishLoad(webView);
    webView.stringByEvaluatingBridgedJavaScript(kMediaCaptureScript);
}

void ZQBrowserViewController::pageScriptMessage(CustomWebView& webView, const std::string& command,
                                                const std::string& argument) {
    if (&webView != webView_.get()) return;
    if (command == "MEDIAVIDEO") pageVideoStarted();
    else if (command == "MEDIACONTROLS") pageMediaControlsShown();
    else if (command == "MEDIAPLAY") pageMediaStarted(argument);
}

void ZQBrowserViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int index) {
    DownloadingBrowserViewController::didDismissWithButtonIndex(sheet, index);
    if (sheet.tag() == kAskDownloadSheetTag) {
        askDownloadVisible_ = 0;
        askDownloadInterceptedIsVisible_ = 0;
    }
    if (movableToolBar_) {
        auto items = movableToolBar_->items();
        movableToolBar_->setItems({});
        movableToolBar_->setItems(items);
    }
    ns::NotificationCenter::defaultCenter().post(BROWSER_INTERCEPT_ACTIONSHEET_DID_DISMISS);
}

// --- captured media ---

void ZQBrowserViewController::pageMediaStarted(const std::string& src) {
    // The page's own player only counts on the shown tab.
    if (auto tabs = tabBarControllerRef())
        if (tabs->selectedViewController().get() != this && tabs->selectedViewController() != navigationControllerRef())
            return;
    if (auto url = ns::URL::URLWithString(src)) urlready(url);
}

void ZQBrowserViewController::pageVideoStarted() {
    // A page's video plays in the system's movie player, full screen: the
    // library's player gives way to it as to any other player.
    ns::NotificationCenter::defaultCenter().post("UIMoviePlayerControllerDidEnterFullscreenNotification",
                                                 ns::Value(self<ns::Object>()));
}

void ZQBrowserViewController::pageMediaControlsShown() {
    if (webView_) MediaPlayerJumpingIcon::buttonFound(webView_);
}

void ZQBrowserViewController::urlready(const ns::Ref<ns::URL>& u) {
    if (!u || ns::ascii::lowercased(u->scheme()) == "file") return;
    if (u->absoluteString() == ZQDownloadSites::ignoredPlaceholderURL()) return;
    if (askDownloadVisible_ || askDownloadInterceptedIsVisible_ || downloadSaveToIsVisible_) return;
    // Only web addresses are probed or offered (blob: and data: sources have none to fetch).
    if (!BPUtils::isWebURL(u)) return;
    downloadURL_ = u->absoluteString();
    downloadFileName_ = BPDownloadHelper::fileNameFromDirectLink(*downloadURL_);
    downloadMIMEType_.reset();
    if (lowerExtension(downloadFileName_) == "m3u8") return processURL();
    auto request = ns::MutableURLRequest::requestWithURL(u, ns::URLRequestUseProtocolCachePolicy, kCaptureProbeTimeout);
    request->setValue(BPUtils::isIPad() ? "Mozilla/5.0 (iPad; U; CPU OS 4_2 like Mac OS X; ru-ru) AppleWebKit/533.17.9 "
                                          "(KHTML, like Gecko) Mobile/8C134"
                                        : "Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_1 like Mac OS X; en-us) "
                                          "AppleWebKit/532.9 (KHTML, like Gecko) Mobile/8J2",
                      "User-Agent");
    if (testRedirectConnection_) testRedirectConnection_->cancel();
    testRedirectConnection_ = ns::URLConnection::connectionWithRequest(request, self<ZQBrowserViewController>());
    if (!testRedirectConnection_) processURL();
}

ns::Ref<ns::URLRequest> ZQBrowserViewController::willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                                                 const ns::Ref<ns::URLRequest>& request,
                                                                 const ns::Ref<ns::URLResponse>& redirect) {
    if (connection != testRedirectConnection_)
        return DownloadingBrowserViewController::willSendRequest(connection, request, redirect);
    if (redirect && request) {
        // A redirect off the web ends the probe; the media is not offered.
        if (!BPUtils::isWebURL(request->URL())) {
            auto keep = self<ZQBrowserViewController>();
            ns::RunLoop::main().performBlock([keep, connection] {
                if (keep->testRedirectConnection_ != connection) return;
                keep->testRedirectConnection_->cancel();
                keep->testRedirectConnection_.reset();
                keep->clearOffer();
            });
            return nullptr;
        }
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(redirect);
        std::string location = http ? http->valueForHTTPHeaderField("Location") : "";
        if (!location.empty()) downloadURL_ = request->URL()->absoluteString();
    }
    return request;
}

void ZQBrowserViewController::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                                 const ns::Ref<ns::URLResponse>& response) {
    if (connection != testRedirectConnection_) return DownloadingBrowserViewController::didReceiveResponse(connection, response);
    std::string name = ns::safeFileName(response->suggestedFilename());
    std::string mime = response->MIMEType();
    downloadMIMEType_ = mime.empty() ? std::nullopt : std::optional(mime);
    if (mime == "video/mp4" && lowerExtension(name) != "mp4") name = withExtension(name, "mp4");
    else if (mime == "audio/mpeg" && lowerExtension(name) != "mp3") name = withExtension(name, "mp3");
    if ((mime.empty() || s::contains(mime, "vnd.apple.mpegurl") || s::contains(mime, "x-mpegURL")) &&
        s::pathExtension(name).empty())
        name += ".m3u8";
    downloadFileName_ = name;
}

void ZQBrowserViewController::endCaptureProbe() {
    if (testRedirectConnection_) testRedirectConnection_->cancel();
    testRedirectConnection_.reset();
    processURL();
}

void ZQBrowserViewController::didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (connection != testRedirectConnection_) return DownloadingBrowserViewController::didReceiveData(connection, data);
    auto keep = self<ZQBrowserViewController>();
    endCaptureProbe();
}

void ZQBrowserViewController::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) {
    if (connection != testRedirectConnection_) return DownloadingBrowserViewController::didFailWithError(connection, error);
    auto keep = self<ZQBrowserViewController>();
    endCaptureProbe();
}

void ZQBrowserViewController::processURL() {
    if (askDownloadVisible_ || askDownloadInterceptedIsVisible_) return;
    if (!downloadURL_) return;
    const std::string& url = *downloadURL_;
    if (lowerExtension(downloadFileName_) == "m3u8")
        if (auto name = m3u8NameFromTitle(128)) downloadFileName_ = name;
    if (!downloadFileName_) {
        const std::pair<std::string, const char*> defaults[] = {
            {ZQDownloadSites::musicSiteDomain(), "grooveshark.mp3"},
            {ZQDownloadSites::musicStoreDomain() + "/download", "bandcamp.mp3"},
            {ZQDownloadSites::secondStoreDomain() + "/download", "bandcamp.mp3"},
            {ZQDownloadSites::gameVideoSiteDomain() + "/cgi-bin/playv.cgi", "jeuxvideo.mp4"},
            {ZQDownloadSites::stockMusicSiteDomain(), "jewelbeat.mp3"},
            {"vimeo", "vimeo.m3u8"},
        };
        for (auto& [part, name] : defaults)
            if (s::contains(url, part)) downloadFileName_ = name;
        if (!downloadFileName_) {
            auto parsed = ns::URL::URLWithString(url);
            std::string last = parsed ? parsed->lastPathComponent() : "";
            if (!last.empty() && last != "/") downloadFileName_ = ns::safeFileName(last);
        }
    }
    bool allowed;
    bool videoSite = s::contains(url, ZQDownloadSites::videoSiteDomain()) || s::contains(url, ZQDownloadSites::videoServerDomain());
    if (videoSite && s::contains(url, "itag=")) {
        allowed = canDownloadFromY();
    } else {
        auto D = BPUtils::domainFromURL(url).value_or("");
        auto social = ZQDownloadSites::socialMediaDomains();
        if (std::find(social.begin(), social.end(), D) != social.end()) {
            allowed = true;
            // The page names its songs better than their addresses do.
            if (auto song = webView() ? webView()->songStringForVKURL(url) : std::nullopt) {
                std::replace(song->begin(), song->end(), '/', '_');
                if (song->size() <= 127) downloadFileName_ = *song;
            }
        } else {
            allowed = domainIsEnabled(D);
        }
    }
    if (!allowed) {
        downloadURL_.reset();
        downloadFileName_.reset();
        downloadMIMEType_.reset();
        return;
    }
    if (!canDownloadFile(downloadFileName_)) return;
    auto weak = weakSelf<ZQBrowserViewController>();
    ns::Timer::scheduledTimer(kOfferDelay, false, [weak](ns::Timer&) {
        if (auto me = weak.lock()) me->showJumpIconOrPopup();
    });
}

void ZQBrowserViewController::showJumpIconOrPopup() {
    if (jumpingButton_ && jumpingButton_->superview()) {
        jumpingButton_->setHidden(false);
        interceptedURL_ = downloadURL_;
        interceptedFileName_ = downloadFileName_;
        return;
    }
    if (!presentedViewController()) askDownloadIntercepted();
}

void ZQBrowserViewController::jumpingButtonClick() {
    downloadURL_ = interceptedURL_;
    downloadFileName_ = interceptedFileName_;
    ns::UserDefaults::standardUserDefaults()->setInteger(1, ASKDOWNLOAD_INTERCEPTED);
    askDownloadIntercepted();
}

void ZQBrowserViewController::askDownloadIntercepted() {
    if (askDownloadVisible_ || askDownloadInterceptedIsVisible_) return;
    ignoreRequests_ = 1;
    askDownloadInterceptedIsVisible_ = 1;
    auto text = [](const char* key) { return ns::localized(key, "BPBrowser"); };
    std::string title;
    if (downloadURL_ && imageURL_)
        title = text("Download options") + "\n" + text("File") + ": " + downloadFileName_.value_or("") + "\n" +
                text("Image") + ": " + imageFileName_.value_or("");
    else
        title = text("Download options") + "\n" + (downloadURL_ ? downloadFileName_.value_or("") : imageFileName_.value_or(""));
    auto sheet = ns::make<ui::ActionSheet>(title, weakSelf<ZQBrowserViewController>());
    askDownloadStructure_.clear();
    bool page = downloadFileName_ && (s::hasSuffix(*downloadFileName_, ".html") || s::hasSuffix(*downloadFileName_, ".php"));
    if (downloadURL_ && !page) {
        sheet->addButtonWithTitle(text("Download"));
        askDownloadStructure_.push_back(BPAskDownloadDownload);
    }
    sheet->addButtonWithTitle(text("Copy Link"));
    askDownloadStructure_.push_back(BPAskDownloadCopyLink);
    sheet->addButtonWithTitle(text("Cancel"));
    askDownloadStructure_.push_back(BPAskDownloadCancel);
    sheet->setCancelButtonIndex(static_cast<int>(askDownloadStructure_.size()) - 1);
    sheet->setDestructiveButtonIndex(0);
    sheet->setTag(kAskDownloadSheetTag);
    presentSheet(sheet);
}

#include "browser/BPBrowserViewController.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/MDUserAgents.h"
#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

namespace {
constexpr ui::Float kToolbarHeight = 44;
} // namespace

BPBrowserViewController::BPBrowserViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
    ns::logLine("BPBrowserViewController initBrowserViewController");
    for (auto* sub : {"Private Documents/Browser", "Private Documents/Browser/History", "Private Documents/Browser/Bookmarks",
                      "Private Documents/Browser/MultiPageSupport"}) {
        std::string folder = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), sub);
        ns::Error error;
        if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder, true, &error))
            ns::log("BPBrowserViewController: cannot create {}: {}", folder, error.description());
    }
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        APP_LOGIN_NOTIFICATION, ns::Value(), [this](const ns::Notification& n) { loginNotification(n.object.asString()); }));
    setTitle(ns::localized("Browser", "BPBrowser"));
    setTabBarItem(ns::make<ui::TabBarItem>(ns::localized("Browser", "BPBrowser"), ui::Image::imageNamed("tabbar/browser.png"), 0));
}

BPBrowserViewController::~BPBrowserViewController() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    removeKeyboardObservers();
    if (historyObserver_) TDPageHistoryNavigatorWebView::delegateNotificationCenter().removeObserver(historyObserver_);
    if (webView_) webView_->setBrowserDelegate(nullptr);
    if (pageController_) pageController_->setDelegate(nullptr);
}

std::string BPBrowserViewController::startPage() { return MDSettings::defaultHomePage(); }

void BPBrowserViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto v = view();
    ui::Rect b = v->bounds();
    backgroundView_ = ns::make<ui::View>(ui::Rect(0, 0, b.size.width, b.size.height - kToolbarHeight));
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    v->addSubview(backgroundView_);
    movableToolBar_ = ns::make<ui::Toolbar>(ui::Rect(0, b.size.height - kToolbarHeight, b.size.width, kToolbarHeight));
    movableToolBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    buildMovableToolbar();
    v->addSubview(movableToolBar_);

    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        brsSaveCurrentPageNotification, ns::Value(), [this](const ns::Notification&) {
            if (saveLastPage()) saveCurrentPage();
        }));
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        browserUserAgentChanged, ns::Value(), [this](const ns::Notification&) {
            if (webView_) changeUserAgent(*webView_);
        }));
    historyObserver_ = TDPageHistoryNavigatorWebView::delegateNotificationCenter().addObserver(
        PHN_state_page_history_update_delegate, ns::Value(), [this](const ns::Notification& n) {
            if (webView_ && n.object.asObject().get() == webView_.get()) statePageHistoryUpdate();
        });

    pageController_ = ns::make<TDPageControllerView>(b);
    pageController_->setDelegate(this);
    updateMultiwindowButton();
    webView_ = ns::make<CustomWebView>(backgroundView_->bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    initializeWebView(*webView_);
    backgroundView_->addSubview(webView_);

    auto user = BrowserCurrentUserID();
    if (user && ns::strings::caseInsensitiveCompare(*user, pageController_->userID()) != ns::OrderedSame) {
        saveCurrentPage();
        // The switcher answers with userIdChangedFrom, which loads the user's pages.
        pageController_->setUserID(*user);
    } else {
        loadLastPage();
    }
}

void BPBrowserViewController::initializeWebView(CustomWebView& w) {
    w.setBrowserDelegate(this);
    w.setScalesPageToFit(true);
    if (auto u = BrowserCurrentUserID()) w.setID(*u);
    w.setNowPlayingButtonHidden(!nowPlayingButtonVisible());
    changeUserAgent(w);
}

std::string BPBrowserViewController::userAgentText(const std::string& name) {
    if (name == "Default") return "";
    return MDUserAgents::instance()->agentByName(name).value_or("");
}

void BPBrowserViewController::changeUserAgent(CustomWebView& w) {
    w.setCustomUserAgent(userAgentText(userAgentName().value_or("Default")));
}

bool BPBrowserViewController::MIMETypeSupported(const std::string& MIMEType) {
    return !webView_ || webView_->canShowMIMEType(MIMEType);
}

void BPBrowserViewController::loadURL(const std::string& text) {
    if (webView_) webView_->openPage(text);
}

void BPBrowserViewController::loadRequest(const ns::Ref<ns::URLRequest>& request) {
    if (webView_ && request && CustomWebView::isAllowedURL(request->URL())) webView_->loadRequest(request);
}

void BPBrowserViewController::loadHomePage() {
    auto home = homePage();
    loadURL(home ? *home : startPage());
}

void BPBrowserViewController::loadDefaultPage() { loadURL(startPage()); }

void BPBrowserViewController::loadLastPage() {
    if (!webView_) return;
    if (!saveLastPage()) {
        TDPageControllerView::clearHistoryForUserID(pageController_->userID());
        loadHomePage();
        return;
    }
    auto list = pageController_->currentPageHistoryURLConteiner();
    if (!list) list = ns::make<TDURLContainer>();
    webView_->setPageHistoryURLConteiner(list);
    auto url = list->currentURL();
    if (!url || url->absoluteString() == "about:blank") {
        // A new tab: its saved address, else the home page.
        auto meta = pageController_->dataProvider()->metadataAtIndex(pageController_->indexCurrentPage());
        auto saved = ns::URL::URLWithString(meta.first);
        if (saved && saved->absoluteString() != "about:blank" && CustomWebView::isAllowedURL(saved)) {
            webView_->loadRequest(ns::URLRequest::requestWithURL(saved));
            return;
        }
        loadHomePage();
        return;
    }
    webView_->goToURL(url);
}

void BPBrowserViewController::saveCurrentPage() {
    if (!webView_ || !pageController_ || !saveLastPage()) return;
    pageController_->saveOnlyList(webView_->pageHistoryURLConteiner());
    auto r = webView_->request();
    if (!r || !r->URL()) return;
    pageController_->saveAsynchCurrentPage(webView_->urlString(), webView_->titleString());
}

std::string BPBrowserViewController::getCurrentPageURL() {
    return webView_ ? webView_->stringByEvaluatingJavaScriptFromString("self.location.href") : "";
}

void BPBrowserViewController::statePageHistoryUpdate() {
    if (!webView_) return;
    if (goBackButton_) goBackButton_->setEnabled(webView_->canGoBack());
    if (goForwardButton_) goForwardButton_->setEnabled(webView_->canGoForward());
    if (pageController_) pageController_->saveOnlyList(webView_->pageHistoryURLConteiner());
}

void BPBrowserViewController::webViewDidFinishLoad(CustomWebView& w) {
    ns::UserDefaults::standardUserDefaults()->setInteger(0, "WebKitCacheModelPreferenceKey");
    statePageHistoryUpdate();
    // The tab's address and title are kept as each page ends loading (a killed process keeps them).
    if (&w == webView_.get() && pageController_ && saveLastPage())
        pageController_->saveAsynchCurrentPage(w.urlString(), w.titleString());
}

void BPBrowserViewController::loginNotification(const std::string& userName) {
    setBrowserCurrentUserID(userName);
    if (webView_) webView_->setID(userName);
    if (!isViewLoaded() || !pageController_) return;
    if (ns::strings::caseInsensitiveCompare(userName, pageController_->userID()) == ns::OrderedSame) return;
    saveCurrentPage();
    pageController_->setUserID(userName);
}

void BPBrowserViewController::userIdChangedFrom(TDPageControllerView&, const std::string&, const std::string&) {
    if (!webView_) return;
    // The old user's page view goes with its page; the new user's tab gets a fresh one.
    webView_->setBrowserDelegate(nullptr);
    webView_->stopLoading();
    webView_->removeFromSuperview();
    webView_ = ns::make<CustomWebView>(backgroundView_->bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    initializeWebView(*webView_);
    backgroundView_->addSubview(webView_);
    loadLastPage();
}

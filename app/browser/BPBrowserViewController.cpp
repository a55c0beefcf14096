/*
 * Runs the browser screen: builds its views, picks the page to open and saves pages. With several
 * windows, managerCustomWebView_ holds the tabs' page views and pageController_ is a switcher
 * whose callbacks (tab chosen, tab closed, user changed) decide what webView_ is. With one, a
 * single web view is used and its address goes to a file. webView_ is the page on show in both
 * regimes. History and address saves are held back while the switcher is in front, as its current
 * tab may then be another page's.
 */
#include "browser/BPBrowserViewController.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/MDUserAgents.h"
#include "browser/TDCookieManager.h"
#include "browser/TDiPadPageControllerView.h"
#include "browser/TDiPhonePageControllerView.h"
#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/DataIO.h"
#include "foundation/Singletons.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"

namespace {
constexpr ui::Float kToolbarHeight = 44;

// Singletons, so that they start afresh with the others.
struct LoadedOnce : ns::Object {
    bool loaded = false;
    // The user whose pages were restored last; restorePagesOfUser compares with it to tell a first
    // restore from a repeated one.
    std::optional<std::string> lastRestoredUserID;
};
} // namespace

bool BrowserViewLoadedOnce() { return ns::Singleton<LoadedOnce>::get()->loaded; }
void setBrowserViewLoadedOnce(bool loaded) { ns::Singleton<LoadedOnce>::get()->loaded = loaded; }
std::optional<std::string> BrowserLastRestoredUserID() { return ns::Singleton<LoadedOnce>::get()->lastRestoredUserID; }
void setBrowserLastRestoredUserID(std::optional<std::string> userID) {
    ns::Singleton<LoadedOnce>::get()->lastRestoredUserID = std::move(userID);
}

std::string BPBrowserViewController::lastVisitedPath() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser/lastVisited.lv");
}

// Prepares the folders and starts listening for logins, which may come before the view is loaded.
// A folder that cannot be made is logged and construction goes on.
BPBrowserViewController::BPBrowserViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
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

// The notification blocks captured this object as a raw pointer, and the web views and page
// controller were given it as their delegate, so each tie is cut here in case they live longer.
// The history observer sits in a centre of its own and has to be removed there.
BPBrowserViewController::~BPBrowserViewController() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    removeKeyboardObservers();
    if (historyObserver_) TDPageHistoryNavigatorWebView::delegateNotificationCenter().removeObserver(historyObserver_);
    if (webView_) webView_->setBrowserDelegate(nullptr);
    if (managerCustomWebView_)
        for (std::size_t i = 0; i < managerCustomWebView_->count(); ++i)
            if (auto w = ns::cast<CustomWebView>(managerCustomWebView_->existingObjectAtIndex(i))) w->setBrowserDelegate(nullptr);
    if (pageController_) pageController_->setDelegate(nullptr);
}

std::string BPBrowserViewController::startPage() { return MDSettings::defaultHomePage(); }

// The order matters: toolbar, then page controller and web view, and a page is loaded at the very
// end, since loading uses both and the controller's delegate. In a view 320 by 480 the page area
// is 436 high and the bar starts at 436.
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
        ::didEnterBackgroundNotification, ns::Value(), [this](const ns::Notification&) { didEnterBackgroundNotification(); }));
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
            // Other tabs' web views may post to the same centre, so a notice counts just when it
            // comes from the page on show.
            if (webView_ && n.object.asObject().get() == webView_.get()) statePageHistoryUpdate();
        });

    multipageRegime_ = false;
    if (multiwindowEnabled()) {
        managerCustomWebView_ = ns::make<TDObjectManager>();
        managerCustomWebView_->setIsObjectCustomWebView(true);
        const ui::Rect bg = backgroundView_->bounds();
        managerCustomWebView_->setFrameCustomWebView(ui::Rect(0, 0, bg.size.width, bg.size.height));
        // The block has to be in place before the first objectAtIndexAs below, so that the first
        // page view also gets its delegate, user and agent from it.
        ns::Weak<BPBrowserViewController> weak = weakSelf<BPBrowserViewController>();
        managerCustomWebView_->setInitializeNewObject([weak](ns::Object& o) {
            auto me = weak.lock();
            if (auto w = dynamic_cast<CustomWebView*>(&o); me && w) me->initializeWebView(*w);
        });
        auto host = switcherHost();
        // Inside the tab bar controller's view the switcher starts below a visible status bar:
        // with a host 480 high it gets y 20 and height 460. In this controller's own view it fills
        // the bounds.
        const bool underStatusBar = host != view() && !ui::Application::sharedApplication()->isStatusBarHidden();
        const ui::Float y = underStatusBar ? 20 : 0;
        const ui::Rect hb = host->bounds();
        const ui::Rect f(0, y, hb.size.width, hb.size.height - y);
        if (BPUtils::isIPad()) pageController_ = ns::make<TDiPadPageControllerView>(f);
        else pageController_ = ns::make<TDiPhonePageControllerView>(f);
        webView_ = managerCustomWebView_->objectAtIndexAs<CustomWebView>(pageController_->indexCurrentPage());
        pageController_->setDelegate(this);
        TDPageControllerView::setEnableCookieManager(enableCookieManager());
        host->addSubview(pageController_);
        host->sendSubviewToBack(pageController_);
        pageController_->setHidden(true);
        TDPageControllerView::setMemoryUsageToOptimization(isMemoryOptimizationMode());
    } else {
        // Not added to a view: with one page it serves for the user ID and the page count, not as
        // a switcher.
        pageController_ = ns::make<TDPageControllerView>(b);
        pageController_->setDelegate(this);
        webView_ = ns::make<CustomWebView>(backgroundView_->bounds());
        initializeWebView(*webView_);
    }
    updateMultiwindowButton();
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    backgroundView_->addSubview(webView_);

    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        "FPVTaskStartedNotificaton", ns::Value(), [this](const ns::Notification&) { webPlayerBeginBufferingNotification(); }));
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        "FPVTaskCompletedNotificaton", ns::Value(), [this](const ns::Notification&) { webPlayerEndBufferingNotification(); }));

    if (!managerCustomWebView_) {
        // One page view: exactly one page, the last one unless this is the first
        // view load and the last page is not to be kept.
        webView_->setPageHistoryURLConteiner(ns::make<TDURLContainer>());
        bool once = BrowserViewLoadedOnce();
        setBrowserViewLoadedOnce(true);
        // On the first load with saveLastPage off, the history is cleared and the home page opens;
        // a later load brings back the last page whatever the setting.
        if (once || saveLastPage()) {
            loadLastPage();
        } else {
            TDPageControllerView::clearHistory();
            loadHomePage();
        }
        return;
    }
    auto user = BrowserCurrentUserID();
    setBrowserViewLoadedOnce(true);
    // For a user other than the switcher's, letter case aside, the save has to come before
    // setUserID, which changes whose pages are current.
    if (user && ns::strings::caseInsensitiveCompare(*user, pageController_->userID()) != ns::OrderedSame) {
        saveCurrentPage();
        // The switcher answers with userIdChangedFrom, which loads the user's pages.
        pageController_->setUserID(*user);
    } else {
        loadLastPage();
    }
}

// Applied to a web view right after it is made, by the manager's block with tabs and by direct
// calls with one page, so that both regimes set up their pages alike.
void BPBrowserViewController::initializeWebView(CustomWebView& w) {
    w.setBrowserDelegate(this);
    w.setScalesPageToFit(true);
    if (auto u = BrowserCurrentUserID()) w.setID(*u);
    w.setNowPlayingButtonHidden(!nowPlayingButtonVisible());
    changeUserAgent(w);
}

// "Default" and names that MDUserAgents does not know both give empty text, which changeUserAgent
// hands on as it is.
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

// Does nothing when there is no web view, no request, or the address is not allowed. loadFileURL
// comes through here too, so files meet the same check.
void BPBrowserViewController::loadRequest(const ns::Ref<ns::URLRequest>& request) {
    if (webView_ && request && CustomWebView::isAllowedURL(request->URL())) webView_->loadRequest(request);
}

void BPBrowserViewController::loadFileURL(const std::string& path) {
    loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(path), ns::URLRequestReloadIgnoringLocalCacheData, 20));
}

// Lays a loading label in the title's place, with its frame and font, and hides the title.
// tempTitleLabelForWebView_ doubles as the flag that the label is up: a second start notice before
// the end one adds no second label.
void BPBrowserViewController::webPlayerBeginBufferingNotification() {
    if (!webView_ || tempTitleLabelForWebView_) return;
    auto title = webView_->title();
    auto parent = title ? title->superview() : nullptr;
    if (!parent) return;
    auto label = ns::make<ui::Label>(title->frame());
    label->setFont(title->font());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clearColor());
    label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    label->setText(ns::localized("Loading...", "BPBrowser"));
    title->setHidden(true);
    parent->addSubview(label);
    tempTitleLabelForWebView_ = label;
}

void BPBrowserViewController::webPlayerEndBufferingNotification() {
    if (!tempTitleLabelForWebView_) return;
    tempTitleLabelForWebView_->removeFromSuperview();
    tempTitleLabelForWebView_ = nullptr;
    if (webView_ && webView_->title()) webView_->title()->setHidden(false);
}

void BPBrowserViewController::loadHomePage() {
    auto home = homePage();
    loadURL(home ? *home : startPage());
}

void BPBrowserViewController::loadDefaultPage() { loadURL(startPage()); }

// With one page the address comes from the file, and an empty or unreadable file leads to the home
// page. With tabs the order is: the current address in the tab's history, its saved address, the
// home page. At either of the first two steps, a tab marked as not answering shows its address in
// place of loading.
void BPBrowserViewController::loadLastPage() {
    if (!webView_) return;
    if (!managerCustomWebView_) {
        auto text = ns::DataIO::readText(lastVisitedPath());
        std::string address = text ? ns::strings::trimmingWhitespaceAndNewlines(*text) : "";
        if (address.empty()) loadHomePage();
        else loadURL(address);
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
            if (restoreAsAddressOnly(saved->absoluteString())) return;
            webView_->loadRequest(ns::URLRequest::requestWithURL(saved));
            return;
        }
        loadHomePage();
        return;
    }
    if (restoreAsAddressOnly(url->absoluteString())) return;
    webView_->goToURL(url);
}

// True means the case is dealt with and the caller must not load. That happens when the current
// tab is marked as not answering; otherwise nothing is changed.
bool BPBrowserViewController::restoreAsAddressOnly(const std::string& address) {
    if (!pageController_ || !webView_ || !pageController_->dataProvider()->wasNotAnswering(pageController_->indexCurrentPage()))
        return false;
    // Loading it again would hold the browser as it did: it waits for the person.
    webView_->showAddressOnly(address);
    return true;
}

// Finds a web view's tab by its position in the manager, which matches the tab index; the page on
// show goes by the switcher's current index. Empty means no tab, as with one page view, and
// callers then leave the store alone.
std::string BPBrowserViewController::tabNameOf(CustomWebView& w) {
    if (!pageController_ || !managerCustomWebView_) return "";
    auto store = pageController_->dataProvider();
    if (&w == webView_.get()) return store->baseNameAtIndex(pageController_->indexCurrentPage());
    for (std::size_t i = 0; i < managerCustomWebView_->count(); ++i)
        if (managerCustomWebView_->existingObjectAtIndex(i).get() == &w) return store->baseNameAtIndex(i);
    return "";
}

// Marks the tab when its page stops answering and clears the mark when it answers again.
// restoreAsAddressOnly reads the mark on a later restore.
void BPBrowserViewController::pageRespondingDidChange(CustomWebView& w, bool responding) {
    std::string tab = tabNameOf(w);
    if (!tab.empty()) pageController_->dataProvider()->setNotAnswering(tab, !responding);
}

// With tabs, nothing is saved when last pages are not kept or the switcher is in front. A page
// without a request has no address to store, so just its history list goes out.
void BPBrowserViewController::saveCurrentPage() {
    if (!webView_ || !pageController_) return;
    if (managerCustomWebView_) {
        if (!saveLastPage()) return;
        // While the switcher shows, its current tab need not be this page's.
        if (!isPageViewControllerHidden()) return;
        auto r = webView_->request();
        if (!r || !r->URL()) {
            pageController_->saveOnlyList(webView_->pageHistoryURLConteiner());
            return;
        }
        pageController_->saveCurrentPageDataFromWebView(*webView_, webView_->visibleImage(),
                                                        webView_->pageHistoryURLConteiner());
        return;
    }
    // One page view: its address in a file of its own; a failed write is only logged.
    std::string address = getCurrentPageURL();
    if (!ns::DataIO::writeText(lastVisitedPath(), address, true))
        ns::log("BPBrowserViewController: cannot write {}", lastVisitedPath());
}

std::string BPBrowserViewController::getCurrentPageURL() {
    return webView_ ? webView_->stringByEvaluatingJavaScriptFromString("self.location.href") : "";
}

void BPBrowserViewController::statePageHistoryUpdate() {
    if (!webView_) return;
    if (goBackButton_) goBackButton_->setEnabled(webView_->canGoBack());
    if (goForwardButton_) goForwardButton_->setEnabled(webView_->canGoForward());
    // The tab count follows a little later, not at every step of a load.
    ns::Weak<BPBrowserViewController> weak = weakSelf<BPBrowserViewController>();
    ns::dispatch::after(1.0, ns::dispatch::mainQueue(), [weak] {
        if (auto me = weak.lock()) me->updateMultiwindowButton();
    });
    // multipageRegime_ covers the time from the button press to the choice of a page; the last
    // test also covers a switcher brought up by openInNewPage, which does not set that flag.
    if (pageController_ && !multipageRegime_ && isPageViewControllerHidden())
        pageController_->saveOnlyList(webView_->pageHistoryURLConteiner());
}

// Handles the pages of other tabs too, but the address is saved for the page on show alone, as
// saveAsynchCurrentPage is given no tab to write to.
void BPBrowserViewController::webViewDidFinishLoad(CustomWebView& w) {
    ns::UserDefaults::standardUserDefaults()->setInteger(0, "WebKitCacheModelPreferenceKey");
    // A page that loaded and answers is no longer one to keep from loading.
    if (w.isResponding())
        if (std::string tab = tabNameOf(w); !tab.empty()) pageController_->dataProvider()->setNotAnswering(tab, false);
    statePageHistoryUpdate();
    // The tab's address and title are kept as each page ends loading (a killed process keeps them).
    if (&w == webView_.get() && pageController_ && saveLastPage() && !multipageRegime_ && isPageViewControllerHidden())
        pageController_->saveAsynchCurrentPage(w.urlString(), w.titleString());
}

// The current user is stored even before the view exists, so viewDidLoad can pick it up. A login
// by the same user, letter case aside, leaves the pages alone. For another user the page is saved
// first, as setUserID leads to userIdChangedFrom, which throws the old page views away.
void BPBrowserViewController::loginNotification(const std::string& userName) {
    setBrowserCurrentUserID(userName);
    if (webView_) webView_->setID(userName);
    if (!isViewLoaded() || !pageController_) return;
    if (ns::strings::caseInsensitiveCompare(userName, pageController_->userID()) == ns::OrderedSame) return;
    saveCurrentPage();
    pageController_->setUserID(userName);
}

void BPBrowserViewController::didEnterBackgroundNotification() {
    if (privateBrowsing()) {
        // A save still queued would bring a wiped tab back.
        if (pageController_) pageController_->flushSaves();
        BPUtils::clearCookies();
        CustomWebView::clearUrlHistory();
        CustomWebView::clearGoogleHistory();
        TDPageControllerView::clearHistoryForUserID(BrowserCurrentUserID());
        // The other tabs' page views still hold their pages, at indexes the one
        // blank tab left no longer has.
        if (managerCustomWebView_ && webView_) {
            // Comes after the history is cleared, since it takes the view for the index that is
            // current at that moment.
            replacePageView();
            webView_->setPageHistoryURLConteiner(ns::make<TDURLContainer>());
        }
        updateMultiwindowButton();
        loadURL("about:blank");
    }
    // Runs after the private wipe, so the cookies cleared above are not brought back by this save.
    if (enableCookieManager()) TDCookieManager::saveForUserID(BrowserCurrentUserID().value_or("Admin"));
}

// The old view loses its delegate before it is stopped, so that a callback from stopping does not
// reach this controller. With tabs, emptying the manager drops the other tabs' views as well, and
// asking it again gives a new one for the current index.
void BPBrowserViewController::replacePageView() {
    webView_->setBrowserDelegate(nullptr);
    webView_->stopLoading();
    webView_->removeFromSuperview();
    if (managerCustomWebView_) {
        managerCustomWebView_->removeAllObjects();
        webView_ = managerCustomWebView_->objectAtIndexAs<CustomWebView>(pageController_->indexCurrentPage());
    } else {
        webView_ = ns::make<CustomWebView>(backgroundView_->bounds());
        initializeWebView(*webView_);
    }
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    backgroundView_->addSubview(webView_);
}

void BPBrowserViewController::userIdChangedFrom(TDPageControllerView&, const std::string&, const std::string& to) {
    if (!webView_) return;
    // The old user's page views go with their pages; the new user's tab gets a fresh one.
    replacePageView();
    updateMultiwindowButton();
    restorePagesOfUser(to);
}

// With saveLastPage off, the first restore for a user clears the stored history and opens the home
// page; a repeat for the same user loads the last page. One ID is remembered, so ann, then bob,
// then ann again counts as a first restore each time.
void BPBrowserViewController::restorePagesOfUser(const std::string& to) {
    if (BrowserLastRestoredUserID() == std::optional<std::string>(to)) {
        loadLastPage();
        return;
    }
    setBrowserLastRestoredUserID(to);
    if (saveLastPage()) {
        loadLastPage();
    } else {
        TDPageControllerView::clearHistoryForUserID(to);
        loadHomePage();
    }
}

// --- the tab switcher ---

ns::Ref<ui::View> BPBrowserViewController::switcherHost() {
    if (auto tabs = tabBarController()) return tabs->view();
    return view();
}

// viewDidLoad may run before there is a tab bar controller, and the switcher then sits in this
// controller's own view. viewWillAppear calls this to move it over; when the parent is already
// right it returns at once.
void BPBrowserViewController::attachSwitcherToTabBar() {
    auto tabs = tabBarController();
    if (!tabs || !managerCustomWebView_ || !pageController_) return;
    auto host = tabs->view();
    if (pageController_->superview() == host) return;
    pageController_->removeFromSuperview();
    const ui::Float y = ui::Application::sharedApplication()->isStatusBarHidden() ? 0 : 20;
    const ui::Rect hb = host->bounds();
    pageController_->setFrame(ui::Rect(0, y, hb.size.width, hb.size.height - y));
    host->addSubview(pageController_);
    host->sendSubviewToBack(pageController_);
    pageController_->setHidden(true);
}

// The answer comes from the order of subviews, not from the hidden flag: at the back counts as
// hidden. Code that shows or puts away the switcher has to move it to the front or back, or the
// saves that ask here would go wrong. Without tabs or a parent the answer is true.
bool BPBrowserViewController::isPageViewControllerHidden() {
    if (!pageController_ || !managerCustomWebView_) return true;
    auto host = pageController_->superview();
    return !host || (!host->subviews().empty() && host->subviews().front() == pageController_);
}

// A hidden tab bar is left out, because the lowered toolbar has taken its place.
void BPBrowserViewController::setBarsAlpha(ui::Float alpha) {
    auto tabs = tabBarController();
    auto tabBar = tabs ? tabs->tabBar() : nullptr;
    auto toolbar = movableToolBar_;
    ui::View::animateWithDuration(0.3, [tabBar, toolbar, alpha] {
        if (tabBar && !tabBar->isHidden()) tabBar->setAlpha(alpha);
        if (toolbar) toolbar->setAlpha(alpha);
    });
}

void BPBrowserViewController::shrinkPageIntoSwitcher() {
    ns::Weak<BPBrowserViewController> weak = weakSelf<BPBrowserViewController>();
    webView_->hideAnimatedToFrame(pageController_->frameOfCurrentPageInCoordinateSystemView(webView_.get()), [weak] {
        if (auto me = weak.lock()) me->didFinishCustomWebViewAnimation();
    }, 0.3);
}

// Opens the switcher. Touches are ignored from here until didFinishCustomWebViewAnimation. The
// page's picture and history list are handed over for saving before the page shrinks, and
// isOpenInNewPage_ is cleared so that a value left by openInNewPage does not add a tab at the end.
void BPBrowserViewController::multiWindowButtonPressed() {
    if (!view()->window() || !managerCustomWebView_ || !webView_) return;
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    multipageRegime_ = true;
    view()->setBackgroundColor(ui::Color::clearColor());
    isOpenInNewPage_ = false;
    pageController_->saveAsynchCurrentPageDataFromWebView(*webView_, webView_->visibleImage(),
                                                          webView_->pageHistoryURLConteiner());
    shrinkPageIntoSwitcher();
    setBarsAlpha(0);
}

// Shared end of both ways into the switcher, told apart by isOpenInNewPage_. A new tab is added
// once the switcher is in front, with the address and picture that openInNewPage put aside; the
// picture is let go afterwards.
void BPBrowserViewController::didFinishCustomWebViewAnimation() {
    if (auto host = pageController_->superview()) host->bringSubviewToFront(pageController_);
    pageController_->setHidden(false);
    if (isOpenInNewPage_ && webView_)
        pageController_->addNewPageWithPreviewImage(openInNewPageURL_.value_or(""), *webView_,
                                                    webView_->pageHistoryURLConteiner(), previewImageForOpenInNewPage_);
    previewImageForOpenInNewPage_ = nullptr;
    auto app = ui::Application::sharedApplication();
    if (app->isIgnoringInteractionEvents()) app->endIgnoringInteractionEvents();
}

// Brings the chosen tab's page back over the switcher. The old view leaves, the manager gives the
// view for the tab number, and its history list is attached before the buttons are updated from
// it. Touches come back when the animation ends.
void BPBrowserViewController::userChosePageWichStringURL(TDPageControllerView& controller, const std::string& url,
                                                         std::size_t number, const ui::Rect& frame) {
    if (!managerCustomWebView_) return;
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    if (webView_) webView_->removeFromSuperview();
    webView_ = managerCustomWebView_->objectAtIndexAs<CustomWebView>(number);
    auto list = controller.currentPageHistoryURLConteiner();
    webView_->setPageHistoryURLConteiner(list ? list : ns::make<TDURLContainer>());
    // Runs while the switcher is still in front, so it updates the buttons without saving the
    // list.
    statePageHistoryUpdate();
    if (auto host = controller.superview()) host->sendSubviewToBack(pageController_);
    // Behind the page it is out of sight and out of reach.
    pageController_->setHidden(true);
    ns::Weak<BPBrowserViewController> weak = weakSelf<BPBrowserViewController>();
    auto tabs = tabBarController();
    auto tabBar = tabs ? tabs->tabBar() : nullptr;
    auto toolbar = movableToolBar_;
    ui::View::beginAnimations("MULTI_WINDOW_END_HIDE_PAGES_ANIMATION");
    ui::View::setAnimationDuration(0.3);
    ui::View::setAnimationDidStopBlock([weak](const std::string&, bool, const ns::Value&) {
        if (auto me = weak.lock()) me->didFinishAnimationHideMultiWindowPages();
    });
    if (tabBar && !tabBar->isHidden()) tabBar->setAlpha(1);
    if (toolbar) toolbar->setAlpha(1);
    ui::View::commitAnimations();
    backgroundView_->addSubview(webView_);
    webView_->showAnimatedFromFrame(controller.convertRectToView(frame, webView_.get()), 0.3);
    if (!url.empty()) {
        auto current = webView_->request() && webView_->request()->URL() ? webView_->request()->URL()->absoluteString() : "";
        // A view that still holds this address needs no load. One without a request has an empty
        // current address, so the page is loaded: the home page for about:blank, the bare address
        // for a tab that was not answering, else a plain request.
        if (url != current) {
            if (url == ns::localized("about:blank", "BPBrowser") || url == "about:blank") loadHomePage();
            else if (restoreAsAddressOnly(url)) {
            } else if (auto u = ns::URL::URLWithString(url)) loadRequest(ns::URLRequest::requestWithURL(u));
        }
    }
    updateMultiwindowButton();
    multipageRegime_ = false;
}

void BPBrowserViewController::didFinishAnimationHideMultiWindowPages() {
    view()->setBackgroundColor(ui::Color::grayColor());
    auto app = ui::Application::sharedApplication();
    if (app->isIgnoringInteractionEvents()) app->endIgnoringInteractionEvents();
}

// The manager's positions have to follow the switcher's tab numbers, as tabNameOf and the choice
// of a page use one index for both.
void BPBrowserViewController::closePageNumber(TDPageControllerView&, std::size_t number) {
    if (managerCustomWebView_) managerCustomWebView_->removeObjectAtIndex(number);
    updateMultiwindowButton();
}

// Needs multiwindowEnabled to hold. The picture is taken before the page starts to shrink. False
// means the switcher can take no more tabs, and nothing is animated then. The address waits in
// openInNewPageURL_ until didFinishCustomWebViewAnimation passes it on.
bool BPBrowserViewController::openInNewPage(const std::string& url) {
    NS_ASSERT(multiwindowEnabled());
    previewImageForOpenInNewPage_ = webView_ ? webView_->visibleImage() : nullptr;
    isOpenInNewPage_ = true;
    const bool ok = !pageController_ || pageController_->canAddNewPage();
    if (ok && pageController_ && webView_) {
        ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
        view()->setBackgroundColor(ui::Color::clearColor());
        shrinkPageIntoSwitcher();
        setBarsAlpha(0);
    }
    openInNewPageURL_ = url;
    return ok;
}

// With one page view a popup is dropped; when no tab can be added, an alert asks to close some.
void BPBrowserViewController::popupWindow(const std::string& address) {
    if (!multiwindowEnabled()) return;
    if (openInNewPage(address)) return;
    auto alert = ns::make<ui::AlertView>(
        "", ns::localized("Maximum number of allowed tabs are open. Please close some and try again", "BPBrowser"),
        ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "BPBrowser"));
    alert->show();
}

// Gives up page views the manager does not count as in use. If such a tab is chosen later,
// userChosePageWichStringURL finds no matching address in its view and loads the page again.
void BPBrowserViewController::didReceiveMemoryWarning() {
    if (multiwindowEnabled() && managerCustomWebView_) managerCustomWebView_->removeAllObjectsExceptUsed();
    ui::ViewController::didReceiveMemoryWarning();
}

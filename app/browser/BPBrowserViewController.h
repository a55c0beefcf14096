#pragma once
// The Browser tab's screen: shows the current tab's page view with the back and
// forward buttons below it, keeps the name of the logged-in user, restores each
// user's current tab from the tab store and saves its back/forward list after
// every change. Policy hooks (home page, user agent, saving) are overridden by
// the product's subclass.
#include <optional>
#include <string>

#include "bookmarks/BookmarksDelegate.h"
#include "browser/CustomWebView.h"
#include "browser/TDObjectManager.h"
#include "browser/TDPageControllerView.h"
#include "foundation/Notification.h"
#include "foundation/Value.h"
#include "uikit/ActionSheet.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

// Kept for the process by every browser screen: whether a browser view was
// loaded once, and the user whose pages a user switch last restored (nil at start).
bool BrowserViewLoadedOnce();
void setBrowserViewLoadedOnce(bool loaded);
std::optional<std::string> BrowserLastRestoredUserID();
void setBrowserLastRestoredUserID(std::optional<std::string> userID);

class BPBrowserViewController : public ui::ViewController,
                                public CustomWebViewDelegate,
                                public TDPageControllerDelegate,
                                public ui::TextFieldDelegate,
                                public BookmarksDelegate {
public:
    explicit BPBrowserViewController(std::string nibName = "BPBrowserViewController");
    ~BPBrowserViewController() override;

    // --- policy hooks ---
    virtual bool multiwindowEnabled() { return true; }
    virtual bool saveLastPage() { return true; }
    virtual std::optional<std::string> homePage() { return std::string("about:blank"); }
    virtual std::optional<std::string> userAgentName() { return std::nullopt; }
    // The agent text for a name from the user-agent list ("" for the engine's own,
    // also for "Default" and names the list does not know).
    virtual std::string userAgentText(const std::string& name);
    // The start page on the maker's server.
    virtual std::string startPage();
    // Rows of the action menu: {"TAG": integer, "TITLE": text}; TAG 4 is destructive.
    virtual ns::Value::Array actionButtonItems();
    // What a chosen row does: 1 adds a bookmark.
    virtual void performAction(int tag);
    virtual bool hideModalViewsOnBackground() { return false; }
    // Whether the page view shows its now-playing button.
    virtual bool nowPlayingButtonVisible() { return false; }
    // Handed to the tab switchers at each view load.
    virtual bool isMemoryOptimizationMode() { return false; }
    // The per-user cookie archive (off in this system).
    virtual bool enableCookieManager() { return false; }
    // On entering the background: cookies, histories and saved tabs are wiped.
    virtual bool privateBrowsing() { return false; }

    const ns::Ref<CustomWebView>& webView() const { return webView_; }
    const ns::Ref<TDPageControllerView>& pageController() const { return pageController_; }

    void loadURL(const std::string& text);
    void loadRequest(const ns::Ref<ns::URLRequest>& request);
    // A local file, never from the cache, given up after 20 s.
    void loadFileURL(const std::string& path);
    void loadHomePage();
    void loadDefaultPage();
    virtual void loadLastPage();
    void saveCurrentPage();
    // Single-page mode's last page: the address as plain UTF-8 text.
    static std::string lastVisitedPath();
    // After a user switch: the pages of a user restored before come back; for
    // another, the last pages when they are kept, else the home page.
    void restorePagesOfUser(const std::string& userID);
    std::string getCurrentPageURL();
    void statePageHistoryUpdate();
    void changeUserAgent(CustomWebView& webView);
    bool MIMETypeSupported(const std::string& MIMEType);
    void loginNotification(const std::string& userName);
    // Private browsing's clean-up and the cookie archive's save.
    void didEnterBackgroundNotification();
    // A page's player buffers: "Loading..." in place of the page title, until it ends.
    void webPlayerBeginBufferingNotification();
    void webPlayerEndBufferingNotification();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

    // --- the movable toolbar, its action menu and the find bar ---
    ns::Ref<ui::Toolbar> movableToolBar() override { return movableToolBar_; }
    bool tootbarIsDown() const { return tootbarIsDown_; }
    void updateMovableToolbar();
    void renewShadow();
    void updateMultiwindowButton();
    void toolbarButtonBackPressed();
    void toolbarButtonForwardPressed();
    void toolbarButtonActionPressed();
    virtual void toolbarButtonBookmarksPressed();
    // A bookmark or history entry chosen in the bookmarks navigator.
    void didSelectBookmarkWithUrl(const std::string& url) override { loadURL(url); }
    void toolbarButtonUpDownPressed();
    // The action menu's answer (its sheet's delegate hands it over).
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index);
    void actionsMenuClicked(int index);
    void actionAddBookmark();
    void searchOnPage(const std::string& text) override;
    void cancelSearchOnPage() override;
    void searchSegmentAction(int segment);
    void doneButtonAction() { cancelSearchOnPage(); }
    void updateSearchOnPage(const std::string& text);
    // iPad: raises the toolbar above the keyboard (true) or puts it back.
    void fixFooterPosition(bool raised);
    // The iPad's find field.
    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    bool textFieldShouldClear(ui::TextField& field) override;
    const ns::Ref<ui::Label>& searchLabel() const { return searchLabel_; }
    const ns::Ref<ui::Button>& multiWindowButton() const { return multiWindowButton_; }
    // Opens the tab switcher: the page shrinks into its tab.
    virtual void multiWindowButtonPressed();
    void didFinishCustomWebViewAnimation();
    void didFinishAnimationHideMultiWindowPages();
    // A new tab for the address; false at the tab limit (the caller tells the user).
    virtual bool openInNewPage(const std::string& url);
    bool isPageViewControllerHidden();
    bool multipageRegime() const { return multipageRegime_; }
    const std::optional<std::string>& openInNewPageURL() const { return openInNewPageURL_; }
    const ns::Ref<TDObjectManager>& managerCustomWebView() const { return managerCustomWebView_; }
    void didReceiveMemoryWarning() override;

    // --- page view and tab switcher ---
    void webViewDidFinishLoad(CustomWebView& webView) override;
    // A tab whose page does not answer is marked in the store while it does not.
    void pageRespondingDidChange(CustomWebView& webView, bool responding) override;
    void popupWindow(const std::string& address) override;
    void userIdChangedFrom(TDPageControllerView& controller, const std::string& from, const std::string& to) override;
    void userChosePageWichStringURL(TDPageControllerView& controller, const std::string& url, std::size_t number,
                                    const ui::Rect& frame) override;
    void closePageNumber(TDPageControllerView& controller, std::size_t number) override;

protected:
    void initializeWebView(CustomWebView& webView);
    // Drops the pool's page views (the old one's too) for a new one for the current tab.
    void replacePageView();
    void buildMovableToolbar();
    ns::Ref<CustomWebView> webView_;
    ns::Ref<ui::View> backgroundView_;
    ns::Ref<ui::Toolbar> movableToolBar_;
    ns::Ref<ui::BarButtonItem> goBackButton_;
    ns::Ref<ui::BarButtonItem> goForwardButton_;
    ns::Ref<ui::BarButtonItem> actionButton_;
    ns::Ref<ui::BarButtonItem> bookmarksButton_;
    ns::Ref<ui::BarButtonItem> upDownButton_;
    ns::Ref<ui::Button> multiWindowButton_;
    ns::Ref<ui::View> shadowForMovableToolbar_;
    std::vector<ns::Ref<ui::BarButtonItem>> arrayWithPrevMovableToolBarItems_;
    ns::Ref<ui::Label> searchLabel_;
    ns::Ref<ui::ActionSheet> actionSheet_;
    ns::Ref<ns::Object> actionSheetDelegate_;
    bool tootbarIsDown_ = false;
    std::vector<ns::NotificationCenter::Token> keyboardObservers_;
    void removeKeyboardObservers();
    ns::Ref<TDPageControllerView> pageController_;
    ns::Ref<TDObjectManager> managerCustomWebView_;
    // The store's name of the tab that page view shows; "" when none.
    std::string tabNameOf(CustomWebView& webView);
    // The current tab did not answer when the program ended: its address only. True then.
    bool restoreAsAddressOnly(const std::string& address);
    bool isOpenInNewPage_ = false;
    bool multipageRegime_ = false;
    std::optional<std::string> openInNewPageURL_;
    ns::Ref<ui::Image> previewImageForOpenInNewPage_;
    // Where the switcher lies: the tab bar controller's view, else this screen's own.
    ns::Ref<ui::View> switcherHost();
    void shrinkPageIntoSwitcher();
    // A switcher made before the screen joined its tab bar moves behind the tab bar's views.
    void attachSwitcherToTabBar();
    void setBarsAlpha(ui::Float alpha);
    std::vector<ns::NotificationCenter::Token> observers_;
    ns::NotificationCenter::Token historyObserver_ = 0;
    bool restored_ = false;
    ns::Ref<ui::Label> tempTitleLabelForWebView_;
};

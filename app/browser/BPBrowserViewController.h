#pragma once
// The Browser tab's screen: shows the current tab's page view with the back and
// forward buttons below it, keeps the name of the logged-in user, restores each
// user's current tab from the tab store and saves its back/forward list after
// every change. Policy hooks (home page, user agent, saving) are overridden by
// the product's subclass.
#include <optional>
#include <string>

#include "browser/CustomWebView.h"
#include "browser/TDPageControllerView.h"
#include "foundation/Notification.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class BPBrowserViewController : public ui::ViewController, public CustomWebViewDelegate, public TDPageControllerDelegate {
public:
    explicit BPBrowserViewController(std::string nibName = "BPBrowserViewController");
    ~BPBrowserViewController() override;

    // --- policy hooks ---
    virtual bool multiwindowEnabled() { return true; }
    virtual bool saveLastPage() { return true; }
    virtual std::optional<std::string> homePage() { return std::string("about:blank"); }
    virtual std::optional<std::string> userAgentName() { return std::nullopt; }
    // The agent text for a name ("" for the engine's own).
    virtual std::string userAgentText(const std::string& name) { (void)name; return ""; }
    // The start page on the maker's server.
    virtual std::string startPage();

    const ns::Ref<CustomWebView>& webView() const { return webView_; }
    const ns::Ref<TDPageControllerView>& pageController() const { return pageController_; }

    void loadURL(const std::string& text);
    void loadRequest(const ns::Ref<ns::URLRequest>& request);
    void loadHomePage();
    void loadDefaultPage();
    virtual void loadLastPage();
    void saveCurrentPage();
    std::string getCurrentPageURL();
    void statePageHistoryUpdate();
    void changeUserAgent(CustomWebView& webView);
    bool MIMETypeSupported(const std::string& MIMEType);
    void loginNotification(const std::string& userName);

    void viewDidLoad() override;

    // --- page view and tab switcher ---
    void webViewDidFinishLoad(CustomWebView& webView) override;
    void userIdChangedFrom(TDPageControllerView& controller, const std::string& from, const std::string& to) override;

protected:
    void initializeWebView(CustomWebView& webView);
    ns::Ref<CustomWebView> webView_;
    ns::Ref<ui::View> backgroundView_;
    ns::Ref<ui::Toolbar> movableToolBar_;
    ns::Ref<ui::BarButtonItem> goBackButton_;
    ns::Ref<ui::BarButtonItem> goForwardButton_;
    ns::Ref<TDPageControllerView> pageController_;
    std::vector<ns::NotificationCenter::Token> observers_;
    ns::NotificationCenter::Token historyObserver_ = 0;
    bool restored_ = false;
};

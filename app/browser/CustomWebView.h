#pragma once
// The browser's page view: the web view with its own back/forward list, an
// address bar and a progress bar above the page, the count of loads in progress,
// and the addresses it lets in from outside input.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/TDPageHistoryNavigatorWebView.h"
#include "uikit/Label.h"
#include "uikit/ProgressView.h"
#include "uikit/TextField.h"

class CustomWebView;

inline constexpr const char* CLEARBROWSERSEARCHHISTORY = "CLEARBROWSERSEARCHHISTORY";

class CustomWebViewDelegate {
public:
    virtual ~CustomWebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(CustomWebView& webView, const ns::Ref<ns::URLRequest>& request,
                                        ui::WebViewNavigationType type) {
        (void)webView, (void)request, (void)type;
        return true;
    }
    virtual void webViewDidFinishLoad(CustomWebView& webView) { (void)webView; }
    virtual void webViewDidFailLoad(CustomWebView& webView, const ns::Error& error) { (void)webView, (void)error; }
    virtual void refreshEnabled() {}
    virtual void stopEnabled() {}
    virtual bool browserAuthentication() { return false; }
    // The find bar's search is over (a new page starts loading).
    virtual void cancelSearchOnPage() {}
    // A page script asked for a new page with the address.
    virtual void popupWindow(const std::string& address) { (void)address; }
};

class PasswordManager;

class CustomWebView : public TDPageHistoryNavigatorWebView, public ui::WebViewDelegate {
public:
    explicit CustomWebView(const ui::Rect& frame = ui::Rect());
    ~CustomWebView() override;

    // "about:blank", or the text when it has a scheme and a host, else "http://" + text.
    static std::string urlStringWithScheme(const std::string& text);
    static bool isContainsScheme(const std::string& text);
    // Only these come in from outside input: web pages, blank pages and our own file pages.
    static bool isAllowedURL(const ns::Ref<ns::URL>& url);
    static void clearGoogleHistory();
    static void clearUrlHistory();

    // Trims the text, adds a scheme and loads it; refused addresses are not loaded. False then.
    bool openPage(const std::string& text);
    // The page's title; "Blank Page" for about:blank, "Untitled" when it has none.
    std::string titleString();
    // The page's address, IDNA-decoded.
    std::string urlString();
    std::string fileURLString() override;

    CustomWebViewDelegate* browserDelegate() const { return browserDelegate_; }
    void setBrowserDelegate(CustomWebViewDelegate* d) { browserDelegate_ = d; }
    int loadCount();
    const std::string& ID() const { return ID_; }
    void setID(const std::string& id) { ID_ = id; }

    ns::Ref<ui::TextField> url() const { return urlField_; }
    ns::Ref<ui::ProgressView> progress() const { return progress_; }
    ns::Ref<ui::View> navigation() const { return bar_; }
    void layoutSubviews() override;

    // --- the platform view's delegate (the page view is its own) ---
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    bool shouldLoadResource(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                            const std::string& resourceType) override;
    bool didReceiveAuthenticationChallenge(ui::WebView& webView, const ui::WebAuthenticationChallenge& challenge,
                                           ui::WebAuthenticationAnswer answer) override;
    void didReceiveScriptMessage(ui::WebView& webView, const std::string& message) override;

    // The load-error alert: no title, the error's text, "OK"; once per error code at a time.
    static void showSingleZeltoMediaAlertViewCopyWithError(const ns::Error& error);

    // --- the request filter's pieces ---
    // A sub-frame or script load (type other) to another host than the top document's,
    // refused while the ad-block switch is on and the host is listed.
    static bool isBlockedByAdBlock(const ns::Ref<ns::URLRequest>& request, ui::WebViewNavigationType type);
    // The private scheme of the page scripts' commands; such an address is never loaded.
    static bool isPrivateCommandURL(const ns::Ref<ns::URL>& url);
    // "scheme://host[:port]" with the port only when it is not the scheme's own; "" without a host.
    static std::string originOfURL(const ns::Ref<ns::URL>& url);
    // The URL with no user, password, query or fragment (for the log).
    static std::string loggableURL(const ns::Ref<ns::URL>& url);
    // Overlays of address or search editing are up: nothing loads meanwhile.
    virtual bool isEditing() { return false; }

    void incrementLoadCount();
    void decrementLoadCount();
    void stopLoadingOnMainThread();
    void stopLoading() override;
    // Adds the page to the user's browsing history.
    void updateHistory();
    // The warning page for a link the browser cannot show.
    void loadWarningPageWithLink(const std::string& link);
    // "Save password?" for the page's origin: "Yes" saves, "Never for this website" stops saving there.
    void askSavePassword(const std::string& password, const std::string& login, const std::string& origin,
                         const ns::Ref<PasswordManager>& manager);

    // --- page scripts ---
    // A text as a script string literal (quotes included).
    static std::string scriptString(const std::string& text);
    // Marks the matches (main document and readable frames) and shows the first; their number.
    int selectSearchTextOnPage(const std::string& keyword);
    void selectNextTextOnPage(bool forward);
    void selectNextTextOnPage() { selectNextTextOnPage(true); }
    void selectPrevTextOnPage() { selectNextTextOnPage(false); }
    void clearSearchTextSelectionOnPage();
    int countTextOnPage(const std::string& keyword);
    // "current / count", "0 / 0" when nothing is marked.
    std::string stringForSearchLabel();
    void focusSelectedSearchTextWithZoom(bool zoom);
    int getAuthFormIndex();
    std::string actionFieldForFormIndex(int index);
    std::string loginFromFormWithIndex(int index);
    std::string passwordFromFormWithIndex(int index);
    void setLoginForFormWithIndex(const std::string& login, int index);
    void setPasswordForFormWithIndex(const std::string& password, int index);
    bool setOnLoginClickEventForFormIndex(int index);
    bool setOnClickEvent();
    void showHintForLogins(const std::vector<std::string>& logins, int index);
    // The pop-up hook, after every finished load (once per document).
    void modifyWindowOpen();
    void setWindowOpenHook();
    bool allowPopup() const { return allowPopup_; }
    void setAllowPopup(bool on) { allowPopup_ = on; }
    // Links that open a new window ask the browser for a new page instead.
    void modifyAlink();
    void submitFormWithIndex(int index);
    void setOnPasswordClickEventForFormIndex(int index);
    // The file name of a track from the text around its address on the page; none when the page has none.
    std::optional<std::string> songStringForVKURL(const std::string& mediaURL);
    std::optional<std::string> videoStringForVKURL(const std::string& mediaURL);
    // Writes the page's markup to the file; false when it could not.
    bool savePage(const std::string& path);

private:
    struct SubmittedLogin {
        std::string login, password, action, origin;
    };
    void updateBar();
    void runCommand(const std::string& command, const std::string& argument);
    // The page's origin and its authentication form when that form posts to the
    // page's own origin (the only forms filled or captured); -1 otherwise.
    int ownOriginAuthForm(std::string& origin);
    void fillLogin(int index, const std::string& origin, const std::string& login);
    void autofill();
    void captureSubmittedLogin();
    std::optional<SubmittedLogin> submitted_;
    bool allowPopup_ = true;
    std::string postedURL_;
    CustomWebViewDelegate* browserDelegate_ = nullptr;
    std::recursive_mutex loadLock_;
    int loadCount_ = 0;
    std::string ID_;
    ns::Ref<ui::View> bar_;
    ns::Ref<ui::TextField> urlField_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ui::ProgressView> progress_;
    ns::NotificationCenter::Token progressObserver_ = 0;
    bool built_ = false;
};

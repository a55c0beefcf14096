#pragma once
// The browser's page view: the web view with its own back/forward list, an
// address bar and a progress bar above the page, the count of loads in progress,
// and the addresses it lets in from outside input.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bookmarks/FavoritesScrollView.h"
#include "browser/AddressHintTableView.h"
#include "browser/BPTextFieldProgress.h"
#include "browser/HistoryTableView.h"
#include "browser/SearchTableView.h"
#include "browser/FAFilePickerViewController.h"
#include "browser/TDPageHistoryNavigatorWebView.h"
#include "uikit/Button.h"
#include "uikit/GradientLayer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationController.h"
#include "uikit/PopoverController.h"
#include "uikit/SearchBar.h"
#include "uikit/TextField.h"
#include "uikit/Toolbar.h"

class CustomWebView;
class BPFavoritesNavigationController;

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
    virtual void nowPlayingClicked() {}
    // The find bar: shown for a text, and over (a new page starts loading, editing begins or ends).
    virtual void searchOnPage(const std::string& text) { (void)text; }
    virtual void cancelSearchOnPage() {}
    // A page script asked for a new page with the address.
    virtual void popupWindow(const std::string& address) { (void)address; }
    virtual ns::Ref<ui::Toolbar> movableToolBar() { return nullptr; }
    // The page stopped answering, or answers again (a new page answers too).
    virtual void pageRespondingDidChange(CustomWebView& webView, bool responding) { (void)webView, (void)responding; }
    // A command of the app's own page scripts that the page view does not run itself.
    virtual void pageScriptMessage(CustomWebView& webView, const std::string& command, const std::string& argument) {
        (void)webView, (void)command, (void)argument;
    }
};

class PasswordManager;

class CustomWebView : public TDPageHistoryNavigatorWebView,
                      public ui::WebViewDelegate,
                      public ui::TextFieldDelegate,
                      public AddressHintTableViewDelegate,
                      public HistoryTableViewDelegate,
                      public SearchTableViewDelegate,
                      public ui::SearchBarDelegate,
                      public ui::PopoverControllerDelegate,
                      public FavoritesScrollViewDelegate,
                      public ui::NavigationControllerDelegate,
                      public FAFilePickerViewControllerDelegate {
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
    // The user's histories follow into the hint table.
    void setID(const std::string& id);

    // --- the bar ---
    const ns::Ref<ui::NavigationBar>& navigation() { build(); return navigation_; }
    const ns::Ref<ui::TextField>& url() { build(); return url_; }
    const ns::Ref<ui::Label>& title() { build(); return title_; }
    const ns::Ref<ui::View>& progress() { build(); return progress_; }
    const ns::Ref<ui::Button>& cancelUrlButton() { build(); return cancelUrlButton_; }
    const ns::Ref<ui::Button>& stopButton() { build(); return stopButton_; }
    const ns::Ref<ui::Button>& refreshButton() { build(); return refreshButton_; }
    const ns::Ref<ui::Button>& nowPlayingButton() { build(); return nowPlayingButton_; }
    const ns::Ref<ui::Label>& urlPlaceholder() { build(); return urlPlaceholder_; }
    // Fades the right end of the placeholder.
    const ns::Ref<ui::GradientLayer>& urlPlaceholderGradient() { build(); return urlPlaceholderGradient_; }
    const ns::Ref<ui::ImageView>& darkView() { build(); return darkView_; }
    const ns::Ref<AddressHintTableView>& addressHintTableView() { build(); return addressHintTableView_; }
    const ns::Ref<BPFavoritesNavigationController>& favoritesNavigationController() {
        build();
        return favoritesNavigationController_;
    }
    // The older bar's separate search bar, its hint tables, their tablet popovers
    // and the dimming layers over the field not being edited (null from system 7).
    const ns::Ref<ui::SearchBar>& search() { build(); return search_; }
    const ns::Ref<HistoryTableView>& historyView() { build(); return historyView_; }
    const ns::Ref<SearchTableView>& searchView() { build(); return searchView_; }
    const ns::Ref<ui::PopoverController>& historyPopoverController() { build(); return historyPopoverController_; }
    const ns::Ref<ui::PopoverController>& searchPopoverController() { build(); return searchPopoverController_; }
    const ns::Ref<ui::View>& urlOverground() { build(); return urlOverground_; }
    const ns::Ref<ui::View>& searchOverground() { build(); return searchOverground_; }
    int nowPlayingButtonWidth() const { return nowPlayingButtonWidth_; }
    const std::string& inputText() const { return inputText_; }
    const std::string& currentUrl() const { return currentUrl_; }
    void setCurrentUrl(std::string u) { currentUrl_ = std::move(u); }
    const std::optional<std::string>& searchInputText() const { return searchInputText_; }
    bool allowPopup() const { return allowPopup_; }
    void setAllowPopup(bool on) { allowPopup_ = on; }
    bool zoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool on) { zoomEnabled_ = on; }
    bool isNavigationMinimized() const { return isNavigationMinimized_; }
    void setIsNavigationMinimized(bool on) { isNavigationMinimized_ = on; }

    void layoutSubviews() override;
    // Below the bar (as high as it is now) unless the bar is hidden or lies in the scroll view.
    ui::Rect pageArea() const override;
    void layoutNavigationBar();
    void setNowPlayingButtonHidden(bool hidden);
    bool nowPlayingButtonHidden();
    void setNavigationBarHidden(bool hidden);
    bool navigationBarHidden() const { return navigationBarHidden_; }
    // Overlays of address or search editing are up: nothing loads meanwhile.
    virtual bool isEditing();
    bool isUrlEditing();
    bool isSearchEditing();
    // Page-load progress, 0 to 1.
    void WebProgressEstimateChanged(double progress);
    void updateTitle();
    void nowPlayingButtonClick();
    void renewDarkView();
    void animateDarkViewFade();
    void actionDarkClicked();
    void cancelUrlSearchButtonClick();
    void setToolbarVisible(bool visible);
    void updateAddressHintFrame(bool toolbarIsDown);
    void setPlaceholderColor(const ns::Ref<ui::Color>& color);
    void appLoginNotification(const std::string& user);
    void clearBrowserSearchHistory() { searchInputText_.reset(); }

    // --- scrolling, transitions, snapshots ---
    void renewNavigationViewPosition();
    void renewNavigationViewHeight();
    void navigationTap();
    void webBrowserFrameFix();
    void showAnimatedFromFrame(const ui::Rect& frame, double duration);
    void hideAnimatedToFrame(const ui::Rect& frame, std::function<void()> target, double duration);
    ns::Ref<ui::Image> visibleImage();
    ns::Ref<ui::Image> visibleImageForIPad();
    ns::Ref<ui::Image> visibleImageForIOS7();
    ns::Ref<ui::Image> visibleImageForIPhone();
    // The last vertical offset seen by any page view.
    static ui::Float lastContentOffset();
    void scrollViewWillBeginDragging(ui::ScrollView& s) override;
    void scrollViewDidEndDragging(ui::ScrollView& s, bool decelerate) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& s) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& s) override;
    void scrollViewDidScroll(ui::ScrollView& s) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& s) override;
    bool scrollViewShouldScrollToTop(ui::ScrollView& s) override;
    void scrollViewDidScrollToTop(ui::ScrollView& s) override;
    void scrollViewDidZoom(ui::ScrollView& s) override;
    void scrollViewWillBeginZooming(ui::ScrollView& s, ui::View* v) override;
    void scrollViewDidEndZooming(ui::ScrollView& s, ui::View* v, ui::Float scale) override;
    ns::Ref<ui::View> viewForZoomingInScrollView(ui::ScrollView& s) override;

    // --- address and search editing ---
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldClear(ui::TextField& field) override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    // The older field: a touch shows the caret, so the address is edited in place.
    void urlTouchDown();
    bool isHiddenCursor() const { return cursorHidden_; }
    void setCursorHidden(bool hidden) {
        cursorHidden_ = hidden;
        if (url_) url_->setCaretHidden(hidden);
    }
    void setPlaceholderHidden(bool hidden);
    bool isPlaceholderHidden() const { return placeholderHidden_; }
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(ui::SearchBar& bar) override;
    void textDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void keyboardWillHide();
    void keyboardHideDidStop();
    void keyboardDidShow();
    void didUpdateSearchTable();
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;
    void historyTableDidEmpty(bool empty) override;
    void historyTableWillBeginDragging() override;
    void searchTableWillBeginDragging() override;
    void updateHistoryWithString(const std::string& text);
    void hideUrlHints();
    // Records the text in the search history and opens the web search for it.
    void searchTextInGoogle(const std::string& text);
    ns::Ref<ui::TextField> textFieldOnMovableToolBar();
    void didSelectHistoryTableCellWithUrl(const std::string& url) override;
    void didSelectSearchTableCellWithString(const std::string& text) override;
    void didSelectOnPageSearch() override;
    void addressHintTableDidEmpty(bool empty) override;
    void addressHintTableWillBeginDragging() override;
    void favoritesScrollWillBeginDragging() override;
    void didReturnFavorites() override;
    void didSelectFavoritesWithUrl(const std::string& url) override;
    void pushViewController(const ns::Ref<ui::ViewController>& controller) override;
    ns::Ref<ui::GestureRecognizer> favoritesEdgePanGestureRecognizer() override;
    void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;

    // --- the platform view's delegate (the page view is its own) ---
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    // A file input of the page: the file picker shows Documents; the chosen file goes into the input.
    bool runFileChooser(ui::WebView& webView, bool allowsMultiple, ui::WebFileChooserAnswer answer) override;
    void FADidSelectFileAtPath(const std::string& path) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;
    void webViewRespondingDidChange(ui::WebView& webView, bool responding) override;

    // --- a page that does not answer ---
    // In the page's place while it does not answer: the note, "Stop" and "Reload".
    const ns::Ref<ui::View>& notAnsweringView() { build(); return notAnsweringView_; }
    bool showsNotAnswering() const { return notAnsweringView_ && !notAnsweringView_->isHidden(); }
    // A page that did not answer when the program ended: its address in the bar,
    // nothing loaded until the person asks (Reload, the bar's button, an address).
    void showAddressOnly(const std::string& address);
    bool showsAddressOnly() const { return addressOnly_; }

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

    void incrementLoadCount();
    void decrementLoadCount();
    void stopLoadingOnMainThread();
    void stopLoading() override;
    // The page again, or the address last opened when the page shown is another one.
    void reload() override;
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
    // Links that open a new window ask the browser for a new page instead.
    void modifyAlink();
    void submitFormWithIndex(int index);
    void setOnPasswordClickEventForFormIndex(int index);
    // The file name of a track from the text around its address on the page; none when the page has none.
    std::optional<std::string> songStringForVKURL(const std::string& mediaURL);
    std::optional<std::string> videoStringForVKURL(const std::string& mediaURL);
    // Writes the page's markup to the file; false when it could not.
    bool savePage(const std::string& path);

    static constexpr ui::Float kBarHeight = 60;
    static constexpr ui::Float kMinimizedBarHeight = 40;

protected:
    // A new document starts with the whole bar.
    void pageDidCommit() override;

private:
    struct SubmittedLogin {
        std::string login, password, action, origin;
    };
    void updateBar();
    void buildOlderBar(const ns::Ref<CustomWebView>& me);
    void layoutOlderBar();
    void layoutBar();
    void fadePlaceholderEnd();
    // On the older phone the bar lies in the scroll view above the page.
    bool barInScrollView() const;
    void placeDocumentUnderBar();
    // Where the page's picture starts or ends a transition.
    ui::Rect transitionFrame();
    void restoreBackground();
    void hideOlderHints();
    void setFrameX(const ns::Ref<ui::View>& v, ui::Float x, ui::Float width);
    // Makes the bar, the overlay and the hint table (once; the web view's own
    // subviews exist only after construction).
    void build();
    // Lets the bar's height follow an animated change (the alphas and widths follow the height).
    void setBarHeight(ui::Float h);
    void placePlaceholder(ui::Float scale);
    void buildNotAnsweringView();
    void placeNotAnsweringView();
    void showNotAnswering(bool show, bool addressOnly);
    void notAnsweringStop();
    void notAnsweringReload();
    void showProgressActivity(bool on);
    void runCommand(const std::string& command, const std::string& argument);
    // The page's origin and its authentication form when that form posts to the
    // page's own origin (the only forms filled or captured); -1 otherwise.
    int ownOriginAuthForm(std::string& origin);
    void fillLogin(int index, const std::string& origin, const std::string& login);
    void autofill();
    void captureSubmittedLogin();
    std::optional<SubmittedLogin> submitted_;
    std::string postedURL_;
    ui::WebFileChooserAnswer fileChooserAnswer_;
    CustomWebViewDelegate* browserDelegate_ = nullptr;
    std::recursive_mutex loadLock_;
    int loadCount_ = 0;
    std::string ID_;
    bool built_ = false;
    bool building_ = false;
    bool isNoNeedAnimation_ = false;
    // The address put in the field when editing began is selected whole: the first key replaces it.
    bool replaceOnFirstKeystroke_ = false;
    bool navigationBarHidden_ = false;
    bool cursorHidden_ = false;
    bool placeholderHidden_ = false;
    std::string hiddenPlaceholder_;
    bool allowPopup_ = true;
    bool zoomEnabled_ = true;
    bool isNavigationMinimized_ = false;
    // Set while the bar's position follows a scroll (the page's area moving scrolls too).
    bool renewingPosition_ = false;
    bool googleSearchOnErrorIsSecondary_ = false;
    int nowPlayingButtonWidth_ = 59;
    std::string inputText_;
    std::string currentUrl_;
    std::optional<std::string> searchInputText_;
    ns::Ref<ui::NavigationBar> navigation_;
    ns::Ref<ui::Label> title_;
    ns::Ref<ui::TextField> url_;
    ns::Ref<ui::Button> cancelUrlButton_;
    ns::Ref<ui::View> progress_;
    ns::Ref<ui::Button> stopButton_;
    ns::Ref<ui::Button> refreshButton_;
    ns::Ref<ui::Button> nowPlayingButton_;
    ns::Ref<ui::Label> urlPlaceholder_;
    ns::Ref<ui::GradientLayer> urlPlaceholderGradient_;
    ns::Ref<ui::ImageView> darkView_;
    ns::Ref<AddressHintTableView> addressHintTableView_;
    ns::Ref<ui::SearchBar> search_;
    ns::Ref<HistoryTableView> historyView_;
    ns::Ref<SearchTableView> searchView_;
    ns::Ref<ui::PopoverController> historyPopoverController_, searchPopoverController_;
    ns::Ref<ui::View> urlOverground_, searchOverground_;
    ns::Ref<BPFavoritesNavigationController> favoritesNavigationController_;
    ns::Ref<ui::View> notAnsweringView_;
    ns::Ref<ui::Label> notAnsweringLabel_;
    ns::Ref<ui::Button> notAnsweringStop_, notAnsweringReload_;
    bool addressOnly_ = false;
    std::vector<ns::NotificationCenter::Token> observers_;
};

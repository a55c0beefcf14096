#pragma once
// A web view that keeps its own back/forward list (a TDURLContainer): every page
// it shows is recorded, and back and forward load the stored addresses again.
// The page view calls the four web-view delegate methods below from its own.
#include <string>
#include <vector>

#include "browser/TDURLContainer.h"
#include "foundation/Notification.h"
#include "uikit/WebView.h"

// Posted on the private centre (object: the view) whenever its list changed.
inline constexpr const char* PHN_state_page_history_update_delegate = "PHN_state_page_history_update_delegate";
// Posted on the default centre by the tab store's history clearing: every list empties.
inline constexpr const char* td_clear_page_history_class_metods = "td_clear_page_history_class_metods";

class TDPageHistoryNavigatorWebView : public ui::WebView, public TDURLConteinerDelegate {
public:
    explicit TDPageHistoryNavigatorWebView(const ui::Rect& frame = ui::Rect(), ns::Ref<ui::WebViewEngine> engine = nullptr);
    ~TDPageHistoryNavigatorWebView() override;

    // Made on the first call; posts made before reach nobody.
    static ns::NotificationCenter& delegateNotificationCenter();

    const ns::Ref<TDURLContainer>& pageHistoryURLConteiner() const { return list_; }
    void setPageHistoryURLConteiner(const ns::Ref<TDURLContainer>& list);
    void stateUpdateURLConteiner(TDURLContainer& container) override;

    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void goToURL(const ns::Ref<ns::URL>& url);
    void checkURL();
    void firstGoBackCheckURL();
    void clearHistory();

    static bool isDirectLink(const std::string& text);
    static const std::vector<std::string>& getSupportedFormats();

    const ns::Ref<ns::URL>& lastURL() const { return lastURL_; }
    void layoutSubviews() override;

    // --- the delegate calls the page view forwards ---
    bool historyShouldStartLoad(const ns::Ref<ns::URLRequest>& request, ui::WebViewNavigationType type);
    void historyDidStartLoad();
    void historyDidFinishLoad();
    void historyDidFailLoad(const ns::Error& error);

    // The page view's own reading of the address of a local file page; "" when it has none.
    virtual std::string fileURLString() { return ""; }

private:
    void post();
    ns::Ref<TDURLContainer> list_;
    ns::Ref<ns::URL> lastURL_;
    std::vector<ns::Ref<ns::URL>> backForwardPool_;
    std::vector<ns::Ref<ns::URL>> firstBackPool_;
    ns::NotificationCenter::Token clearObserver_ = 0;
    std::uint64_t layoutCheck_ = 0;
};

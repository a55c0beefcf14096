#pragma once
// Finds the host a site's login form is sent to: loads the typed address in a
// web view that is never shown, waits until the page and its frames have settled
// for a second, looks for a login form and, failing that, follows one sign-in
// link. Answers the origin (scheme://host[:port]) of the form's action address,
// or nothing.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "uikit/WebView.h"

class PasswordManagerUtil : public ns::Object, public ui::WebViewDelegate {
public:
    using Answer = std::function<void(const std::optional<std::string>& host)>;

    PasswordManagerUtil() = default;
    ~PasswordManagerUtil() override;

    // checkUrl:target:selector:: answer runs once, with the host or nullopt.
    void checkUrl(const std::string& text, Answer answer);
    // No further load, no answer.
    void stop();

    static std::string urlStringWithScheme(const std::string& text);
    static bool isContainsScheme(const std::string& text);

    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    void incrementLoadCount();
    void decrementLoadCount();
    void checkLoadCount();
    void loadComplete();
    bool findAuthForm();
    std::string actionForAuthForm();
    std::optional<std::string> loginFormPostUrl();
    std::string findSignLink();

    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    bool isStoped() const { return isStoped_; }
    bool isSignLink() const { return isSignLink_; }

    // The settle time after the last load ended.
    static constexpr double kSettleSeconds = 1.0;

private:
    void cancelSettleCheck();

    Answer answer_;
    ns::Ref<ui::WebView> webView_;
    int loadCount_ = 0;
    bool isStoped_ = false;
    bool isSignLink_ = false;
    ns::Ref<ns::Timer> settleTimer_;
    std::recursive_mutex lock_;
};

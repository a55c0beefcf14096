#pragma once
// The product web view engine: one page (target) of the application's headless
// browser per web view, driven over the DevTools protocol. Document requests
// are held at their start for the view's decision (with the navigation type the
// browser names for them) and at their response for the type and failures, so
// each accepted load gives one start and one finish or failure; credentials
// from the shared credential storage answer authentication challenges.
#include <cstdint>
#include <string>

#include "uikit/WebViewEngine.h"

namespace ui {

// The request property that back/forward loads carry (the navigation type's number).
inline constexpr const char* UIWebViewNavigationTypeProperty = "UIWebViewNavigationType";

class ChromiumWebViewEngine : public WebViewEngine {
public:
    // New web views get this engine.
    static void installAsDefault();
    static ns::Ref<ChromiumWebViewEngine> make();

    // How long an app script may run in the page before it is ended (real seconds).
    static constexpr double kScriptTimeout = 0.7;
    // Pictures of the page received so far.
    virtual std::uint64_t framesReceived() const = 0;
    // Where the page was scrolled to in the last picture (page points).
    virtual Point pictureOffset() const = 0;
    // The page's target, "" before it exists.
    virtual const std::string& targetId() const = 0;
};

} // namespace ui

// A login typed into the login editor by hand is filled into its site's form by
// the headless browser, on a page served on 127.0.0.1.
#include <gtest/gtest.h>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/LoginViewController.h"
#include "bookmarks/PasswordManager.h"
#include "browser/BPBrowserViewController.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "uikit/AlertView.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

// Takes a login from the editor's fields to a page's form. The test types a host, a user name and
// a password into the login editor, checks the host stored for the user ID Admin, then loads a
// page from the local server and reads its two inputs back by script. The login has to be stored
// before the page is loaded, because the form is expected to be filled by the time that load is
// over. The browser subclass counts its refreshEnabled calls, and that count together with the web
// view's load count tells the test when loading is over.
class Browser : public BPBrowserViewController {
public:
    int refreshes = 0;
    void refreshEnabled() override { ++refreshes; }
};

std::string loginPage() {
    return "<!doctype html><html><head><title>Login</title></head><body>"
           "<form method='post' action='/signin'><input type='text' name='u' id='u'>"
           "<input type='password' name='p' id='p'><input type='submit' value='Sign in'></form></body></html>";
}

} // namespace

TEST(HandAddedLogin, ALoginTypedInTheEditorIsFilledOnItsPage) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    ns::Clock::setVirtual(true);
    support::TestHTTPServer server;
    server.serveBody("/account/login.html", loginPage(), "text/html");
    server.serveBody("/signin", "<title>In</title>", "text/html");
    setBrowserCurrentUserID("Admin");

    // Typed as a person copies it from the address bar: the page's full address.
    {
        auto root = ns::make<ui::ViewController>();
        auto nav = ns::make<ui::NavigationController>(root);
        auto window = t::showWindow(nav);
        auto e = LoginViewController::presentWithHostStorage(nullptr, nav);
        t::settle();
        ASSERT_TRUE(e);
        // The newline stands for the Return key. The next two calls name no field, so they need
        // the focus to have moved on, first to the user name and then to the password.
        ASSERT_TRUE(t::type(e->hostCell()->textField(), server.url("/account/login.html") + "\n"));
        ASSERT_TRUE(t::type("ann\n"));
        ASSERT_TRUE(t::type("typed-pw"));
        ASSERT_TRUE(t::tap("Done")) << t::dumpScreen();
        t::settle();
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    // Only scheme, host and port are kept as the key: the path /account/login.html that was typed
    // is gone.
    EXPECT_EQ(PasswordManager::instanceWithID(std::string("Admin"))->cachingHostList(), std::vector<std::string>{origin});

    ui::ChromiumWebViewEngine::installAsDefault();
    auto browser = ns::make<Browser>();
    auto window = t::showWindow(browser);
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value(std::string("Admin")));
    support::runUntil([&] { return browser->refreshes > 0 && browser->webView()->loadCount() == 0; }, 10);
    const std::string url = server.url("/account/login.html");
    // Start-up has already raised the counter, so the wait below compares with this value and not
    // with zero.
    int before = browser->refreshes;
    browser->loadURL(url);
    ASSERT_TRUE(support::runUntil(
        [&] {
            auto r = browser->webView()->request();
            // The load count is also 0 before the load begins, so it proves nothing alone. A newer
            // refresh and the expected address rule out the state left from start-up.
            return browser->refreshes > before && browser->webView()->loadCount() == 0 && r &&
                   r->URL()->absoluteString() == url;
        },
        15));
    auto js = [&](const std::string& s) { return browser->webView()->stringByEvaluatingJavaScriptFromString(s); };
    EXPECT_EQ(js("document.getElementById('u').value"), "ann");
    EXPECT_EQ(js("document.getElementById('p').value"), "typed-pw");
    while (auto a = ui::AlertView::topAlert()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
}

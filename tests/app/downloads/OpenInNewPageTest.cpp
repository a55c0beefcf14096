// "Open in New Page" of the Download options on the headless browser: the link's
// page opens in a tab of its own, the page it was found on stays in the first.
#include <gtest/gtest.h>

#include "DownloadTestSupport.h"
#include "browser/TDPageControllerView.h"
#include "core/settings/MDSettings.h"
#include "downloads/ui/BPDownloadHelper.h"
#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"
#include "uikit/ActionSheet.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

std::string html(const std::string& title) {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}

bool showsTitle(const std::string& title) { return t::dumpScreen().find("title=\"" + title + "\"") != std::string::npos; }

TEST(OpenInNewPage, TheLinksPageOpensInANewTab) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    support::TestHTTPServer server;
    server.serveBody("/list", html("List"), "text/html");
    server.serveBody("/next.html", html("Next"), "text/html");
    auto services = dltest::installServices();
    ui::ChromiumWebViewEngine::installAsDefault();
    MDSettings::instance()->setBrsDownloadingMode(1);
    MDSettings::instance()->setHomePage("about:blank");
    auto browser = ns::make<ZQBrowserViewControllerNuvalk>();
    auto window = t::showWindow(browser);
    browser->loadURL(server.url("/list"));
    ASSERT_TRUE(support::runUntil([] { return showsTitle("List"); }, 15)) << t::dumpScreen();
    auto first = browser->webView();

    // What a long press on a link to a page finds.
    auto helper = ns::make<BPDownloadHelper>();
    browser->directLinkReady(*helper, server.url("/next.html"), "next.html", 0, "text/html", ui::Point(10, 10));
    ASSERT_TRUE(ui::ActionSheet::topSheet());
    ASSERT_TRUE(t::tap("Open in New Page"));
    ASSERT_TRUE(support::runUntil([] { return showsTitle("Next"); }, 15)) << t::dumpScreen();
    ASSERT_TRUE(support::runUntil([&] { return browser->isPageViewControllerHidden(); }, 5));
    EXPECT_NE(browser->webView(), first);
    EXPECT_EQ(browser->pageController()->numberPages(), 2u);
    EXPECT_EQ(browser->pageController()->indexCurrentPage(), 1u);
    EXPECT_EQ(browser->pageController()->dataProvider()->metadataAtIndex(0).first, server.url("/list"));
    EXPECT_EQ(first->request()->URL()->absoluteString(), server.url("/list"));
}

} // namespace

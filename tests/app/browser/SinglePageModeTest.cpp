// The browser screen with one page view: the last page in its own file, the first
// view load that may start from the home page, and the pages of a user restored
// again after a switch, on the scripted engine.
#include <gtest/gtest.h>

#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/BPBrowserViewController.h"
#include "core/ZQAppNotifications.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::ScriptedWebViewEngine;

class Browser : public BPBrowserViewController {
public:
    bool tabs = false;
    bool keepLastPage = true;
    bool multiwindowEnabled() override { return tabs; }
    bool saveLastPage() override { return keepLastPage; }
    std::optional<std::string> homePage() override { return std::string("http://home.test/"); }
};

class SinglePageModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        site->setPageProvider([](const ns::URLRequest& r) {
            ScriptedWebViewEngine::Page page;
            page.title = r.URL() ? r.URL()->host() : "";
            return std::optional(page);
        });
        ScriptedWebViewEngine::installAsDefault(site);
    }
    ns::Ref<Browser> open(bool keepLastPage, bool tabs = false) {
        auto b = ns::make<Browser>();
        b->keepLastPage = keepLastPage;
        b->tabs = tabs;
        window = t::showWindow(b);
        t::settle();
        return b;
    }
    static std::string shown(const ns::Ref<Browser>& b) {
        auto r = b->webView() ? b->webView()->request() : nullptr;
        return r && r->URL() ? r->URL()->absoluteString() : "";
    }
    static void storeLastPage(const std::string& text) {
        ns::FileManager::defaultManager().createDirectoryAtPath(
            ns::strings::deletingLastPathComponent(BPBrowserViewController::lastVisitedPath()), true);
        ASSERT_TRUE(ns::DataIO::writeText(BPBrowserViewController::lastVisitedPath(), text, true));
    }
    ns::Ref<ScriptedWebViewEngine::Site> site = ns::make<ScriptedWebViewEngine::Site>();
    ns::Ref<ui::Window> window;
};

TEST_F(SinglePageModeTest, TheFirstViewLoadKeepsTheLastPageOnlyWhenAskedLaterOnesAlways) {
    storeLastPage("http://last.test/page");
    EXPECT_FALSE(BrowserViewLoadedOnce());
    auto first = open(false);
    EXPECT_TRUE(BrowserViewLoadedOnce());
    EXPECT_EQ(shown(first), "http://home.test/");
    // A later view load restores the last page whatever the setting says.
    storeLastPage("http://last.test/page");
    auto second = open(false);
    EXPECT_EQ(shown(second), "http://last.test/page");
}

TEST_F(SinglePageModeTest, TheLastPageFileGivesThePageOrTheHomePage) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::string page;
    };
    const Case cases[] = {
        {"an address", std::string("http://last.test/a\n"), "http://last.test/a"},
        {"an empty file", std::string(""), "http://home.test/"},
        {"no file", std::nullopt, "http://home.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ns::FileManager::defaultManager().removeItemAtPath(BPBrowserViewController::lastVisitedPath());
        if (c.stored) storeLastPage(*c.stored);
        auto b = open(true);
        EXPECT_EQ(shown(b), c.page);
    }
}

TEST_F(SinglePageModeTest, SavingWritesTheShownAddress) {
    auto b = open(true);
    b->loadURL("http://saved.test/x?y=1");
    t::settle();
    ASSERT_EQ(shown(b), "http://saved.test/x?y=1");
    b->saveCurrentPage();
    EXPECT_EQ(ns::DataIO::readText(BPBrowserViewController::lastVisitedPath()).value_or(""), "http://saved.test/x?y=1");
    // The next screen opens there.
    auto next = open(false);
    EXPECT_EQ(shown(next), "http://saved.test/x?y=1");
}

TEST_F(SinglePageModeTest, AUserSwitchRemembersWhosePagesWereRestored) {
    auto b = open(false, true);
    EXPECT_FALSE(BrowserLastRestoredUserID());
    for (const char* user : {"Guest", "Admin"}) {
        SCOPED_TRACE(user);
        b->loadURL("http://elsewhere.test/");
        t::settle();
        ns::NotificationCenter::defaultCenter().post(APP_LOGIN_NOTIFICATION, ns::Value(std::string(user)));
        t::settle();
        EXPECT_EQ(BrowserLastRestoredUserID(), std::optional<std::string>(user));
        EXPECT_EQ(shown(b), "http://home.test/") << "pages not kept: the home page";
    }
}

} // namespace

// The user-agent list and its screens; what a choice changes is read from the
// request log of a server on 127.0.0.1 that the headless browser loads pages from.
#include <gtest/gtest.h>

#include "browser/BPBrowserViewController.h"
#include "browser/MDUserAgents.h"
#include "browser/MDUserAgentsViewController.h"
#include "browser/ZQCustomUserAgentViewController.h"
#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

// The browser answering its agent hook from the settings, as the product's does.
class SettingsBrowser : public BPBrowserViewController {
public:
    std::optional<std::string> userAgentName() override { return MDSettings::instance()->userAgent(); }
};

std::vector<std::string> titlesOfRows(const ns::Ref<ui::TableViewController>& vc) {
    std::vector<std::string> out;
    auto table = vc->tableView();
    for (int i = 0; i < table->numberOfRowsInSection(0); ++i) {
        auto cell = table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(i, 0));
        out.push_back(cell->textLabel()->text() +
                      (cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark ? " ✓" : ""));
    }
    return out;
}

} // namespace

TEST(UserAgentsList, OffersTheOtherDeviceAndACustomText) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        const char* second;
        const char* device;
    } cases[] = {{ui::UserInterfaceIdiom::Phone, "iPad", "(iPad;"}, {ui::UserInterfaceIdiom::Pad, "iPhone", "(iPhone;"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.second);
        ns::Singletons::resetAll();
        ui::Device::currentDevice()->setUserInterfaceIdiom(c.idiom);
        auto agents = MDUserAgents::instance();
        ASSERT_EQ(agents->count(), 4u);
        std::vector<std::string> names;
        for (auto& a : agents->agents()) names.push_back(a["name"].asString());
        EXPECT_EQ(names, (std::vector<std::string>{"Default", c.second, "Firefox", "Custom"}));
        EXPECT_EQ(agents->agentByName("Default"), "");
        EXPECT_NE(agents->agentByName(c.second)->find(c.device), std::string::npos);
        EXPECT_EQ(agents->agentByName("Custom"), "User Agent");
        EXPECT_EQ(agents->agentByName("Opera"), std::nullopt);
        EXPECT_EQ(agents->itemAtIndex(3)["title"].asString(), "Custom");
    }
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    // The custom text is stored and read back by the next list.
    MDUserAgents::instance()->setCustomText("Mine/1.0");
    MDUserAgents::instance()->save();
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey(BROWSER_CUSTOM_USER_AGENT_TEXT), "Mine/1.0");
    ns::Singletons::resetAll();
    EXPECT_EQ(MDUserAgents::instance()->agentByName("Custom"), "Mine/1.0");
}

class UserAgentsScreenTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<SettingsBrowser> browser;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::NavigationController> settings;
    int announced = 0;
    ns::NotificationCenter::Token token = 0;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        server.serveBody("/ua", "<!doctype html><title>UA</title>", "text/html");
        ui::ChromiumWebViewEngine::installAsDefault();
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        browser = ns::make<SettingsBrowser>();
        window = t::showWindow(browser);
        token = ns::NotificationCenter::defaultCenter().addObserver(browserUserAgentChanged, ns::Value(),
                                                                    [this](const ns::Notification&) { ++announced; });
    }
    void TearDown() override {
        if (token) ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
    void openChooser() {
        settings = ns::make<ui::NavigationController>(ns::make<MDUserAgentsViewController>());
        browser->presentViewController(settings, false);
        t::settle();
    }
    void closeChooser() {
        settings->dismissViewControllerAnimated(false);
        t::settle();
    }
    // The agent the server saw for a fresh load of the page.
    std::string agentSeen() {
        const auto before = server.requestsFor("/ua").size();
        browser->webView()->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/ua"))));
        if (!support::runUntil([&] { return server.requestsFor("/ua").size() > before; }, 15)) return "<no request>";
        return server.requestsFor("/ua").back().header("User-Agent");
    }
};

TEST_F(UserAgentsScreenTest, AChosenAgentIsWhatTheServerSees) {
    const std::string standard = agentSeen();
    ASSERT_NE(standard, "<no request>");
    openChooser();
    auto chooser = ns::cast<MDUserAgentsViewController>(t::visibleViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->title(), "User Agent");
    EXPECT_EQ(titlesOfRows(chooser),
              (std::vector<std::string>{"Default (recommended) ✓", "iPad", "Firefox", "Custom"}));
    ASSERT_TRUE(t::tapRow("Firefox"));
    EXPECT_EQ(MDSettings::instance()->userAgent(), "Firefox");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(titlesOfRows(chooser), (std::vector<std::string>{"Default (recommended)", "iPad", "Firefox ✓", "Custom"}));
    closeChooser();
    EXPECT_EQ(agentSeen(), *MDUserAgents::instance()->agentByName("Firefox"));

    openChooser();
    ASSERT_TRUE(t::tapRow("Default (recommended)"));
    closeChooser();
    EXPECT_EQ(agentSeen(), standard);
}

TEST_F(UserAgentsScreenTest, CustomIsAnnouncedWhenItsTextHasBeenEdited) {
    openChooser();
    ASSERT_TRUE(t::tapRow("Custom"));
    EXPECT_EQ(MDSettings::instance()->userAgent(), "Custom");
    EXPECT_EQ(announced, 0) << "choosing Custom opens its editor first";
    auto editor = ns::cast<ZQCustomUserAgentViewController>(t::visibleViewController());
    ASSERT_TRUE(editor) << t::dumpScreen();
    EXPECT_EQ(editor->title(), "Custom");
    auto field = t::findView<ui::TextField>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "User Agent");
    field->setText("");
    ASSERT_TRUE(t::type(field, "TrovaneCustom/3.1\n"));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey(BROWSER_CUSTOM_USER_AGENT_TEXT),
              "TrovaneCustom/3.1");
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_TRUE(ns::cast<MDUserAgentsViewController>(t::visibleViewController()));
    closeChooser();
    EXPECT_EQ(agentSeen(), "TrovaneCustom/3.1");
}

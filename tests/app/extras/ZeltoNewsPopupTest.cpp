// Web news messages from a local server in their popup window: the panel's
// close button and link taps, failed pages, the key window, the status bar and
// the rotation rules, on the virtual clock.
#include <gtest/gtest.h>

#include "NewsTestSupport.h"
#include "extras/news/UIApplication+ZeltoNews.h"
#include "extras/news/ZeltoNewsPopup.h"
#include "extras/news/ZeltoNewsUAModalPanel.h"
#include "extras/news/ZeltoNewsWindow.h"
#include "foundation/Clock.h"
#include "foundation/DataIO.h"
#include "uikit/Application.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;
using newstest::message;

namespace {

struct PopupFixture {
    newstest::NewsFixture news;
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    ns::Ref<ui::ViewController> root = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> appWindow;

    PopupFixture() {
        ui::ScriptedWebViewEngine::installAsDefault(site);
        ZeltoNews::load();
        appWindow = t::showWindow(root);
        ui::ScriptedWebViewEngine::Page page;
        page.title = "Our news";
        page.html = "<h1>New in 2.0</h1><a href='http://127.0.0.1:9/more'>More</a>";
        page.contentSize = {640, 960};
        page.loadTime = 0.5;
        site->addPage(pageURL(), page);
    }
    std::string pageURL() const { return news.server.server.url("/news/page.html"); }
    ns::Value webMessage(const std::string& title, const std::string& url = "") const {
        return message(title, {{"type", ns::Value("web")}, {"text", ns::Value(url.empty() ? pageURL() : url)}});
    }
    ns::Ref<ZeltoNewsPopup> popup() const { return std::dynamic_pointer_cast<ZeltoNewsPopup>(ZeltoNews::popupPresenter()); }
    // The page loads after its load time; the panel bounces in.
    void showUp() { t::wait(1.5); }
    ns::Ref<ui::ScriptedWebViewEngine> engine() const {
        auto web = popup()->popupWebView();
        return web ? std::dynamic_pointer_cast<ui::ScriptedWebViewEngine>(web->engine()) : nullptr;
    }
    static std::size_t cacheLines() {
        auto text = ns::DataIO::readText(ZeltoNews::cachePath());
        return text ? std::size_t(std::count(text->begin(), text->end(), '\n')) : 0;
    }
};

} // namespace

TEST(ZeltoNewsPopup, AWebMessageShowsInItsOwnWindowAndTheCloseButtonEndsIt) {
    PopupFixture f;
    f.news.server.setList(ns::Value::array({f.webMessage("Web"), message("After")}));
    f.news.update();
    auto popup = f.popup();
    ASSERT_TRUE(popup);
    // Loading: no window yet.
    EXPECT_FALSE(popup->popupWindow());
    ASSERT_TRUE(popup->popupWebView());
    EXPECT_FALSE(f.news.news->isAlertShown());
    f.showUp();
    auto window = popup->popupWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->windowLevel(), ui::WindowLevelAlert);
    EXPECT_EQ(popup->previousWindow(), f.appWindow);
    EXPECT_TRUE(ui::Application::sharedApplication()->systemIsStatusBarHidden());
    EXPECT_FALSE(ui::Application::sharedApplication()->isStatusBarHidden());
    auto vc = popup->popupViewController();
    ASSERT_TRUE(vc);
    auto panel = vc->panel();
    EXPECT_TRUE(t::isVisibleOnScreen(*panel));
    EXPECT_TRUE(panel->contentContainer()->transform().isIdentity());
    EXPECT_EQ(popup->popupWebView()->superview(), panel->contentView());
    EXPECT_EQ(popup->popupWebView()->alpha(), 1);
    // The page was zoomed to fit the panel.
    auto scripts = f.engine()->evaluatedScripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back().rfind("document.body.style.zoom = ", 0), 0u) << scripts.back();
    EXPECT_TRUE(vc->navigationController()->isNavigationBarHidden());

    ASSERT_TRUE(t::tap(panel->closeButton()));
    t::wait(0.5);
    EXPECT_FALSE(popup->popupWindow());
    EXPECT_TRUE(f.appWindow->isKeyWindow());
    EXPECT_FALSE(ui::Application::sharedApplication()->systemIsStatusBarHidden());
    EXPECT_EQ(PopupFixture::cacheLines(), 1u);
    t::wait(0.2);
    EXPECT_EQ(f.news.alertTitle(), "After");
}

TEST(ZeltoNewsPopup, ALinkTapOpensTheLinkOutsideAndMarksTheMessage) {
    PopupFixture f;
    f.news.server.setList(ns::Value::array({f.webMessage("Web", ""), message("Next")}));
    f.news.update();
    f.showUp();
    ASSERT_TRUE(f.popup()->popupWindow());
    // A mail link is the page's own business: the popup stays.
    f.engine()->clickLink("mailto:news@example.org");
    t::wait(0.5);
    ASSERT_TRUE(f.popup()->popupWindow());
    EXPECT_TRUE(ui::Application::sharedApplication()->openedURLs().empty());
    f.engine()->clickLink("http://127.0.0.1:9/more");
    t::wait(0.6);
    auto opened = ui::Application::sharedApplication()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://127.0.0.1:9/more");
    EXPECT_FALSE(f.popup()->popupWindow());
    EXPECT_EQ(PopupFixture::cacheLines(), 1u);
    t::wait(0.2);
    EXPECT_EQ(f.news.alertTitle(), "Next");
}

TEST(ZeltoNewsPopup, APageThatFailsShowsNoPopupAndTheNextMessageFollows) {
    PopupFixture f;
    ui::ScriptedWebViewEngine::Page broken;
    broken.error = ns::Error(ns::URLErrorDomain, -1004, "Could not connect to the server.");
    f.site->addPage(f.news.server.server.url("/news/broken.html"), broken);
    f.news.server.setList(ns::Value::array({f.webMessage("Broken", f.news.server.server.url("/news/broken.html")),
                                            message("Plain")}));
    f.news.update();
    f.showUp();
    EXPECT_FALSE(f.popup()->popupWindow());
    EXPECT_FALSE(f.popup()->popupWebView());
    EXPECT_EQ(f.news.alertTitle(), "Plain");
    EXPECT_EQ(PopupFixture::cacheLines(), 0u) << "dropped unmarked";
}

TEST(ZeltoNewsPopup, ThePopupWindowTakesTheKeyStatusBack) {
    PopupFixture f;
    f.news.server.setList(ns::Value::array({f.webMessage("Web")}));
    f.news.update();
    f.showUp();
    auto window = f.popup()->popupWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isRechecking());
    f.appWindow->makeKeyWindow();
    EXPECT_FALSE(window->isKeyWindow());
    t::wait(0.5);
    EXPECT_TRUE(window->isKeyWindow());
}

TEST(ZeltoNewsPopup, TheStatusBarFollowsTheApplicationsLatestChoiceAfterThePopup) {
    PopupFixture f;
    auto app = ui::Application::sharedApplication();
    f.news.server.setList(ns::Value::array({f.webMessage("Web")}));
    f.news.update();
    f.showUp();
    ASSERT_TRUE(f.popup()->popupWindow());
    app->setStatusBarHidden(true);
    EXPECT_TRUE(app->isStatusBarHidden());
    app->setStatusBarHidden(false);
    EXPECT_FALSE(app->isStatusBarHidden()) << "the application's own choice";
    EXPECT_TRUE(app->systemIsStatusBarHidden()) << "the popup keeps it hidden";
    app->setStatusBarHidden(true);
    ASSERT_TRUE(t::tap(f.popup()->popupViewController()->panel()->closeButton()));
    t::wait(0.5);
    EXPECT_TRUE(app->systemIsStatusBarHidden());
    app->setStatusBarHidden(false);
    EXPECT_FALSE(app->systemIsStatusBarHidden());
}

TEST(ZeltoNewsPopup, TheKeyboardGoesAwayWhenThePopupComes) {
    PopupFixture f;
    auto field = ns::make<ui::TextField>(ui::Rect(10, 100, 200, 30));
    f.root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    f.news.server.setList(ns::Value::array({f.webMessage("Web")}));
    f.news.update();
    f.showUp();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(ZeltoNewsFindFirstResponder_findFirstResponder(f.appWindow), nullptr);
}

TEST(ZeltoNewsPopup, EnteringTheBackgroundTearsThePopupDown) {
    PopupFixture f;
    f.news.server.setList(ns::Value::array({f.webMessage("Web")}));
    f.news.update();
    f.showUp();
    ASSERT_TRUE(f.popup()->popupWindow());
    ui::Application::sharedApplication()->enterBackground();
    t::settle();
    EXPECT_FALSE(f.popup()->popupWindow());
    EXPECT_FALSE(ui::Application::sharedApplication()->systemIsStatusBarHidden());
    EXPECT_EQ(PopupFixture::cacheLines(), 0u);
}

TEST(ZeltoNewsPopup, PortraitOnPhonesAnyOrientationOnTablets) {
    auto nav = ns::make<ZeltoNewsPopupNavigationController>(ns::make<ui::ViewController>());
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskPortrait));
    EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(nav->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskAll));
    EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
}

namespace {

struct PanelRecorder : ZeltoNewsUAModalPanelDelegate {
    std::vector<std::string> calls;
    std::optional<bool> veto;
    std::optional<bool> shouldCloseModalPanel(ZeltoNewsUAModalPanel&) override {
        calls.push_back("should");
        return veto;
    }
    void willShowModalPanel(ZeltoNewsUAModalPanel&) override { calls.push_back("willShow"); }
    void didShowModalPanel(ZeltoNewsUAModalPanel&) override { calls.push_back("didShow"); }
    void willCloseModalPanel(ZeltoNewsUAModalPanel&) override { calls.push_back("willClose"); }
    void didCloseModalPanel(ZeltoNewsUAModalPanel&) override { calls.push_back("didClose"); }
};

struct CountingPanel : ZeltoNewsUAModalPanel {
    using ZeltoNewsUAModalPanel::ZeltoNewsUAModalPanel;
    std::vector<int> parts;
    void showAnimationStarting() override { parts.push_back(0); }
    void showAnimationPart1Finished() override { parts.push_back(1); }
    void showAnimationPart2Finished() override { parts.push_back(2); }
    void showAnimationPart3Finished() override { parts.push_back(3); }
    void showAnimationFinished() override { parts.push_back(4); }
};

} // namespace

TEST(ZeltoNewsUAModalPanel, LayoutBounceAndTheCloseButtonsRules) {
    ns::Clock::setVirtual(true);
    auto host = ns::make<ui::ViewController>();
    auto window = t::showWindow(host);
    auto panel = ns::make<CountingPanel>(ui::Rect(0, 0, 320, 480));
    auto recorder = ns::make<PanelRecorder>();
    panel->setDelegate(recorder);
    host->view()->addSubview(panel);
    panel->layoutSubviews();
    EXPECT_EQ(panel->roundedRect()->frame(), ui::Rect(20, 20, 280, 440));
    EXPECT_EQ(panel->contentView()->frame(), ui::Rect(40, 40, 240, 400));
    EXPECT_EQ(panel->closeButton()->frame(), ui::Rect(20, 20, 44, 44));
    EXPECT_EQ(panel->actionButton()->frame(), ui::Rect());
    EXPECT_EQ(panel->description(), "<" + panel->className() + " " + std::to_string(panel->tag()) + ">");
    EXPECT_LT(panel->tag(), 32768);
    panel->actionButton()->setTitle("More");
    panel->layoutSubviews();
    ui::Rect a = panel->actionButton()->frame();
    EXPECT_GT(a.size.width, 0);
    EXPECT_EQ(a.maxX(), 300 + 11);

    panel->showFromPoint({50, 60});
    EXPECT_EQ(panel->startEndPoint(), (ui::Point{50, 60}));
    t::wait(1);
    EXPECT_EQ(panel->parts, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willShow", "didShow"}));
    EXPECT_EQ(panel->contentContainer()->center(), (ui::Point{160, 240}));

    // The delegate's answer decides; without one the close block runs instead of hiding.
    recorder->calls.clear();
    recorder->veto = false;
    panel->closePressed();
    t::wait(0.5);
    EXPECT_EQ(panel->superview(), host->view());
    recorder->veto.reset();
    int blocks = 0;
    panel->setOnClosePressed([&](ZeltoNewsUAModalPanel&) { ++blocks; });
    panel->closePressed();
    t::wait(0.5);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(panel->superview(), host->view());
    recorder->veto = true;
    panel->closePressed();
    t::wait(0.5);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should", "should", "should", "willClose", "didClose"}));
    EXPECT_FALSE(panel->superview());
    EXPECT_EQ(panel->contentContainer()->center(), (ui::Point{50, 60}));
}

TEST(ZeltoNewsUAModalPanel, WithoutBounceTheShowEndsInOneStep) {
    ns::Clock::setVirtual(true);
    auto panel = ns::make<CountingPanel>(ui::Rect(0, 0, 320, 480));
    panel->setShouldBounce(false);
    panel->show();
    t::wait(0.5);
    EXPECT_EQ(panel->parts, (std::vector<int>{0, 4}));
    bool done = false;
    panel->hideWithOnComplete([&](bool) { done = true; });
    t::wait(0.5);
    EXPECT_TRUE(done);
    EXPECT_EQ(panel->alpha(), 0);
}

TEST(ZeltoNewsPopup, ARealPageFromTheLocalServerComesUpAndItsLinkOpensOutside) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    newstest::NewsFixture news;
    ui::ChromiumWebViewEngine::installAsDefault();
    ZeltoNews::load();
    auto window = t::showWindow(ns::make<ui::ViewController>());
    news.server.server.serveBody("/news/real.html",
                                 "<!doctype html><title>News</title><h1>New in 2.0</h1>"
                                 "<p><a href='http://127.0.0.1:9/more'>Read more</a></p>",
                                 "text/html");
    news.server.setList(ns::Value::array(
        {message("Real", {{"type", ns::Value("web")}, {"text", ns::Value(news.server.server.url("/news/real.html"))}})}));
    news.update();
    auto popup = std::dynamic_pointer_cast<ZeltoNewsPopup>(ZeltoNews::popupPresenter());
    ASSERT_TRUE(support::runUntil([&] { return popup->popupWindow() != nullptr; }, 30));
    EXPECT_EQ(news.server.server.requestsFor("/news/real.html").size(), 1u);
    t::wait(1);
    EXPECT_TRUE(popup->popupWindow()->isKeyWindow());
    ASSERT_TRUE(t::tap("Read more"));
    ASSERT_TRUE(support::runUntil([&] { return !ui::Application::sharedApplication()->openedURLs().empty(); }, 30));
    EXPECT_EQ(ui::Application::sharedApplication()->openedURLs()[0], "http://127.0.0.1:9/more");
    t::wait(0.5);
    EXPECT_FALSE(popup->popupWindow());
    EXPECT_TRUE(window->isKeyWindow());
}

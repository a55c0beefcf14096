// The page view's own alert and the hint popover's content, on the scripted engine.
#include <gtest/gtest.h>

#include "browser/CustomWebView.h"
#include "browser/HistorySearchViewController.h"
#include "browser/ZeltoMediaAlertViewCopy.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::ScriptedWebViewEngine;

// Runs the step once the waiting call below has shown its alert.
void whenShown(std::function<void()> step) {
    // Queues the step and returns, so it has to be called before the call that waits. That call
    // runs the main queue while it waits, and the step then answers the alert; queued afterwards,
    // it would come too late.
    ns::dispatch::async(ns::dispatch::mainQueue(), [step = std::move(step)] {
        t::settle();
        step();
    });
}

std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
}

class PageViewAlerts : public ::testing::Test {
protected:
    // No page is added to it, since these tests deal with alerts and not with loading.
    ns::Ref<ScriptedWebViewEngine::Site> site = ns::make<ScriptedWebViewEngine::Site>();
    ns::Ref<ui::ViewController> vc;
    ns::Ref<ui::Window> window;
    ns::Ref<CustomWebView> page;

    void SetUp() override {
        ns::Clock::setVirtual(true);
        // Comes before the page view is built, so that the view finds the scripted engine as the
        // default.
        ScriptedWebViewEngine::installAsDefault(site);
        vc = ns::make<ui::ViewController>();
        window = t::showWindow(vc);
        page = ns::make<CustomWebView>(ui::Rect{0, 0, 320, 480});
        vc->view()->addSubview(page);
    }
    // Alerts belong to the whole process and not to the fixture. One left open would appear in the
    // next test's lists and keep its identifier in use, so they are closed from the top down until
    // none is left.
    void TearDown() override {
        while (auto a = ui::AlertView::topAlert()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        t::settle();
    }
};

TEST_F(PageViewAlerts, OneAlertPerErrorCodeUntilItIsClosed) {
    CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(ns::Error("NSURLErrorDomain", -1009, "offline a"));
    t::settle();
    // The same code with another message: the code alone decides, so this one is dropped and not
    // queued for later.
    CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(ns::Error("NSURLErrorDomain", -1009, "offline b"));
    t::settle();
    // Another code is not held back by the first.
    CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(ns::Error("NSURLErrorDomain", -1001, "timed out"));
    t::settle();
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"offline a", "timed out"}));
    // The identifier is the error code written as text.
    EXPECT_TRUE(ZeltoMediaAlertViewCopy::isIdentifierInUse("-1009"));
    // One tap for each of the two open alerts. Closing them frees their codes, so "offline b" can
    // be shown afterwards.
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(ZeltoMediaAlertViewCopy::isIdentifierInUse("-1009"));
    CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(ns::Error("NSURLErrorDomain", -1009, "offline b"));
    t::settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"offline b"});
}

TEST_F(PageViewAlerts, ItsIdentifiersAreNotTheSharedAlertsOnes) {
    // Generic in its first parameter because the two alert classes each pass their own type.
    auto none = [](auto&, std::uint32_t) {};
    // With a handler given, the call returns at once, and 0 means that the alert was shown. A
    // refused alert gives kNotShown instead.
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("-1009", "Shared", "", none, "OK", {}), 0u);
    EXPECT_EQ(ZeltoMediaAlertViewCopy::showSingleAlertWithIdentifier("-1009", "Page", "", none, "OK", {}), 0u);
    EXPECT_EQ(ZeltoMediaAlertViewCopy::showSingleAlertWithIdentifier("-1009", "Page again", "", none, "OK", {}),
              ZeltoMediaAlertViewCopy::kNotShown);
    t::settle();
    // One alert from each class; the repeated page alert is not among them.
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 2u);
}

TEST_F(PageViewAlerts, EveryFormAnswersOnceAlsoWhenTheSystemCancels) {
    // The "Save password?" form: no cancel button, three answers, no wait.
    std::vector<std::uint32_t> taps;
    auto record = [&](ZeltoMediaAlertViewCopy&, std::uint32_t i) { taps.push_back(i); };
    // Without a cancel button the other buttons count from 0: Yes is 0, No is 1 and the last one
    // is 2.
    EXPECT_EQ(ZeltoMediaAlertViewCopy::showAlertWithTitle("Save password?", "site.test", record, std::nullopt,
                                                          {"Yes", "No", "Never for this website"}),
              0u);
    t::settle();
    ASSERT_TRUE(t::tap("Never for this website"));
    t::settle();
    EXPECT_EQ(taps, std::vector<std::uint32_t>{2});

    ZeltoMediaAlertViewCopy::showAlertWithTitle("Leave?", "", record, "Stay", {"Go"});
    t::settle();
    // Here "Stay" is the cancel button with index 0, and a cancel by the system is reported as if
    // it had been tapped.
    ui::AlertView::topAlert()->cancelBySystem();
    t::settle();
    EXPECT_EQ(taps, (std::vector<std::uint32_t>{2, 0}));

    whenShown([] { ui::AlertView::topAlert()->cancelBySystem(); });
    // Without a handler the call waits for the answer and returns the button's index, so the
    // answer is queued on the line before.
    EXPECT_EQ(ZeltoMediaAlertViewCopy::showAlertWithTitle("Pick", "", nullptr, "Never mind", {"Go"}), 0u);

    struct Case {
        const char* what;
        std::function<void()> answer;
        // Empty text means OK with nothing typed, while no text means that the alert was
        // cancelled, even if something had been typed.
        std::optional<std::string> text;
    };
    for (auto& c : std::vector<Case>{
             {"typed and OK", [] { EXPECT_TRUE(t::type("site name")); EXPECT_TRUE(t::tap("OK")); }, "site name"},
             {"nothing typed and OK", [] { EXPECT_TRUE(t::tap("OK")); }, ""},
             {"Cancel", [] { EXPECT_TRUE(t::type("dropped")); EXPECT_TRUE(t::tap("Cancel")); }, std::nullopt},
             {"system cancel", [] { ui::AlertView::topAlert()->cancelBySystem(); }, std::nullopt},
         }) {
        std::vector<std::optional<std::string>> texts;
        whenShown(c.answer);
        // This form waits although it has a handler, so the texts can be checked right after it.
        // Comparing with a list of one also catches a handler that runs twice.
        ZeltoMediaAlertViewCopy::showAlertWithTitle(
            "Name", [&](ZeltoMediaAlertViewCopy&, std::optional<std::string> text) { texts.push_back(text); });
        EXPECT_EQ(texts, std::vector<std::optional<std::string>>{c.text}) << c.what;
    }
}

TEST(HistorySearchViewController, ItsViewIsTheHintTable) {
    auto anchor = ns::make<ui::ViewController>();
    auto window = t::showWindow(anchor);
    auto table = ns::make<ui::TableView>(ui::Rect{0, 0, 300, 200});
    auto content = ns::make<HistorySearchViewController>();
    // The table is set before the view is first asked for, and the controller then uses that same
    // object as its view.
    content->setTableView(table);
    EXPECT_EQ(content->view(), table);
    // Without a table it still has a view.
    auto empty = ns::make<HistorySearchViewController>();
    EXPECT_TRUE(empty->view());
}

} // namespace

// The test driver itself and the console built on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/Clock.h"
#include "foundation/Timer.h"
#include "uikit/Application.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/ScrollView.h"
#include "uikit/TextField.h"
#include "uikit/Window.h"
#include "uikit/testing/Console.h"
#include "uikit/testing/Testing.h"
#include "support/TempDir.h"

namespace {

namespace t = ui::testing;
using ui::Rect;

// A home screen with a label, a field and a button that pushes a detail screen.
class Home : public ui::ViewController {
public:
    ns::Ref<ui::Label> label;
    ns::Ref<ui::TextField> field;
    void viewDidLoad() override {
        setTitle("Home");
        label = ns::make<ui::Label>(Rect(10, 80, 200, 21));
        label->setText("Welcome");
        field = ns::make<ui::TextField>(Rect(10, 110, 300, 31));
        field->setPlaceholder("Search");
        field->setAccessibilityLabel("Search field");
        auto next = ui::Button::buttonWithType(ui::ButtonType::System);
        next->setTitle("Next");
        next->setFrame(Rect(10, 150, 100, 44));
        ns::Weak<Home> weak = std::static_pointer_cast<Home>(shared_from_this());
        next->addTarget(nullptr, [weak](ns::Object*) {
            auto self = weak.lock();
            if (!self) return;
            auto detail = ns::make<ui::ViewController>();
            detail->setTitle("Detail");
            self->navigationController()->pushViewController(detail, true);
        }, ui::ControlEventTouchUpInside);
        for (ns::Ref<ui::View> v : {ns::Ref<ui::View>(label), ns::Ref<ui::View>(field), ns::Ref<ui::View>(next)})
            view()->addSubview(v);
    }
};

struct App {
    ns::Ref<Home> home = ns::make<Home>();
    ns::Ref<ui::NavigationController> nav = ns::make<ui::NavigationController>(home);
    ns::Ref<ui::Window> window = t::showWindow(nav);
};

TEST(Testing, FindsByTextLabelAndClass) {
    App app;
    EXPECT_EQ(t::findViewWithText("Welcome"), app.home->label);
    EXPECT_EQ(t::findViewWithLabel("Search field"), app.home->field);
    EXPECT_EQ(t::findViewWithText("Search field"), app.home->field) << "the label when no text matches";
    EXPECT_EQ(t::findView<ui::TextField>(), app.home->field);
    EXPECT_EQ(t::findAll<ui::NavigationBar>().size(), 1u);
    EXPECT_EQ(t::textOf(*app.nav->navigationBar()), "Home");
    // Hidden and off-screen views are not found.
    app.home->label->setHidden(true);
    EXPECT_FALSE(t::findViewWithText("Welcome"));
    app.home->label->setHidden(false);
    app.home->label->setFrame(Rect(400, 80, 200, 21));
    EXPECT_FALSE(t::findViewWithText("Welcome"));
    EXPECT_FALSE(t::isVisibleOnScreen(*app.home->label));
    EXPECT_FALSE(t::tap("Nothing like this"));
}

TEST(Testing, DumpsTheTreeIndented) {
    App app;
    ASSERT_TRUE(t::type(app.home->field, "abc"));
    std::string tree = t::dumpTree();
    EXPECT_EQ(tree.rfind("Window (0 0; 320 480)\n", 0), 0u) << tree;
    EXPECT_NE(tree.find("\n      Label (10 80; 200 21) \"Welcome\"\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("TextField (10 110; 300 31) \"abc\" label=\"Search field\" [editing, focused]"),
              std::string::npos)
        << tree;
    EXPECT_NE(tree.find("NavigationBar (0 20; 320 44) \"Home\""), std::string::npos) << tree;
    std::string screen = t::dumpScreen();
    EXPECT_NE(screen.find("nav \"Home\""), std::string::npos) << screen;
    EXPECT_NE(screen.find("control Button \"Next\""), std::string::npos) << screen;

    ASSERT_TRUE(t::tap("Next"));
    EXPECT_EQ(t::visibleViewController()->title(), "Detail");
    EXPECT_NE(t::dumpScreen().find("nav \"Detail\" back=\"Home\""), std::string::npos) << t::dumpScreen();
}

TEST(Testing, WithoutAnyWindowNothingIsFoundAndNothingBreaks) {
    EXPECT_TRUE(t::visibleViews().empty());
    EXPECT_FALSE(t::tap("OK"));
    EXPECT_FALSE(t::tapTab(0));
    EXPECT_FALSE(t::back());
    EXPECT_FALSE(t::type("x"));
    EXPECT_FALSE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(t::visibleViewController());
    EXPECT_EQ(t::dumpTree(), "");
    t::tapAt({10, 10});
    t::drag({10, 10}, {100, 100});
    EXPECT_FALSE(t::swipeToDelete("row"));
}

TEST(Testing, RunUntilAndWaitMoveTheVirtualClock) {
    ns::Clock::setVirtual(true);
    double start = ns::Clock::monotonic();
    bool fired = false;
    auto timer = ns::Timer::scheduledTimer(30, false, [&](ns::Timer&) { fired = true; });
    // (A condition that never holds also waits its span in real time, for real events.)
    EXPECT_FALSE(t::runUntil([&] { return fired; }, 0.2));
    EXPECT_NEAR(ns::Clock::monotonic() - start, 0.2, 1e-6);
    EXPECT_TRUE(t::runUntil([&] { return fired; }, 60));
    EXPECT_NEAR(ns::Clock::monotonic() - start, 30, 1e-6);
    t::wait(5);
    EXPECT_NEAR(ns::Clock::monotonic() - start, 35, 1e-6);
}

// --- the console ---

struct ConsoleRun {
    support::TempDir dir;
    int out = -1;
    bool quit = false;
    ConsoleRun() { out = ::open(dir.file("out.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600); }
    ~ConsoleRun() { ::close(out); }
    std::string output() { return dir.read("out.txt"); }
};

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(Console, TakesTypedCommandsThroughAPipe) {
    ns::Clock::setVirtual(true); // a missing target is retried for a while
    App app;
    ConsoleRun run;
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    auto console = t::Console::startInteractive(in[0], run.out, [&] { run.quit = true; });
    std::string commands = "tap \"Next\"\nfly away\ntap \"Missing\"\ntype \"x\nback\ntab 0\nquit\nback\n";
    ASSERT_EQ(::write(in[1], commands.data(), commands.size()), ssize_t(commands.size()));
    // The missing target's retries and each touch's transition time pass on the virtual clock.
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }, 15));
    std::string out = run.output();
    // The first screen, the detail screen, and home again after back.
    EXPECT_GE(count(out, "--- screen ---"), 3u) << out;
    EXPECT_NE(out.find("\"Welcome\""), std::string::npos);
    EXPECT_NE(out.find("NavigationBar (0 20; 320 44) \"Detail\""), std::string::npos) << out;
    EXPECT_NE(out.find("error: unknown command \"fly\""), std::string::npos) << out;
    EXPECT_NE(out.find("error: nothing showing \"Missing\" can be tapped"), std::string::npos) << out;
    EXPECT_NE(out.find("error: unterminated quote"), std::string::npos) << out;
    EXPECT_NE(out.find("error: the tab number counts from 1"), std::string::npos) << out;
    EXPECT_EQ(app.nav->viewControllers().size(), 1u) << "back after quit is not run";
    ::close(in[0]);
    ::close(in[1]);
}

TEST(Console, TheEndOfInputQuits) {
    App app;
    ConsoleRun run;
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    auto console = t::Console::startInteractive(in[0], run.out, [&] { run.quit = true; });
    std::string commands = "tap \"Search field\"\ntype \"hello\\n\"";
    ASSERT_EQ(::write(in[1], commands.data(), commands.size()), ssize_t(commands.size()));
    ::close(in[1]);
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }));
    EXPECT_EQ(app.home->field->text(), "hello") << run.output();
    ::close(in[0]);
}

TEST(Console, TakesARegularFileAsInput) {
    App app;
    ConsoleRun run;
    std::string path = run.dir.write("in.txt", "tap \"Next\"\n");
    int in = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    auto console = t::Console::startInteractive(in, run.out, [&] { run.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }));
    EXPECT_EQ(t::visibleViewController()->title(), "Detail") << run.output();
    ::close(in);
}

TEST(Console, RunsAScriptFileStepByStep) {
    ns::Clock::setVirtual(true);
    App app;
    ConsoleRun run;
    std::string script = run.dir.write("steps.txt",
                                       "# a comment\n"
                                       "tap \"Next\"\n"
                                       "rotate left\n"
                                       "wait 2\n"
                                       "rotate portrait\n"
                                       "rotate sideways\n"
                                       "dump\n");
    double start = ns::Clock::monotonic();
    auto console = t::Console::startScript(script, run.out, [&] { run.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }, 10));
    std::string out = run.output();
    EXPECT_GE(ns::Clock::monotonic() - start, 2);
    EXPECT_NE(out.find("Window (0 0; 320 480)"), std::string::npos) << out;
    // Landscape: the navigation controller's view lies sideways at 480 by 320.
    EXPECT_NE(out.find("(0 0; 480 320)"), std::string::npos) << out;
    EXPECT_NE(out.find("error: rotate takes left, right or portrait"), std::string::npos) << out;
    EXPECT_EQ(app.window->interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(t::visibleViewController()->title(), "Detail");
}

TEST(Console, TouchesWaitWhileTheScreenIgnoresThem) {
    ns::Clock::setVirtual(true);
    App app;
    ConsoleRun run;
    auto shared = ui::Application::sharedApplication();
    shared->beginIgnoringInteractionEvents();
    auto release = ns::Timer::scheduledTimer(3, false, [&](ns::Timer&) { shared->endIgnoringInteractionEvents(); });
    std::string script = run.dir.write("s.txt", "dump\ntap \"Next\"\n");
    double start = ns::Clock::monotonic();
    auto console = t::Console::startScript(script, run.out, [&] { run.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }, 10));
    EXPECT_GE(ns::Clock::monotonic() - start, 3);
    EXPECT_EQ(run.output().find("error:"), std::string::npos) << run.output();
    EXPECT_EQ(t::visibleViewController()->title(), "Detail");
}

TEST(Console, ATouchWaitsForItsTargetToBeUncovered) {
    ns::Clock::setVirtual(true);
    App app;
    ConsoleRun run;
    // A full-screen view over everything, as a progress display is, for two seconds.
    auto cover = ns::make<ui::View>(app.window->bounds());
    app.window->addSubview(cover);
    auto lift = ns::Timer::scheduledTimer(2, false, [&](ns::Timer&) { cover->removeFromSuperview(); });
    std::string script = run.dir.write("s.txt", "tap \"Next\"\ntap \"Nowhere\"\n");
    double start = ns::Clock::monotonic();
    auto console = t::Console::startScript(script, run.out, [&] { run.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }, 20));
    EXPECT_EQ(t::visibleViewController()->title(), "Detail") << run.output();
    // The missing target is reported once its retry window has passed.
    EXPECT_EQ(count(run.output(), "error:"), 1u) << run.output();
    EXPECT_NE(run.output().find("nothing showing \"Nowhere\" can be tapped"), std::string::npos);
    EXPECT_GE(ns::Clock::monotonic() - start, 2 + t::Console::kTouchRetrySeconds);
}

TEST(Console, SaysSoWithoutAKeyWindow) {
    ConsoleRun run;
    std::string script = run.dir.write("s.txt", "dump\n");
    auto console = t::Console::startScript(script, run.out, [&] { run.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return run.quit; }));
    EXPECT_NE(run.output().find("(no key window)"), std::string::npos) << run.output();

    ConsoleRun missing;
    auto again = t::Console::startScript(missing.dir.file("none.txt"), missing.out, [&] { missing.quit = true; });
    ASSERT_TRUE(t::runUntil([&] { return missing.quit; }));
    EXPECT_NE(missing.output().find("error: cannot read the script"), std::string::npos);
}

} // namespace

namespace {

// A field scrolled above a list's top, as a table's search bar starts, with a button under its spot.
TEST(Testing, TappingATitleScrolledOutOfSightPullsTheListFirst) {
    auto vc = ns::make<ui::ViewController>();
    auto scroll = ns::make<ui::ScrollView>(Rect(0, 0, 320, 480));
    scroll->setContentSize({320, 1000});
    auto field = ns::make<ui::TextField>(Rect(8, 8, 304, 28));
    field->setPlaceholder("Find");
    auto under = ui::Button::buttonWithType(ui::ButtonType::System);
    under->setTitle("Under");
    under->setFrame(Rect(0, 44, 320, 60));
    int underTaps = 0;
    under->addTarget(nullptr, [&](ns::Object*) { ++underTaps; }, ui::ControlEventTouchUpInside);
    scroll->addSubview(field);
    scroll->addSubview(under);
    vc->setView(scroll);
    auto window = t::showWindow(vc);
    scroll->setContentOffset({0, 44});
    t::settle();
    EXPECT_NE(t::dumpTree().find("scrolled=(0 44)"), std::string::npos);
    ASSERT_TRUE(t::tap("Find"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(underTaps, 0);
    EXPECT_LE(scroll->contentOffset().y, 8);
    EXPECT_TRUE(t::type("abc"));
    EXPECT_EQ(field->text(), "abc");
    // A title shown nowhere, not even out of sight, is still not found.
    EXPECT_FALSE(t::tap("Nowhere"));
}

} // namespace

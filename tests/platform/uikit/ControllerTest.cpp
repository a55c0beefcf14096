// Controller flows driven as a person drives them: navigation, presentation, tabs
// with the More list and its customizing, rotation.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Clock.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/PopoverController.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::InterfaceOrientation;
using ui::NavigationController;
using ui::Rect;
using ui::TabBarController;
using ui::ViewController;

using Log = std::vector<std::string>;

// Writes down its lifecycle calls as "Name.call" (with "(a)" when animated).
class Recorder : public ViewController {
public:
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool a) override { add("willAppear", a); }
    void viewDidAppear(bool a) override {
        ViewController::viewDidAppear(a);
        add("didAppear", a);
    }
    void viewWillDisappear(bool a) override { add("willDisappear", a); }
    void viewDidDisappear(bool a) override { add("didDisappear", a); }
    void didMoveToParentViewController(ViewController* p) override { add(p ? "didMoveTo" : "didMoveFrom"); }
    void willRotateToInterfaceOrientation(InterfaceOrientation, double) override { add("willRotate"); }
    void didRotateFromInterfaceOrientation(InterfaceOrientation) override { add("didRotate"); }
    unsigned supportedInterfaceOrientations() override { return mask; }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
        return (mask & ui::maskOf(o)) != 0;
    }
    unsigned mask = ui::InterfaceOrientationMaskAllButUpsideDown;

private:
    void add(const std::string& call, bool animated = false) {
        log_.push_back(name_ + "." + call + (animated ? "(a)" : ""));
    }
    std::string name_;
    Log& log_;
};

Log take(Log& l) { return std::exchange(l, {}); }

TEST(NavigationController, PushAndPopCallTheLifecycleInOrder) {
    Log log;
    auto a = ns::make<Recorder>("A", log);
    auto nav = ns::make<NavigationController>(a);
    auto window = t::showWindow(nav);
    EXPECT_EQ(take(log), (Log{"A.viewDidLoad", "A.willAppear", "A.didAppear"}));

    auto b = ns::make<Recorder>("B", log);
    nav->pushViewController(b, true);
    // The will-calls at once, the did-calls when the (instant) animation ends.
    EXPECT_EQ(log, (Log{"B.viewDidLoad", "A.willDisappear(a)", "B.willAppear(a)"}));
    t::settle();
    EXPECT_EQ(take(log), (Log{"B.viewDidLoad", "A.willDisappear(a)", "B.willAppear(a)", "A.didDisappear(a)",
                              "B.didAppear(a)", "B.didMoveTo"}));
    EXPECT_EQ(t::visibleViewController(), b);
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "A");
    EXPECT_TRUE(t::isVisibleOnScreen(*b->view()));
    EXPECT_FALSE(a->view()->window());

    // A person taps the back button.
    ASSERT_TRUE(t::back());
    EXPECT_EQ(take(log), (Log{"B.willDisappear(a)", "A.willAppear(a)", "B.didDisappear(a)", "A.didAppear(a)",
                              "B.didMoveFrom"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<ns::Ref<ViewController>>{a}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_FALSE(t::back()) << "no back button on the root";
}

TEST(NavigationController, PopToRootSkipsTheMiddleAndTellsTheDelegate) {
    struct Delegate : ns::Object, ui::NavigationControllerDelegate {
        Log calls;
        void willShowViewController(NavigationController&, ViewController& vc, bool) override {
            calls.push_back("willShow " + vc.title());
        }
        void didShowViewController(NavigationController&, ViewController& vc, bool) override {
            calls.push_back("didShow " + vc.title());
        }
    };
    Log log;
    auto a = ns::make<Recorder>("A", log), b = ns::make<Recorder>("B", log), c = ns::make<Recorder>("C", log);
    auto nav = ns::make<NavigationController>(a);
    auto d = ns::make<Delegate>();
    nav->setDelegate(d);
    auto window = t::showWindow(nav);
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    take(log);
    d->calls.clear();
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped, (std::vector<ns::Ref<ViewController>>{b, c}));
    EXPECT_EQ(take(log), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear", "B.didMoveFrom",
                              "C.didMoveFrom"}));
    EXPECT_EQ(d->calls, (Log{"willShow A", "didShow A"}));
}

TEST(ViewController, PresentAndDismissRunTheirCompletions) {
    Log log;
    auto a = ns::make<Recorder>("A", log);
    auto nav = ns::make<NavigationController>(a);
    auto window = t::showWindow(nav);
    take(log);
    auto m = ns::make<Recorder>("M", log);
    bool presented = false, dismissed = false;
    a->presentViewController(m, true, [&] { presented = true; });
    EXPECT_FALSE(presented) << "the completion waits for the next turn";
    t::settle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(log), (Log{"M.viewDidLoad", "A.willDisappear(a)", "M.willAppear(a)", "A.didDisappear(a)",
                              "M.didAppear(a)"}));
    EXPECT_EQ(m->presentingViewController(), nav);
    EXPECT_EQ(a->presentedViewController(), m);
    EXPECT_EQ(t::visibleViewController(), m);
    EXPECT_EQ(m->view()->frame(), Rect(0, 0, 320, 480));

    // A second presentation on a presenting controller is refused.
    auto other = ns::make<Recorder>("X", log);
    bool otherDone = false;
    a->presentViewController(other, false, [&] { otherDone = true; });
    t::settle();
    EXPECT_FALSE(otherDone);
    EXPECT_EQ(a->presentedViewController(), m);

    m->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    t::settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(log), (Log{"M.willDisappear(a)", "A.willAppear(a)", "M.didDisappear(a)", "A.didAppear(a)"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(t::visibleViewController(), a);
    EXPECT_TRUE(t::isVisibleOnScreen(*a->view()));
}

TEST(ViewController, DismissingFromTheBottomTakesTheWholeChain) {
    Log log;
    auto root = ns::make<Recorder>("R", log);
    auto window = t::showWindow(root);
    auto a = ns::make<Recorder>("A", log), b = ns::make<Recorder>("B", log);
    root->presentViewController(a, false);
    a->presentViewController(b, true);
    t::settle();
    EXPECT_EQ(t::visibleViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    take(log);
    int done = 0;
    root->dismissViewControllerAnimated(true, [&] { ++done; });
    t::settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(t::visibleViewController(), root);
    EXPECT_FALSE(a->presentedViewController());
    EXPECT_FALSE(b->presentingViewController());
    EXPECT_FALSE(b->view()->window());
    Log got = take(log);
    EXPECT_NE(std::find(got.begin(), got.end(), "B.didDisappear(a)"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "R.didAppear(a)"), got.end());
}

// --- tabs ---

struct TabDelegate : ns::Object, ui::TabBarControllerDelegate {
    Log calls;
    static std::string titles(const std::vector<ns::Ref<ViewController>>& vcs) {
        std::string s;
        for (auto& v : vcs) s += v->title().substr(0, 2);
        return s;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override {
        calls.push_back("didSelect " + vc.title());
    }
    void willBeginCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>& v) override {
        calls.push_back("willBegin " + titles(v));
    }
    void willEndCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>& v,
                                           bool changed) override {
        calls.push_back("willEnd " + titles(v) + (changed ? " changed" : ""));
    }
    void didEndCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>& v,
                                          bool changed) override {
        calls.push_back("didEnd " + titles(v) + (changed ? " changed" : ""));
    }
};

struct EightTabs {
    Log log;
    std::vector<ns::Ref<ViewController>> vcs;
    ns::Ref<TabBarController> tabs = ns::make<TabBarController>();
    ns::Ref<TabDelegate> delegate = ns::make<TabDelegate>();
    ns::Ref<ui::Window> window;
    EightTabs() {
        for (const char* n : {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"})
            vcs.push_back(ns::make<Recorder>(n, log));
        tabs->setViewControllers(vcs);
        tabs->setDelegate(delegate);
        window = t::showWindow(tabs);
    }
    std::vector<std::string> barTitles() const {
        std::vector<std::string> out;
        for (auto& i : tabs->tabBar()->items()) out.push_back(i->title());
        return out;
    }
};

TEST(TabBarController, EightControllersShowFourAndMore) {
    EightTabs f;
    EXPECT_EQ(f.barTitles(), (std::vector<std::string>{"One", "Two", "Three", "Four", "More"}));
    EXPECT_EQ(f.tabs->selectedIndex(), 0);

    ASSERT_TRUE(t::tapTab("More"));
    EXPECT_EQ(f.tabs->selectedIndex(), ui::NotFound);
    EXPECT_EQ(ui::NotFound, 2147483647);
    EXPECT_EQ(f.tabs->selectedViewController(), f.tabs->moreNavigationController());
    auto table = t::findView<ui::TableView>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_TRUE(t::findViewWithText("Eight"));

    // A row of the More list shows its controller inside the More navigation controller.
    ASSERT_TRUE(t::tapRow("Six"));
    EXPECT_EQ(f.tabs->selectedIndex(), 5);
    EXPECT_EQ(t::visibleViewController(), f.vcs[5]);
    EXPECT_TRUE(t::isVisibleOnScreen(*f.vcs[5]->view()));
    ASSERT_TRUE(t::back());
    EXPECT_EQ(f.tabs->selectedIndex(), ui::NotFound);

    // Choosing a controller of the More list by code goes the same way.
    f.tabs->setSelectedIndex(7);
    t::settle();
    EXPECT_EQ(t::visibleViewController(), f.vcs[7]);
    f.tabs->setSelectedIndex(1);
    t::settle();
    EXPECT_EQ(t::visibleViewController(), f.vcs[1]);
    ASSERT_FALSE(f.delegate->calls.empty());
    EXPECT_EQ(f.delegate->calls.front(), "didSelect " + f.tabs->moreNavigationController()->title());
}

TEST(TabBarController, AViewSentToTheBackStaysBehindEveryTab) {
    EightTabs f;
    auto behind = ns::make<ui::View>(f.tabs->view()->bounds());
    f.tabs->view()->addSubview(behind);
    f.tabs->view()->sendSubviewToBack(behind);
    ASSERT_TRUE(t::tapTab("Two"));
    const auto& subs = f.tabs->view()->subviews();
    auto at = [&](const ns::Ref<ui::View>& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
    EXPECT_LT(at(behind), at(f.vcs[1]->view()));
    EXPECT_LT(at(f.vcs[1]->view()), at(f.tabs->tabBar()));
}

TEST(TabBarController, CustomizingMovesADraggedItemOntoTheBar) {
    EightTabs f;
    ASSERT_TRUE(t::tapTab("More"));
    f.delegate->calls.clear();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(f.tabs->isCustomizing());
    ASSERT_TRUE(t::findViewWithText("Configure"));

    // Drags "Seven" from the sheet onto the first slot of the bar.
    auto seven = t::findViewWithText("Seven");
    auto slot = f.tabs->tabBar()->buttonForItem(f.tabs->tabBar()->items()[0].get());
    ASSERT_TRUE(seven && slot);
    auto from = seven->convertPointToView({seven->bounds().midX(), seven->bounds().midY()}, nullptr);
    auto to = slot->convertPointToView({slot->bounds().midX(), slot->bounds().midY()}, nullptr);
    t::drag(from, to);
    EXPECT_EQ(f.barTitles(), (std::vector<std::string>{"Seven", "Two", "Three", "Four", "More"}));

    ASSERT_TRUE(t::tap("Done"));
    EXPECT_FALSE(f.tabs->isCustomizing());
    EXPECT_FALSE(t::findViewWithText("Configure"));
    EXPECT_EQ(f.delegate->calls, (Log{"willBegin OnTwThFoFiSiSeEi", "willEnd SeTwThFoFiSiOnEi changed",
                                      "didEnd SeTwThFoFiSiOnEi changed"}));
    EXPECT_EQ(f.tabs->viewControllers()[0], f.vcs[6]);
    EXPECT_EQ(f.tabs->moreViewControllers()[2], f.vcs[0]);
    // "One" is now in the More list.
    EXPECT_TRUE(t::findViewWithText("One"));
    ASSERT_TRUE(t::tapTab(0));
    EXPECT_EQ(t::visibleViewController(), f.vcs[6]);
}

TEST(TabBarController, ItemsThatMayNotMoveStayPut) {
    EightTabs f;
    f.tabs->setCustomizableViewControllers({f.vcs[5], f.vcs[6]});
    ASSERT_TRUE(t::tapTab("More"));
    ASSERT_TRUE(t::tap("Edit"));
    // "One" is not customizable: "Seven" cannot take its slot.
    EXPECT_FALSE(f.tabs->moveViewControllerToBarSlot(f.vcs[6], 0));
    int offered = 0;
    for (auto& v : f.tabs->customizingView()->subviews()) offered += dynamic_cast<ui::TabBarButton*>(v.get()) != nullptr;
    EXPECT_EQ(offered, 2) << "only customizable items are offered";
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(f.delegate->calls.back(), "didEnd OnTwThFoFiSiSeEi");
}

TEST(TabBarController, ATabletHasEightSlots) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EightTabs f;
    EXPECT_EQ(f.barTitles().size(), 8u);
    EXPECT_FALSE(f.tabs->hasMoreItem());
    ASSERT_TRUE(t::tapTab("Eight"));
    EXPECT_EQ(f.tabs->selectedIndex(), 7);
}

// --- rotation and the device ---

// A root view with a bar along the top, a box pinned to the right and a filling pane.
class Pinned : public Recorder {
public:
    using Recorder::Recorder;
    ns::Ref<ui::View> bar, box, fill;
    int layouts = 0;
    void viewDidLoad() override {
        bar = ns::make<ui::View>(Rect(0, 0, 320, 44));
        bar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        box = ns::make<ui::View>(Rect(260, 50, 50, 50));
        box->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleBottomMargin);
        fill = ns::make<ui::View>(Rect(10, 110, 300, 360));
        fill->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        for (auto& v : {bar, box, fill}) view()->addSubview(v);
    }
    void viewDidLayoutSubviews() override { ++layouts; }
};

TEST(Rotation, AnAutoresizingTreeIsLaidOutAgain) {
    Log log;
    auto vc = ns::make<Pinned>("P", log);
    auto window = t::showWindow(vc);
    ASSERT_EQ(vc->view()->bounds(), Rect(0, 0, 320, 480));
    int layouts = vc->layouts;
    take(log);

    ASSERT_TRUE(t::rotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(vc->view()->bounds(), Rect(0, 0, 480, 320));
    EXPECT_EQ(vc->bar->frame(), Rect(0, 0, 480, 44));
    EXPECT_EQ(vc->box->frame(), Rect(420, 50, 50, 50));
    EXPECT_EQ(vc->fill->frame(), Rect(10, 110, 460, 200));
    EXPECT_GT(vc->layouts, layouts);
    EXPECT_EQ(take(log), (Log{"P.willRotate", "P.didRotate"}));
    EXPECT_EQ(vc->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(ui::Application::sharedApplication()->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(ui::Device::currentDevice()->orientation(), ui::DeviceOrientation::LandscapeRight);
    // On the screen, the view covers it sideways.
    EXPECT_EQ(vc->view()->convertRectToView(vc->view()->bounds(), nullptr), Rect(0, 0, 320, 480));

    EXPECT_FALSE(t::rotate(InterfaceOrientation::PortraitUpsideDown)) << "not among the supported orientations";
    ASSERT_TRUE(t::rotate(InterfaceOrientation::Portrait));
    EXPECT_EQ(vc->box->frame(), Rect(260, 50, 50, 50));
    EXPECT_EQ(vc->fill->frame(), Rect(10, 110, 300, 360));
}

TEST(Rotation, OldSystemsAskTheOldQuestion) {
    ui::Device::currentDevice()->setSystemVersion("5.1");
    Log log;
    auto vc = ns::make<Pinned>("P", log);
    vc->mask = ui::InterfaceOrientationMaskPortrait;
    auto window = t::showWindow(vc);
    EXPECT_FALSE(t::rotate(InterfaceOrientation::LandscapeRight));
    vc->mask = ui::InterfaceOrientationMaskAll;
    EXPECT_TRUE(t::rotate(InterfaceOrientation::LandscapeRight));
    // Before 7.0 the status bar takes its 20 points from the side it lies along.
    EXPECT_EQ(vc->view()->bounds(), Rect(0, 0, 480, 300));
}

TEST(Device, IdiomScreenAndSystemSetTheRootFrame) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        ui::Size screen;
        const char* version;
        Rect root;
    } cases[] = {
        {ui::UserInterfaceIdiom::Phone, {320, 480}, "7.1", Rect(0, 0, 320, 480)},
        {ui::UserInterfaceIdiom::Phone, {320, 568}, "7.0", Rect(0, 0, 320, 568)},
        {ui::UserInterfaceIdiom::Phone, {320, 480}, "6.1.3", Rect(0, 20, 320, 460)},
        {ui::UserInterfaceIdiom::Phone, {320, 568}, "6.0", Rect(0, 20, 320, 548)},
        {ui::UserInterfaceIdiom::Pad, {768, 1024}, "7.1", Rect(0, 0, 768, 1024)},
        {ui::UserInterfaceIdiom::Pad, {768, 1024}, "5.0", Rect(0, 20, 768, 1004)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto device = ui::Device::currentDevice();
        device->setUserInterfaceIdiom(c.idiom);
        device->setSystemVersion(c.version);
        ui::Screen::mainScreen()->setSize(c.screen);
        EXPECT_EQ(device->isPad(), c.idiom == ui::UserInterfaceIdiom::Pad);
        Log log;
        auto vc = ns::make<Recorder>("R", log);
        auto window = t::showWindow(vc);
        EXPECT_EQ(vc->view()->frame(), c.root);
        window->setHidden(true);
    }
}

TEST(PopoverController, ATapBesideItDismissesItWhenTheDelegateAgrees) {
    struct Delegate : ns::Object, ui::PopoverControllerDelegate {
        bool allow = false;
        int dismissed = 0;
        bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return allow; }
        void popoverControllerDidDismissPopover(ui::PopoverController&) override { ++dismissed; }
    };
    Log log;
    auto root = ns::make<Recorder>("Root", log);
    auto content = ns::make<Recorder>("Pop", log);
    content->setContentSizeForViewInPopover({300, 200});
    auto popover = ns::make<ui::PopoverController>(content);
    // Phones have no popovers.
    auto phoneWindow = t::showWindow(root);
    popover->presentPopoverFromRect(Rect(100, 100, 10, 10), root->view(), ui::PopoverArrowDirectionAny, true);
    EXPECT_FALSE(popover->isPopoverVisible());
    phoneWindow->setHidden(true);

    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto window = t::showWindow(root);
    auto d = ns::make<Delegate>();
    popover->setDelegate(d);
    take(log);
    popover->presentPopoverFromRect(Rect(100, 100, 10, 10), root->view(), ui::PopoverArrowDirectionAny, true);
    t::settle();
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(ui::PopoverController::visibleCount(), 1);
    EXPECT_EQ(ui::PopoverController::presentedCount(), 1);
    EXPECT_EQ(take(log), (Log{"Pop.viewDidLoad", "Pop.willAppear(a)", "Pop.didAppear(a)"}));
    EXPECT_EQ(popover->containerView()->frame(), Rect(10, 120, 300, 200));
    EXPECT_TRUE(t::isVisibleOnScreen(*content->view()));

    t::tapAt({600, 900});
    EXPECT_TRUE(popover->isPopoverVisible()) << "the delegate said no";
    d->allow = true;
    t::tapAt({600, 900});
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(d->dismissed, 1);
    EXPECT_EQ(ui::PopoverController::visibleCount(), 0);
    EXPECT_EQ(take(log), (Log{"Pop.willDisappear(a)", "Pop.didDisappear(a)"}));
    // Dismissed by code: no delegate call.
    popover->presentPopoverFromRect(Rect(100, 100, 10, 10), root->view(), ui::PopoverArrowDirectionAny, false);
    popover->dismissPopoverAnimated(false);
    EXPECT_EQ(d->dismissed, 1);
    EXPECT_EQ(ui::PopoverController::presentedCount(), 2);
}

TEST(TabBarController, ANavigationTabShownThroughMoreLendsItsStack) {
    Log log;
    std::vector<ns::Ref<ViewController>> vcs;
    std::vector<ns::Ref<NavigationController>> navs;
    for (const char* n : {"One", "Two", "Three", "Four", "Five", "Six"}) {
        auto root = ns::make<Recorder>(n, log);
        auto nav = ns::make<NavigationController>(root);
        nav->tabBarItem()->setTitle(n);
        navs.push_back(nav);
        vcs.push_back(nav);
    }
    auto tabs = ns::make<TabBarController>();
    tabs->setViewControllers(vcs);
    auto window = t::showWindow(tabs);
    ASSERT_TRUE(t::tapTab("More"));
    ASSERT_TRUE(t::tapRow("Six"));
    EXPECT_EQ(t::visibleViewController()->title(), "Six");
    EXPECT_EQ(tabs->selectedIndex(), 5);
    // Only one navigation bar shows: the More controller's, with a way back to the list.
    EXPECT_EQ(t::findAll<ui::NavigationBar>().size(), 1u);
    auto deeper = ns::make<Recorder>("Deeper", log);
    t::visibleViewController()->navigationController()->pushViewController(deeper, true);
    t::settle();
    EXPECT_EQ(t::visibleViewController(), deeper);
    ASSERT_TRUE(t::back());
    EXPECT_EQ(t::visibleViewController()->title(), "Six");
    ASSERT_TRUE(t::back());
    EXPECT_EQ(t::visibleViewController()->title(), "More");
    // Elsewhere and back: the tab's own stack is whole again.
    ASSERT_TRUE(t::tapTab("One"));
    EXPECT_EQ(t::visibleViewController()->title(), "One");
    ASSERT_EQ(navs[5]->viewControllers().size(), 1u);
    EXPECT_EQ(navs[5]->viewControllers()[0]->title(), "Six");
    EXPECT_EQ(navs[5]->viewControllers()[0]->navigationController(), navs[5].get());
}

} // namespace

#include "uikit/ScrollView.h"

// The back swipe from the screen's left edge, with the mouse as the finger.
TEST(NavigationController, ASwipeFromTheLeftEdgeGoesBack) {
    struct Case {
        const char* what;
        ui::Point from, to;
        bool pops;
        bool scrolls; // the screen's own scroll view took the drag
    };
    const Case cases[] = {
        {"from the edge, far", {4, 240}, {220, 245}, true, false},
        {"from the edge over the scroll view", {10, 300}, {200, 300}, true, false},
        {"from the edge, a short way", {4, 240}, {40, 240}, false, false},
        {"from the edge, downwards", {4, 200}, {14, 380}, false, true},
        {"from the middle", {120, 240}, {300, 240}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = ns::make<ViewController>();
        auto nav = ns::make<NavigationController>(a);
        auto window = t::showWindow(nav);
        ASSERT_TRUE(nav->interactivePopGestureRecognizer());
        auto b = ns::make<ViewController>();
        nav->pushViewController(b, false);
        // A scroll view over the whole screen that scrolls both ways.
        auto scroll = ns::make<ui::ScrollView>(b->view()->bounds());
        scroll->setContentSize({2000, 2000});
        scroll->setContentOffset({500, 500});
        b->view()->addSubview(scroll);
        t::settle();
        t::drag(c.from, c.to, 12);
        t::settle();
        EXPECT_EQ(nav->viewControllers().size(), c.pops ? 1u : 2u);
        EXPECT_EQ(t::visibleViewController(), c.pops ? a : b);
        bool scrolled = scroll->contentOffset().x != 500 || scroll->contentOffset().y != 500;
        EXPECT_EQ(scrolled, c.scrolls);
    }
}

TEST(NavigationController, TheBackSwipeNeedsSomethingToPopAndANewerSystem) {
    auto a = ns::make<ViewController>();
    auto nav = ns::make<NavigationController>(a);
    auto window = t::showWindow(nav);
    t::drag({4, 240}, {250, 240}, 12);
    t::settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->interactivePopGestureRecognizer()->state(), ui::GestureRecognizerState::Possible);

    ui::Device::currentDevice()->setSystemVersion("6.1");
    auto old = ns::make<NavigationController>(ns::make<ViewController>());
    auto oldWindow = t::showWindow(old);
    EXPECT_FALSE(old->interactivePopGestureRecognizer());
}

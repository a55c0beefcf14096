// Views, animations, gestures, controls, the pasteboard and the application's states.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "uikit/Application.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/Pasteboard.h"
#include "uikit/PinchGestureRecognizer.h"
#include "uikit/ScrollView.h"
#include "uikit/SwipeGestureRecognizer.h"
#include "uikit/Switch.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::Rect;
using ui::View;

// A fresh window on a fresh controller for one test. The window's initializer passes vc to
// showWindow, and members are built in the order they are declared, so vc must stay above window.
struct Screen {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(vc);
    // Returns a reference to what vc->view() hands out, so use it while the Screen is alive.
    const ns::Ref<View>& root() { return vc->view(); }
};

// The parent grows from 200 x 100 to 300 x 140, so each row shares out 100 extra points across and
// 40 down. With a flexible top margin and height the 40 is split 30 : 50, which gives 15 to the
// margin (30 + 15 = 45) and 25 to the height (50 + 25 = 75). With no flexible part the child keeps
// its frame.
TEST(View, AutoresizingSharesTheChangeAmongFlexibleParts) {
    struct Case {
        unsigned mask;
        Rect after;
    } cases[] = {
        {ui::ViewAutoresizingNone, Rect(20, 30, 100, 50)},
        {ui::ViewAutoresizingFlexibleWidth, Rect(20, 30, 200, 50)},
        {ui::ViewAutoresizingFlexibleLeftMargin, Rect(120, 30, 100, 50)},
        // Both margins share the 100 points in proportion (20 : 80).
        {ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin, Rect(40, 30, 100, 50)},
        {ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleTopMargin, Rect(20, 45, 100, 75)},
    };
    for (auto& c : cases) {
        auto parent = ns::make<View>(Rect(0, 0, 200, 100));
        auto child = ns::make<View>(Rect(20, 30, 100, 50));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The child must already be in the parent here, because it is the parent's change of size
        // that applies the mask.
        parent->setFrame(Rect(0, 0, 300, 140));
        // The mask is printed on failure to tell which row broke.
        EXPECT_EQ(child->frame(), c.after) << c.mask;
    }
}

// The point {50, 50} lies in all three views: over spans 0 to 60, a spans 10 to 110, and b, inside
// a, spans 30 to 80 in root's coordinates. Taking away the front candidate step by step shows who
// is next in line.
TEST(View, HitTestingAndCoordinates) {
    auto root = ns::make<View>(Rect(0, 0, 320, 480));
    auto a = ns::make<View>(Rect(10, 10, 100, 100));
    auto b = ns::make<View>(Rect(20, 20, 50, 50));
    auto over = ns::make<View>(Rect(0, 0, 60, 60));
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(over);
    // The sibling added last is in front, so over wins although b is nested deeper.
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), over);
    over->setHidden(true);
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), b);
    // A view that takes no touches is passed over and its superview gets the hit; b itself stays
    // visible.
    b->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({50, 50}, nullptr), a);
    // The origins add up on the way to root: 10 from a and 20 from b make 30. The way back
    // subtracts them, so 40 becomes 10.
    EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), (ui::Point{30, 30}));
    EXPECT_EQ(root->convertPointToView({40, 40}, b.get()), (ui::Point{10, 10}));
    // subviews() runs from back to front: the first entry is the rearmost view and the last is the
    // one in front.
    root->sendSubviewToBack(over);
    EXPECT_EQ(root->subviews().front(), over);
    root->bringSubviewToFront(over);
    EXPECT_EQ(root->subviews().back(), over);
    // The search starts with the receiver itself, and a view's tag is 0 until it is set, so root
    // finds itself.
    EXPECT_EQ(root->viewWithTag(0), root);
    b->setTag(7);
    // The search also goes down through the levels: b is a grandchild of root.
    EXPECT_EQ(root->viewWithTag(7), b);
}

// Probe writes down the callbacks in the order they arrive, so the comparisons below check the
// order as well as the number of calls.
TEST(View, MoveCallbacksAndLayoutOnTheNextTurn) {
    struct Probe : View {
        std::vector<std::string> calls;
        // A null superview means the view is being removed; willMoveToWindow tells leaving from
        // entering in the same way.
        void willMoveToSuperview(View* s) override { calls.push_back(s ? "willMoveTo" : "willMoveToNil"); }
        void didMoveToSuperview() override { calls.push_back("didMove"); }
        void willMoveToWindow(ui::Window* w) override { calls.push_back(w ? "willWindow" : "willNoWindow"); }
        void didMoveToWindow() override { calls.push_back("didWindow"); }
        void layoutSubviews() override { calls.push_back("layout"); }
    };
    Screen s;
    auto p = ns::make<Probe>();
    s.root()->addSubview(p);
    // The superview's will and did calls enclose the window's pair. No layout is listed yet:
    // adding the view just marks it, and the layout runs in settle().
    EXPECT_EQ(p->calls, (std::vector<std::string>{"willMoveTo", "willWindow", "didWindow", "didMove"}));
    p->calls.clear();
    t::settle();
    EXPECT_EQ(p->calls, (std::vector<std::string>{"layout"}));
    p->calls.clear();
    // Two requests before the next turn are merged into one layout, and neither of them lays out
    // inside the call.
    p->setNeedsLayout();
    p->setNeedsLayout();
    EXPECT_TRUE(p->calls.empty());
    t::settle();
    EXPECT_EQ(p->calls, (std::vector<std::string>{"layout"}));
    p->calls.clear();
    p->removeFromSuperview();
    // The did callbacks carry no argument, so they record the same words on the way out as on the
    // way in; the will entries show the direction.
    EXPECT_EQ(p->calls, (std::vector<std::string>{"willMoveToNil", "willNoWindow", "didWindow", "didMove"}));
}

// Three ways to animate are checked for the same contract: the block form, the begin and commit
// form, and a transition. The new values can be read straight away, while the completion waits for
// the next turn.
TEST(View, AnimationsEndAtOnceAndCompleteOnTheNextTurn) {
    ns::Clock::setVirtual(true);
    auto v = ns::make<View>(Rect(0, 0, 10, 10));
    bool done = false;
    View::animateWithDuration(2.0, [&] { v->setAlpha(0.5); }, [&](bool finished) { done = finished; });
    // The animation block has already run when animateWithDuration returns, so alpha reads as its
    // final value and not as something in between.
    EXPECT_EQ(v->alpha(), 0.5);
    EXPECT_FALSE(done);
    t::settle();
    EXPECT_TRUE(done) << "no time had to pass";
    // The duration asked for is still recorded, although nothing waits for it.
    EXPECT_EQ(View::lastAnimation().duration, 2.0);

    struct Listener : ns::Object {
        std::vector<std::string> calls;
    };
    auto l = ns::make<Listener>();
    // Settings and changes belong between beginAnimations and commitAnimations. The name given
    // here comes back as the id in the stop block, hence "fade finished" below.
    View::beginAnimations("fade");
    View::setAnimationDuration(0.3);
    View::setAnimationDidStopBlock([&](const std::string& id, bool finished, const ns::Value&) {
        l->calls.push_back(id + (finished ? " finished" : ""));
    });
    v->setCenter({50, 50});
    View::commitAnimations();
    EXPECT_EQ(v->center(), (ui::Point{50, 50}));
    EXPECT_TRUE(l->calls.empty());
    t::settle();
    EXPECT_EQ(l->calls, (std::vector<std::string>{"fade finished"}));

    auto from = ns::make<View>(), to = ns::make<View>();
    auto box = ns::make<View>();
    box->addSubview(from);
    bool swapped = false;
    // Only from has a superview at this point. The transition puts to into that same box and takes
    // from out before it returns; the completion block alone is late.
    View::transitionFromView(from, to, 0.5, ui::ViewAnimationOptionTransitionFlipFromLeft, [&](bool) { swapped = true; });
    EXPECT_EQ(to->superview(), box);
    EXPECT_FALSE(from->superview());
    t::settle();
    EXPECT_TRUE(swapped);
}

// Five recognizers share one view, and each gesture must add exactly its own word to seen. The
// list is cleared between gestures, so a stray word from another recognizer would fail the
// comparison.
TEST(Gestures, TapsLongPressesSwipesAndPinches) {
    ns::Clock::setVirtual(true);
    Screen s;
    auto target = ns::make<View>(Rect(20, 100, 280, 200));
    s.root()->addSubview(target);
    std::vector<std::string> seen;
    auto single = ns::make<ui::TapGestureRecognizer>(nullptr, [&](ns::Object*) { seen.push_back("tap"); });
    auto twice = ns::make<ui::TapGestureRecognizer>(nullptr, [&](ns::Object*) { seen.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // Without this link the first tap of a double tap would already count as a single one, and the
    // double tap below would record "tap" as well.
    single->requireGestureRecognizerToFail(twice);
    auto hold = ns::make<ui::LongPressGestureRecognizer>();
    // The handler reads hold's state, so the recognizer is made first and the handler added
    // afterwards; a variable declared with auto cannot be used in its own initializer. The same
    // goes for pinch.
    hold->addTarget(nullptr, [&](ns::Object*) {
        // The handler may be called for more than one state during a press. Looking for Began
        // alone makes one press leave one entry.
        if (hold->state() == ui::GestureRecognizerState::Began) seen.push_back("hold");
    });
    auto swipe = ns::make<ui::SwipeGestureRecognizer>(nullptr, [&](ns::Object*) { seen.push_back("swipe"); });
    swipe->setDirection(ui::SwipeGestureRecognizerDirectionLeft);
    auto pinch = ns::make<ui::PinchGestureRecognizer>();
    pinch->addTarget(nullptr, [&](ns::Object*) {
        // Recorded at the end of the gesture, when the scale is final. Tenths as a whole number
        // avoid comparing text made from a fraction: a scale of 2.0 becomes "pinch 20".
        if (pinch->state() == ui::GestureRecognizerState::Ended) seen.push_back("pinch " + std::to_string(int(pinch->scale() * 10)));
    });
    // The recognizers have different types, so the list names their common base type; a plain
    // braced list could not be deduced.
    for (auto g : std::initializer_list<ns::Ref<ui::GestureRecognizer>>{single, twice, hold, swipe, pinch})
        target->addGestureRecognizer(g);
    t::settle();

    ASSERT_TRUE(t::tap(target));
    EXPECT_EQ(seen, (std::vector<std::string>{"tap"})) << "the single tap waited for the double to fail";
    seen.clear();
    ASSERT_TRUE(t::tap(target, 2));
    EXPECT_EQ(seen, (std::vector<std::string>{"double"}));
    seen.clear();
    ASSERT_TRUE(t::longPress(target, 1.0));
    EXPECT_EQ(seen, (std::vector<std::string>{"hold"}));
    seen.clear();
    ASSERT_TRUE(t::swipe(target, ui::SwipeGestureRecognizerDirectionLeft));
    EXPECT_EQ(seen, (std::vector<std::string>{"swipe"}));
    seen.clear();
    // The touch is delivered and swipe() reports success, but the recognizer accepts the left
    // direction alone. The list stays empty, so it needs no clearing before the pinch.
    ASSERT_TRUE(t::swipe(target, ui::SwipeGestureRecognizerDirectionUp));
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(t::pinch(target, 2.0));
    EXPECT_EQ(seen, (std::vector<std::string>{"pinch 20"}));

    // Hidden views cannot be touched.
    target->setHidden(true);
    EXPECT_FALSE(t::tap(target));
}

// Real touches and key presses go in at the window, and the result is read back three ways: from
// the recorded events, from the controls' own state and from the text of the view tree.
TEST(Controls, ButtonsSwitchesAndFieldsThroughTouches) {
    Screen s;
    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    button->setTitle("Go");
    // The highlighted title is set to something else so that finding the button by "Go" depends on
    // its normal title.
    button->setTitle("Going", ui::ControlStateHighlighted);
    button->setFrame(Rect(10, 100, 100, 44));
    std::vector<std::string> events;
    button->addTarget(nullptr, [&](ns::Object*) { events.push_back("down"); }, ui::ControlEventTouchDown);
    button->addTarget(nullptr, [&](ns::Object*) { events.push_back("up"); }, ui::ControlEventTouchUpInside);
    // The size asked for is not kept: the tree below shows the switch as 51 x 31 at the same
    // origin.
    auto sw = ns::make<ui::Switch>(Rect(10, 160, 79, 27));
    sw->addTarget(nullptr, [&](ns::Object*) { events.push_back(sw->isOn() ? "on" : "off"); }, ui::ControlEventValueChanged);
    auto field = ns::make<ui::TextField>(Rect(10, 200, 300, 31));
    field->setPlaceholder("Name");
    for (ns::Ref<View> v : {ns::Ref<View>(button), ns::Ref<View>(sw), ns::Ref<View>(field)}) s.root()->addSubview(v);
    t::settle();

    ASSERT_TRUE(t::tap("Go"));
    ASSERT_TRUE(t::tap(sw));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "on"}));
    button->setEnabled(false);
    // The result is ignored on purpose. What counts is that the disabled button adds nothing to
    // the three events already recorded.
    t::tap("Go");
    EXPECT_EQ(events.size(), 3u);

    EXPECT_FALSE(t::type("nobody listens")) << "no field has the focus";
    // Either way of finding the field will do: by a label equal to its placeholder, or by walking
    // the views and comparing the placeholder itself.
    ASSERT_TRUE(t::findViewWithLabel("Name") || t::findViews([](View& v) {
        auto f = dynamic_cast<ui::TextField*>(&v);
        return f && f->placeholder() == "Name";
    }).size());
    // The newline acts as the return key and does not end up in the text, which stays "Ann".
    ASSERT_TRUE(t::type(field, "Ann\n"));
    EXPECT_EQ(field->text(), "Ann");
    std::string tree = t::dumpTree();
    // An entry in the tree reads kind, then origin and size in brackets, then the text in quotes,
    // then the state in square brackets. Tests search for these strings, so a change of format
    // breaks them.
    EXPECT_NE(tree.find("Button (10 100; 100 44) \"Go\" [disabled]"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Switch (10 160; 51 31) [on]"), std::string::npos) << tree;
    EXPECT_NE(tree.find("TextField (10 200; 300 31) \"Ann\""), std::string::npos) << tree;
}

// Measures the same text first with no limit on lines, then as a single line, then shrunk to the
// width.
TEST(Label, MeasuresWithTheRealFont) {
    auto label = ns::make<ui::Label>(Rect(0, 0, 100, 20));
    label->setFont(ui::Font::systemFontOfSize(17));
    label->setText("The quick brown fox jumps over the lazy dog");
    // Zero lines means no limit, so the text wraps within the 100 points and grows downwards.
    label->setNumberOfLines(0);
    ui::Size fit = label->sizeThatFits({100, 1000});
    // The same on every machine: the fonts are the installed DejaVu faces.
    EXPECT_EQ(fit, (ui::Size{96, 99})) << fit.width << " x " << fit.height;
    EXPECT_LE(fit.width, 100);
    // A check that does not hang on exact pixels: the text takes more than three lines at this
    // width.
    EXPECT_GT(fit.height, label->font()->lineHeight() * 3);
    EXPECT_EQ(fit, label->sizeThatFits({100, 1000}));
    label->setNumberOfLines(1);
    ui::Size one = label->sizeThatFits({100, 1000});
    // Both sides are rounded up, so it does not matter whether the label rounds its height to
    // whole points.
    EXPECT_EQ(std::ceil(one.height), std::ceil(label->font()->lineHeight()));
    label->sizeToFit();
    EXPECT_EQ(label->bounds().size, one);
    // Shrinking to fit draws smaller, but not below the minimum.
    label->setFrame(Rect(0, 0, 100, 20));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    // The one line is too wide for 100 points at size 17, so it must shrink, but the factor 0.5
    // stops it at 17 x 0.5 = 8.5.
    EXPECT_LT(label->actualFontSize(), 17);
    EXPECT_GE(label->actualFontSize(), 8.5);
}

// A content width of 960 in a view of 320 makes three pages. Dragging the finger 200 points to the
// left is more than half a page, so the view settles on the second page at 320. The following 20
// points are too few to leave it.
TEST(ScrollView, ADragScrollsAndPagingSnaps) {
    Screen s;
    auto scroll = ns::make<ui::ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({960, 400});
    scroll->setPagingEnabled(true);
    s.root()->addSubview(scroll);
    t::settle();
    t::drag({300, 200}, {100, 200});
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{320, 0}));
    t::drag({100, 200}, {80, 200});
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{320, 0})) << "a short drag snaps back";
}

TEST(ScrollView, AQuickFlickTurnsThePageItsWay) {
    Screen s;
    auto scroll = ns::make<ui::ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({960, 400});
    scroll->setPagingEnabled(true);
    s.root()->addSubview(scroll);
    scroll->setContentOffset({320, 0});
    t::settle();
    // Short but quick: the speed, not the distance, turns the page.
    struct Case {
        // Pages count from 0 and are turned into offsets by multiplying with the page width: page
        // 2 is at 640.
        ui::Float startPage, fromX, toX, endPage;
    } cases[] = {
        {1, 250, 150, 2}, // finger left: forward
        {1, 150, 250, 0}, // finger right: back
        {2, 250, 150, 2}, // forward on the last page stays
        {0, 150, 250, 0}, // back on the first page stays
    };
    for (const auto& c : cases) {
        // Start and end page are packed into one number to name the row on failure: from page 1 to
        // page 2 gives 12, from page 1 to page 0 gives 10.
        SCOPED_TRACE(c.startPage * 10 + c.endPage);
        // Sets the start anew for each row, so that a row does not depend on where the one before
        // it ended.
        scroll->setContentOffset({c.startPage * 320, 0});
        t::drag({c.fromX, 200}, {c.toX, 200}, 1); // under a third of a page
        EXPECT_EQ(scroll->contentOffset(), (ui::Point{c.endPage * 320, 0}));
    }
}

TEST(Pasteboard, StringsAndChangeCounts) {
    auto pb = ui::Pasteboard::generalPasteboard();
    // The general pasteboard is shared, so its count may have any value here. The test compares
    // with this one and asks for an increase, not for a certain step.
    long before = pb->changeCount();
    pb->setString("hello");
    EXPECT_EQ(pb->string(), "hello");
    EXPECT_GT(pb->changeCount(), before);
    pb->setURL("http://example.com/a");
    EXPECT_EQ(pb->URL(), "http://example.com/a");
    pb->clear();
    EXPECT_FALSE(pb->string());
    // With false the lookup does not create anything, so an unknown name gives null. The next
    // call, with true, makes the pasteboard.
    EXPECT_EQ(ui::Pasteboard::pasteboardWithName("other", false), nullptr);
    auto named = ui::Pasteboard::pasteboardWithName("other", true);
    ASSERT_TRUE(named);
    named->setString("x");
    // The general pasteboard was cleared above, so any string in it now would have leaked over
    // from the named one.
    EXPECT_FALSE(pb->string()) << "named pasteboards are separate";
}

// Keeps a log of the life cycle calls in the order they come, for comparison with one expected
// sequence at the end.
struct AppDelegate : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    bool didFinishLaunchingWithOptions(ui::Application&, const ns::Value&) override {
        calls.push_back("launched");
        return true;
    }
    void applicationDidBecomeActive(ui::Application&) override { calls.push_back("active"); }
    void applicationWillResignActive(ui::Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(ui::Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(ui::Application&) override { calls.push_back("foreground"); }
};

// Takes the application through launch, background and foreground, and then checks the nested
// ignoring of touches, opening URLs and the badge.
TEST(Application, StatesBackgroundTasksAndSwitches) {
    ns::Clock::setVirtual(true);
    auto app = ui::Application::sharedApplication();
    auto d = std::make_shared<AppDelegate>();
    app->setDelegate(d);
    std::vector<std::string> posted;
    // The block refers to the local list posted, so the observer has to be removed before this
    // function ends.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidEnterBackgroundNotification, nullptr,
        [&](const ns::Notification&) { posted.push_back("bg"); });
    EXPECT_TRUE(app->launch());
    app->enterBackground();
    EXPECT_EQ(app->applicationState(), ui::ApplicationState::Background);
    int expired = 0;
    auto task = app->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    EXPECT_NE(task, ui::BackgroundTaskInvalid);
    // The clock is virtual, so the 100 seconds pass at once. With 500 left, the time allowed in
    // the background comes to 600 seconds.
    ns::Clock::advance(100);
    EXPECT_NEAR(app->backgroundTimeRemaining(), 500, 1e-6);
    // Expiring calls the handler but is not the end of the task from the caller's side: the test
    // still ends it by its identifier before it expects an empty list.
    app->expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    app->endBackgroundTask(task);
    EXPECT_TRUE(app->backgroundTasks().empty());
    app->enterForeground();
    // Each move makes two calls. Going to the background first resigns the active state, and
    // coming back enters the foreground before it becomes active again.
    EXPECT_EQ(d->calls, (std::vector<std::string>{"launched", "active", "resign", "background", "foreground", "active"}));
    EXPECT_EQ(posted, (std::vector<std::string>{"bg"}));
    EXPECT_EQ(app->backgroundTimeRemaining(), ui::BackgroundTimeRemainingUnlimited);
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    // The calls nest: after two begins, one end still leaves touches ignored, and the second end
    // lets them through. Every begin needs its end.
    app->beginIgnoringInteractionEvents();
    app->beginIgnoringInteractionEvents();
    app->endIgnoringInteractionEvents();
    EXPECT_TRUE(app->isIgnoringInteractionEvents());
    app->endIgnoringInteractionEvents();
    EXPECT_FALSE(app->isIgnoringInteractionEvents());
    EXPECT_TRUE(app->openURL("http://example.com"));
    // A scheme that nothing handles is refused and leaves no trace in openedURLs().
    EXPECT_FALSE(app->openURL("nosuchscheme://x"));
    EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"http://example.com"}));
    app->setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app->applicationIconBadgeNumber(), 3);
}

// The ignoring is kept in the shared application, not in the window, so it has to be ended here or
// it would carry over to whatever runs next. The final count of 1 shows that the blocked tap was
// dropped and not delivered late.
TEST(Application, IgnoredInteractionBlocksTaps) {
    Screen s;
    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    button->setTitle("Tap");
    button->setFrame(Rect(10, 100, 100, 44));
    int taps = 0;
    button->addTarget(nullptr, [&](ns::Object*) { ++taps; }, ui::ControlEventTouchUpInside);
    s.root()->addSubview(button);
    t::settle();
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    EXPECT_FALSE(t::tap("Tap"));
    ui::Application::sharedApplication()->endIgnoringInteractionEvents();
    EXPECT_TRUE(t::tap("Tap"));
    EXPECT_EQ(taps, 1);
}

} // namespace

#include "uikit/ActivityIndicatorView.h"
#include "uikit/DatePicker.h"
#include "uikit/ImageView.h"
#include "uikit/NavigationBar.h"
#include "uikit/PageControl.h"
#include "uikit/PickerView.h"
#include "uikit/ProgressView.h"
#include "uikit/SearchBar.h"
#include "uikit/SegmentedControl.h"
#include "uikit/Slider.h"
#include "uikit/TabBar.h"
#include "uikit/TextView.h"
#include "uikit/Toolbar.h"

namespace {

// A smoke test: each kind is shown, touched, dumped and drawn with hardly any setup, which covers
// views that have no contents, items or delegate.
TEST(View, EveryKindCanBeMadeShownTouchedAndDumped) {
    Screen s;
    // The name serves twice, as the label on a failure and as the text to look for in the tree.
    // The makers are functions so that each view is built inside the loop, under its own label.
    std::vector<std::pair<const char*, std::function<ns::Ref<View>()>>> makers = {
        {"SearchBar", [] { return ns::make<ui::SearchBar>(); }},
        {"PickerView", [] { return ns::make<ui::PickerView>(); }},
        {"DatePicker", [] { return ns::make<ui::DatePicker>(); }},
        {"Slider", [] { return ns::make<ui::Slider>(Rect(0, 0, 200, 30)); }},
        {"TextView", [] { return ns::make<ui::TextView>(Rect(0, 0, 200, 100)); }},
        {"ProgressView", [] { return ns::make<ui::ProgressView>(); }},
        {"ActivityIndicatorView", [] {
             auto a = ns::make<ui::ActivityIndicatorView>();
             // Started so that there is something to show, since the loop expects every view to be
             // visible.
             a->startAnimating();
             return a;
         }},
        {"PageControl", [] { return ns::make<ui::PageControl>(Rect(0, 0, 100, 20)); }},
        {"ImageView", [] { return ns::make<ui::ImageView>(Rect(0, 0, 20, 20)); }},
        {"SegmentedControl", [] { return ns::make<ui::SegmentedControl>(std::vector<std::string>{"A", "B"}); }},
        {"Toolbar", [] { return ns::make<ui::Toolbar>(Rect(0, 0, 320, 44)); }},
        {"NavigationBar", [] { return ns::make<ui::NavigationBar>(Rect(0, 0, 320, 44)); }},
        {"TabBar", [] { return ns::make<ui::TabBar>(Rect(0, 0, 320, 49)); }},
    };
    for (auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        auto v = make();
        // Several of the views are made without a frame. Centring them puts them all in the middle
        // of the 320 x 480 screen.
        v->setCenter({160, 240});
        s.root()->addSubview(v);
        t::settle();
        EXPECT_TRUE(t::isVisibleOnScreen(*v));
        // The results of the tap and the swipe are ignored, as not every kind answers to them; it
        // is enough that they do no harm.
        t::tap(v);
        t::swipe(v, ui::SwipeGestureRecognizerDirectionLeft);
        EXPECT_NE(t::dumpTree().find(name), std::string::npos);
        EXPECT_TRUE(v->snapshot());
        // Taken out again so that the next search of the tree cannot find a name left by an
        // earlier view.
        v->removeFromSuperview();
    }
}

// A segment can be tapped by its title alone, although it is part of a larger control. One tap
// gives one change, and the tree marks the chosen segment with a star.
TEST(Controls, SegmentsAndSearchBarsAnswerToTheirTitles) {
    Screen s;
    auto seg = ns::make<ui::SegmentedControl>(std::vector<std::string>{"Songs", "Videos"});
    seg->setFrame(Rect(10, 100, 200, 29));
    int changes = 0;
    seg->addTarget(nullptr, [&](ns::Object*) { ++changes; }, ui::ControlEventValueChanged);
    auto search = ns::make<ui::SearchBar>(Rect(0, 200, 320, 44));
    search->setPlaceholder("Find");
    s.root()->addSubview(seg);
    s.root()->addSubview(search);
    t::settle();
    ASSERT_TRUE(t::tap("Videos"));
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(t::type(search, "abba"));
    EXPECT_EQ(search->text(), "abba");
    EXPECT_NE(t::dumpTree().find("segments=Songs|*Videos"), std::string::npos) << t::dumpTree();
}

} // namespace

#include "uikit/Keyboard.h"

namespace {

// Follows typed text from the key press through the delegate to the field, and the keyboard from
// showing to hiding. The steps build on each other: the field keeps the focus from the first
// type() until the newline.
TEST(TextField, TypingGoesThroughTheDelegateAndTheKeyboardComesAndGoes) {
    struct Delegate : ns::Object, ui::TextFieldDelegate {
        std::vector<std::string> changes;
        int returns = 0;
        bool shouldChangeCharactersInRange(ui::TextField&, ns::Range r, const std::string& s) override {
            // Written as location+length:text, so "1+0:é" is an insertion at 1 that replaces
            // nothing.
            changes.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
            // Refusing a change leaves the text as it was, while the attempt is still in the log.
            return s != "!";
        }
        bool textFieldShouldReturn(ui::TextField& f) override {
            ++returns;
            // Giving up the focus here is what makes the keyboard go away, which the last
            // notification below depends on.
            f.resignFirstResponder();
            return false;
        }
    };
    Screen s;
    auto field = ns::make<ui::TextField>(Rect(10, 100, 300, 31));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    auto d = ns::make<Delegate>();
    field->setDelegate(d);
    s.root()->addSubview(field);
    std::vector<std::string> keyboard;
    auto& nc = ns::NotificationCenter::defaultCenter();
    // Observers are added before the field gets the focus, or the first notification would be
    // missed.
    auto shown = nc.addObserver(ui::KeyboardDidShowNotification, ns::Value(), [&](const ns::Notification& n) {
        keyboard.push_back("shown " + ui::Keyboard::rectFromString(n.userInfo[ui::KeyboardFrameEndUserInfoKey].asString()).description());
    });
    auto hidden = nc.addObserver(ui::KeyboardDidHideNotification, ns::Value(), [&](const ns::Notification&) {
        keyboard.push_back("hidden");
    });
    t::settle();
    ASSERT_TRUE(t::type(field, "hé!"));
    EXPECT_EQ(field->text(), "hé") << "the delegate refused the '!'";
    // Characters arrive one at a time and locations count characters, not bytes: é takes two bytes
    // in UTF-8, yet the "!" after it is offered at 2.
    EXPECT_EQ(d->changes, (std::vector<std::string>{"0+0:h", "1+0:é", "2+0:!"}));
    ASSERT_TRUE(t::deleteBackward());
    EXPECT_EQ(field->text(), "h");
    // The button is asked for while the field is being edited and still holds "h", as its mode is
    // WhileEditing.
    ASSERT_TRUE(field->clearButton());
    ASSERT_TRUE(t::tap(field->clearButton()));
    EXPECT_EQ(field->text(), "");
    // No field is named, so the text goes to the one with the focus; tapping the clear button has
    // not taken that away.
    ASSERT_TRUE(t::type("x\n"));
    EXPECT_EQ(d->returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    // Lets the hiding finish, so that its notification has arrived before the list is checked.
    t::settle();
    ASSERT_EQ(keyboard.size(), 2u);
    // The keyboard sits at the bottom of the screen: 264 + 216 = 480.
    EXPECT_EQ(keyboard[0], "shown {{0, 264}, {320, 216}}");
    EXPECT_EQ(keyboard[1], "hidden");
    nc.removeObserver(shown);
    nc.removeObserver(hidden);
}

} // namespace

#include "uikit/Image.h"

namespace {

// The caret shows at the insertion point while editing, follows it, and goes when hidden or done.
TEST(TextField, DrawsTheCaretAtTheInsertionPointWhileEditing) {
    Screen s;
    auto field = ns::make<ui::TextField>(Rect(10, 100, 200, 31));
    // White behind black text leaves the caret as the one blue thing in the picture.
    field->setBackgroundColor(ui::Color::whiteColor());
    field->setText("abc");
    s.root()->addSubview(field);
    t::settle();
    // The darkest-blue column of the field's picture: where a caret in the tint is drawn.
    auto caretColumn = [&]() -> int {
        // Pending changes to text, selection or focus are carried out first, so the picture shows
        // the present state.
        t::settle();
        // At scale 1 a pixel is a point, so a column found here can be compared directly with the
        // view's coordinates.
        auto image = field->snapshot(1);
        for (int x = 0; x < 200; ++x) {
            auto p = image->pixelAt(x, 15);
            // Strong blue with little red rules out both the white background, which has full red,
            // and the black letters, which have no blue. Scanning from the left returns the
            // caret's left edge.
            if (p.b > 180 && p.r < 100) return x;
        }
        return -1;
    };
    EXPECT_EQ(caretColumn(), -1) << "no caret before editing";
    ASSERT_TRUE(field->becomeFirstResponder());
    Rect text = field->editingRectForBounds(field->bounds());
    int atEnd = caretColumn();
    EXPECT_EQ(atEnd, int(field->caretRect(text).minX()));
    EXPECT_GT(atEnd, int(text.minX()) + 10) << "after the three letters";
    field->setSelectedLocation(0);
    EXPECT_EQ(caretColumn(), int(text.minX()));
    field->setCaretHidden(true);
    EXPECT_EQ(caretColumn(), -1);
    field->setCaretHidden(false);
    field->setTextAlignment(ui::TextAlignment::Right);
    field->setSelectedLocation(3);
    // At the right edge the caret starts two points inside the text area, not on its end.
    EXPECT_EQ(caretColumn(), int(text.maxX()) - 2);
    field->resignFirstResponder();
    EXPECT_EQ(caretColumn(), -1);
}

// Checks the caret's rectangle by calculation for several texts, then checks in a picture that it
// is really drawn there.
TEST(TextView, PutsTheCaretOnTheLineThatHoldsTheInsertionPoint) {
    Screen s;
    auto tv = ns::make<ui::TextView>(Rect(0, 100, 200, 120));
    tv->setFont(ui::Font::systemFontOfSize(14));
    s.root()->addSubview(tv);
    t::settle();
    ASSERT_TRUE(tv->becomeFirstResponder());
    ui::Float lineH = std::ceil(ui::Font::systemFontOfSize(14)->lineHeight());
    ui::Float cd = ui::sizeWithFont("cd", ui::Font::systemFontOfSize(14)).width;
    struct Case {
        const char* what;
        std::string text;
        // Counted over the whole text with the newline included: in "ab\ncd" the c is at 3 and the
        // end is at 5.
        std::size_t at;
        // Lines count from 0. A row of -1 means that the exact place is not checked, just that the
        // caret is below the first line.
        int row;
        ui::Float x; // from the text's left edge
    };
    const Case cases[] = {
        {"empty", "", 0, 0, 0},
        {"end of the second line", "ab\ncd", 5, 1, cd},
        {"start of the second line", "ab\ncd", 3, 1, 0},
        {"after a final newline", "ab\n", 3, 1, 0},
        {"a long line wraps", std::string(60, 'w'), 60, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tv->setText(c.text);
        // A range of length 0 is an insertion point and not a selection.
        tv->setSelectedRange(ns::Range(c.at, 0));
        Rect caret = tv->caretRect();
        if (c.row >= 0) {
            // The text starts 8 points in from the top and from the left, so a caret on row 1 is
            // at 8 plus one line height.
            EXPECT_FLOAT_EQ(caret.minY(), 8 + c.row * lineH);
            EXPECT_NEAR(caret.minX(), 8 + c.x, 1);
        } else {
            EXPECT_GT(caret.minY(), 8) << "on a wrapped line below the first";
        }
    }
    tv->setText("abc");
    t::settle();
    auto image = tv->snapshot(1);
    Rect caret = tv->caretRect();
    auto p = image->pixelAt(int(caret.minX()), int(caret.midY()));
    EXPECT_GT(p.b, 180);
    EXPECT_LT(p.r, 100);
}

} // namespace

#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"

namespace {

// The card covers x 10 to 50 and y 10 to 40. Its shadow is moved down by 6 and not blurred, so it
// sticks out from 40 to 46 with a hard edge, and y 44 lies within that strip. With a corner radius
// of 8 the pixel at {10, 10} is outside the curve.
TEST(View, RendersBackgroundCornersBorderAndShadow) {
    auto canvas = ns::make<View>(Rect(0, 0, 60, 60));
    canvas->setBackgroundColor(ui::Color::whiteColor());
    auto card = ns::make<View>(Rect(10, 10, 40, 30));
    card->setBackgroundColor(ui::Color::redColor());
    card->layer()->setCornerRadius(8);
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(ui::Color::blueColor());
    card->layer()->setShadowOpacity(1);
    card->layer()->setShadowRadius(0);
    card->layer()->setShadowOffset({0, 6});
    canvas->addSubview(card);
    auto image = canvas->snapshot(1);
    ASSERT_TRUE(image);
    // Captures image by reference, so it reads whichever picture image holds at the time of the
    // call.
    auto px = [&](int x, int y) { return image->pixelAt(x, y); };
    EXPECT_GT(px(30, 25).r, 200);   // the red middle
    EXPECT_LT(px(30, 25).g, 50);
    EXPECT_GT(px(30, 10).b, 150);   // the blue border along the top
    EXPECT_GT(px(10, 10).g, 200);   // the rounded corner leaves the white behind
    EXPECT_LT(px(30, 44).r, 60);    // the black shadow below the card

    // A masking card clips its content to its rounded corners.
    auto inner = ns::make<View>(Rect(0, 0, 40, 30));
    // As large as the card itself, so without clipping its square corner would cover {10, 10}.
    inner->setBackgroundColor(ui::Color::greenColor());
    // Border and shadow are switched off so that they cannot colour the pixels that are checked
    // for clipping.
    card->layer()->setBorderWidth(0);
    card->layer()->setShadowOpacity(0);
    card->setClipsToBounds(true);
    card->addSubview(inner);
    image = canvas->snapshot(1);
    EXPECT_GT(image->pixelAt(30, 25).g, 100);
    EXPECT_GT(image->pixelAt(10, 10).r, 200) << "white, not green, in the clipped corner";
}

// A view under opaque siblings paints only where they leave it visible; where they
// are translucent, rounded or hidden it shows through as before.
class CountingView : public View {
public:
    using View::View;
    // Counts how often the view is painted. The override draws nothing itself, and yet the red
    // background appears in the pictures, so the background does not depend on drawRect.
    int draws = 0;
    void drawRect(const Rect&) override { ++draws; }
};

TEST(View, PaintsNothingThatOpaqueSiblingsCover) {
    auto canvas = ns::make<View>(Rect(0, 0, 60, 60));
    auto under = ns::make<CountingView>(Rect(0, 0, 60, 60));
    under->setBackgroundColor(ui::Color::redColor());
    canvas->addSubview(under);
    // Two opaque views cover it between them; the top one through its subview.
    auto top = ns::make<View>(Rect(0, 0, 60, 30));
    top->setBackgroundColor(ui::Color::greenColor());
    auto bottom = ns::make<View>(Rect(0, 30, 60, 30));
    auto fill = ns::make<View>(Rect(0, 0, 60, 30));
    fill->setBackgroundColor(ui::Color::blueColor());
    // bottom has no background of its own, so it covers its half through fill alone. That is why
    // changing either of the two can uncover the view below.
    bottom->addSubview(fill);
    canvas->addSubview(top);
    canvas->addSubview(bottom);
    auto image = canvas->snapshot(1);
    EXPECT_EQ(under->draws, 0);
    EXPECT_GT(image->pixelAt(30, 10).g, 100);
    EXPECT_GT(image->pixelAt(30, 50).b, 200);

    struct Case {
        const char* what;
        // Applied after the reset in the loop, so that each row differs from the covered state in
        // one respect.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a translucent sibling", [&] { fill->setBackgroundColor(ui::Color::blueColor()->colorWithAlphaComponent(0.5)); }},
        {"a rounded sibling", [&] { fill->layer()->setCornerRadius(10); }},
        {"a hidden sibling", [&] { bottom->setHidden(true); }},
        {"a faded sibling", [&] { bottom->setAlpha(0.5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes whatever the row before changed: colour, corners, hiding and alpha.
        fill->setBackgroundColor(ui::Color::blueColor());
        fill->layer()->setCornerRadius(0);
        bottom->setHidden(false);
        bottom->setAlpha(1);
        c.change();
        // The count is cleared right before the snapshot, so 1 means painted once in this picture.
        under->draws = 0;
        image = canvas->snapshot(1);
        EXPECT_EQ(under->draws, 1);
        EXPECT_GT(image->pixelAt(30, 10).g, 100) << "still covered where the top one is";
        // The bottom left corner is chosen because all four changes uncover it: a corner radius of
        // 10 leaves it free, and half transparent blue over red still keeps about 127 of the red.
        EXPECT_GT(image->pixelAt(1, 59).r, 100) << "red shows through below";
    }
}

TEST(Drawing, AScrolledViewsContentIsDrawnWhereItShows) {
    // Two 100-point pages side by side, scrolled to the second; the scroll view
    // lies 20 points in, so the second page shows from x 20 to 120.
    auto canvas = ns::make<View>(Rect(0, 0, 200, 50));
    canvas->setBackgroundColor(ui::Color::whiteColor());
    auto scroll = ns::make<ui::ScrollView>(Rect(20, 0, 100, 50));
    // Clipping is off so that the first page can be seen beside the scroll view.
    scroll->setClipsToBounds(false);
    scroll->setContentSize({200, 50});
    auto first = ns::make<View>(Rect(0, 0, 100, 50));
    first->setBackgroundColor(ui::Color::redColor());
    auto second = ns::make<View>(Rect(100, 0, 100, 50));
    second->setBackgroundColor(ui::Color::blueColor());
    scroll->addSubview(first);
    scroll->addSubview(second);
    canvas->addSubview(scroll);
    // Content is drawn at its own x plus 20 for the scroll view's place minus 100 for the offset.
    // The first page therefore runs from -80 to 20, which covers the pixel at 10, and the one at
    // 150 is past the end of the second page.
    scroll->setContentOffset({100, 0});
    auto image = canvas->snapshot(1);
    ASSERT_TRUE(image);
    EXPECT_GT(image->pixelAt(70, 25).b, 200) << "the second page in the scroll view's place";
    EXPECT_GT(image->pixelAt(10, 25).r, 200) << "the first page to its left (not clipped)";
    EXPECT_LT(image->pixelAt(10, 25).b, 60);
    EXPECT_GT(image->pixelAt(150, 25).g, 200) << "white after the content";
}

} // namespace

// The progress display: its bar, layout, Cancel button, the global display,
// its modes, timing, task form, orientation and both drawing styles.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/Assert.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {
// Members initialise in declaration order, so vc has to stay above window, whose initialiser shows
// it.
struct Screen {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(vc);
};
// Counts the calls, so a test can hand one recorder to several displays and read a running total.
struct HiddenRecorder : ZeltoMediaHudDelegate {
    int hidden = 0;
    void zeltoMediaHudWasHidden(ZeltoMediaHud&) override { ++hidden; }
};
} // namespace

// The bar is made 256 wide and keeps that width until a layout pass; the pass brings it to 240,
// which is the view's 320 less 80.
TEST(ZeltoMediaHud, BarIsNarrowedToTheMarginsAndShowsWholePercents) {
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, false);
    // indicator() is typed as a general view, so the cast is what proves that mode 0 gives a bar.
    // The ASSERT stops the test before a null bar is used.
    auto bar = std::dynamic_pointer_cast<ZeltoMediaHudProgressBar>(hud->indicator());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame().size.width, 256);
    EXPECT_EQ(bar->frame().size.height, 4); // the flat style's indeterminate bar
    hud->layoutIfNeeded();
    EXPECT_EQ(bar->frame().size.width, 240);

    // Mode 1 keeps the mode-0 bar, which now shows its percentage.
    hud->setMode(ZeltoMediaHud::Determinate);
    EXPECT_EQ(hud->indicator(), bar);
    EXPECT_FALSE(bar->percentageLabel()->isHidden());
    // No progress has been set yet and the label already reads 100 %, so a fresh bar must not be
    // taken to start at zero.
    EXPECT_EQ(bar->percentageLabel()->text(), "100 %");
    // The percentage is cut, not rounded: 0.456 gives 45 and 0.999 gives 99, so 100 appears only
    // when the work is complete. The last step also goes down from 1.0, which the label has to
    // follow.
    for (auto [p, text] : std::vector<std::pair<float, std::string>>{{0.456f, "45 %"}, {1.0f, "100 %"}, {0.999f, "99 %"}}) {
        hud->setProgress(p);
        EXPECT_EQ(bar->percentageLabel()->text(), text);
    }
    hud->setMode(ZeltoMediaHud::Text);
    EXPECT_FALSE(hud->indicator());
    hud->setMode(42); // unknown: nothing changes
    EXPECT_FALSE(hud->indicator());
}

TEST(ZeltoMediaHud, CancelPostsOnceAndHidingTakesItAway) {
    Screen s;
    auto hud = ZeltoMediaHud::showHUDAddedTo(s.vc->view(), false);
    hud->setShowCancel(true);
    ASSERT_TRUE(hud->cancelButton());
    int posts = 0;
    // The display is passed as the object, which ties the count to this display's notification.
    ns::NotificationCenter::defaultCenter().addObserver(ZeltoMediaHudDidClickedCancelNotification, ns::Value(hud),
                                                        [&](const ns::Notification&) { ++posts; });
    // The first tap must find the button, hence the ASSERT. The result of the second is ignored,
    // because only the number of posts matters there.
    ASSERT_TRUE(t::tap("Cancel"));
    t::tap("Cancel"); // disabled after the first tap: no second post
    // Pending work runs before the count is read, so a late second post would still be caught.
    t::settle();
    EXPECT_EQ(posts, 1);
    // A tap only disables the button. It stays on the display until a hide removes it.
    EXPECT_FALSE(hud->cancelButton()->isEnabled());

    auto recorder = std::make_shared<HiddenRecorder>();
    hud->setDelegate(recorder);
    // The hide is not animated, so the button, the delegate call and the removal can all be
    // checked with no wait in between.
    EXPECT_TRUE(ZeltoMediaHud::hideHUDForView(s.vc->view(), false));
    EXPECT_FALSE(hud->cancelButton()); // every hide drops the button
    EXPECT_EQ(recorder->hidden, 1);
    // The test never asked for removal on hide; the class-level show and hide pair takes the
    // display off the view by itself. Displays hidden through hide() below set that option first.
    EXPECT_FALSE(hud->superview());
    // With the display gone there is nothing left to find on the view, and the call reports that
    // with false.
    EXPECT_FALSE(ZeltoMediaHud::hideHUDForView(s.vc->view(), false));
}

TEST(ZeltoMediaHud, GlobalDisplayFollowsTheKeyWindow) {
    // Set before the display exists, so that the wait below moves a virtual clock and takes no
    // real time.
    ns::Clock::setVirtual(true);
    Screen first;
    auto hud = ZeltoMediaHud::globalHUD();
    ASSERT_TRUE(hud);
    // While a global display lives, each call hands back the same object.
    EXPECT_EQ(ZeltoMediaHud::globalHUD(), hud);
    EXPECT_EQ(hud->superview(), first.window);
    EXPECT_TRUE(hud->dimBackground());
    // Showing a second window makes it the key window. The display is given 0.25 s to move over.
    Screen second;
    t::wait(0.25);
    EXPECT_EQ(hud->superview(), second.window);
    // The last subview is drawn on top, so the display covers whatever else the new window holds.
    EXPECT_EQ(second.window->subviews().back(), hud);
    // The window owns its subviews. Without removal on hide it would keep the display alive after
    // the reset below, and the check for no existing display would fail.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(false);
    hud.reset();
    // existingGlobalHUD() only looks, while globalHUD() makes a display when there is none. The
    // null result also shows that no owning reference is kept behind the scenes.
    EXPECT_FALSE(ZeltoMediaHud::existingGlobalHUD());
    EXPECT_NE(ZeltoMediaHud::globalHUD(), nullptr); // a new one
}

// --- display modes, timing, tasks, orientation and the two drawing styles ---

TEST(ZeltoMediaHud, EachModeChoosesItsIndicator) {
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, false);
    auto custom = ns::make<ui::View>(ui::Rect(0, 0, 37, 37));
    hud->setCustomView(custom);
    // The indicator text is a key that picks the branch in the loop below, and it also opens the
    // failure message.
    struct Case {
        int mode;
        const char* indicator; // "bar", "determinate bar", "custom", "none", "unchanged"
    };
    // The order of the rows matters, since each starts from the indicator the row before left.
    // Determinate first meets the mode 0 bar and keeps it. The last row follows Text, where there
    // is no indicator, so it has to make a new bar, 9 high.
    const Case cases[] = {
        {ZeltoMediaHud::Determinate, "determinate bar"}, {ZeltoMediaHud::CustomView, "custom"},
        {ZeltoMediaHud::Indeterminate, "bar"},           {ZeltoMediaHud::DeterminateHorizontalBar, "determinate bar"},
        {ZeltoMediaHud::Text, "none"},                   {-1, "unchanged"},
        {ZeltoMediaHud::DeterminateHorizontalBar, "determinate bar"},
    };
    for (const auto& c : cases) {
        // This reference keeps a replaced indicator alive, so the end of the loop can still ask
        // whether it left its superview.
        auto before = hud->indicator();
        hud->setMode(c.mode);
        // Null both for the custom view and for no indicator, so the bar branches have to assert
        // it first.
        auto bar = ns::cast<ZeltoMediaHudProgressBar>(hud->indicator());
        std::string what = std::string(c.indicator) + " for mode " + std::to_string(c.mode);
        std::string kind = c.indicator;
        if (kind == "bar") {
            ASSERT_TRUE(bar) << what;
            EXPECT_TRUE(bar->isIndeterminate()) << what;
            EXPECT_TRUE(bar->percentageLabel()->isHidden()) << what;
        } else if (kind == "determinate bar") {
            ASSERT_TRUE(bar) << what;
            EXPECT_FALSE(bar->isIndeterminate()) << what;
            // A kept bar retains the size it was made with, so the height is checked only for a
            // newly made one.
            if (ns::cast<ZeltoMediaHudProgressBar>(before)) {
                EXPECT_EQ(hud->indicator(), before) << "a bar made for mode 0 is kept: " << what;
            } else {
                EXPECT_EQ(bar->frame().size.height, 9) << "a new determinate bar is 9 high: " << what;
            }
        } else if (kind == "custom") {
            EXPECT_EQ(hud->indicator(), custom) << what;
            EXPECT_EQ(custom->superview(), hud) << what;
        } else if (kind == "none") {
            EXPECT_FALSE(hud->indicator()) << what;
        } else {
            EXPECT_EQ(hud->indicator(), before) << what;
        }
        // If the indicator is the same object, or there was none, nothing had to leave.
        if (before && before != hud->indicator()) {
            EXPECT_FALSE(before->superview()) << "the old indicator left: " << what;
        }
    }
}

TEST(ZeltoMediaHud, GraceAndMinimumShowTimesOnTheClock) {
    ns::Clock::setVirtual(true);
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));

    // Grace time with a task running: the display comes after the grace time.
    auto hud = ZeltoMediaHud::initWithView(view);
    // initWithView only builds the display. Unlike showHUDAddedTo, it leaves adding it to the view
    // and showing it to the caller.
    view->addSubview(hud);
    hud->setGraceTime(0.5);
    // Without this flag the display would stay away even after the grace time, as the idle one
    // below does.
    hud->setTaskInProgress(true);
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 0);
    // The two waits stand on either side of the 0.5 s limit: 0.4 s is too early, 0.6 s is past it.
    t::wait(0.4);
    EXPECT_EQ(hud->alpha(), 0) << "still within the grace time";
    t::wait(0.2);
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_TRUE(hud->isShowing());

    // Grace time with no task: it never appears.
    auto idle = ZeltoMediaHud::initWithView(view);
    view->addSubview(idle);
    idle->setGraceTime(0.5);
    idle->show(false);
    // Four times the grace time, so that a display which is merely late would be noticed.
    t::wait(2);
    EXPECT_EQ(idle->alpha(), 0);
    EXPECT_FALSE(idle->isShowing());

    // Minimum show time: a hide 0.2 s after the show waits for the remaining 0.8 s.
    auto brief = ZeltoMediaHud::initWithView(view);
    view->addSubview(brief);
    brief->setMinShowTime(1);
    brief->setRemoveFromSuperViewOnHide(true);
    auto recorder = std::make_shared<HiddenRecorder>();
    brief->setDelegate(recorder);
    brief->show(false);
    t::wait(0.2);
    brief->hide(false);
    EXPECT_EQ(brief->alpha(), 1);
    // The hide was asked for at 0.2 s and falls due at 1.0 s. This wait ends at 0.9 s, with the
    // display still up, and the next one at 1.05 s, when it has gone.
    t::wait(0.7);
    EXPECT_EQ(recorder->hidden, 0);
    EXPECT_EQ(brief->superview(), view);
    t::wait(0.15);
    EXPECT_EQ(recorder->hidden, 1);
    EXPECT_EQ(brief->alpha(), 0);
    EXPECT_FALSE(brief->superview());

    // Shown longer than the minimum: the hide is immediate.
    auto shown = ZeltoMediaHud::initWithView(view);
    view->addSubview(shown);
    shown->setMinShowTime(1);
    shown->show(false);
    // At 1.5 s the one-second minimum has passed, so alpha is checked straight after the hide with
    // no further wait.
    t::wait(1.5);
    shown->hide(false);
    EXPECT_EQ(shown->alpha(), 0);
}

TEST(ZeltoMediaHud, AnimatedHideAndHideAfterADelay) {
    ns::Clock::setVirtual(true);
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    // One recorder serves all three displays, so the expected counts run 1, 2, 3.
    auto recorder = std::make_shared<HiddenRecorder>();

    // Animated, zooming: the display shrinks and fades; it finishes when the animation ends.
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, true);
    hud->setAnimationType(ZeltoMediaHud::Zoom);
    hud->setDelegate(recorder);
    hud->setRemoveFromSuperViewOnHide(true);
    t::settle();
    EXPECT_EQ(hud->alpha(), 1);
    hud->hide(true);
    // The view's own values jump to the end of the animation at once, 0.02 and half size. Only
    // when the animation has finished does alpha become 0 and the delegate hear of it.
    EXPECT_FLOAT_EQ(hud->alpha(), 0.02f);
    EXPECT_FLOAT_EQ(hud->transform().a, 0.5f);
    // isShowing() turns false when the hide begins, not when the fade is over.
    EXPECT_FALSE(hud->isShowing());
    t::settle();
    EXPECT_EQ(recorder->hidden, 1);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_FALSE(hud->superview());

    // A display that never appeared hides without animation, at once.
    auto never = ZeltoMediaHud::initWithView(view);
    view->addSubview(never);
    never->setDelegate(recorder);
    // Animation is asked for, yet the delegate has been called by the next line without any
    // settling. It is told even though the display was never seen.
    never->hide(true);
    EXPECT_EQ(recorder->hidden, 2);

    // hide after a delay.
    auto later = ZeltoMediaHud::showHUDAddedTo(view, false);
    later->setDelegate(recorder);
    later->hideAfterDelay(false, 2);
    // 1.9 s is just short of the two-second delay, and the next wait ends at 2.1 s.
    t::wait(1.9);
    EXPECT_EQ(later->alpha(), 1);
    t::wait(0.2);
    EXPECT_EQ(later->alpha(), 0);
    EXPECT_EQ(recorder->hidden, 3);
}

TEST(ZeltoMediaHud, ATaskRunsOnItsOwnThreadAndItsEndHidesTheDisplay) {
    ns::Clock::setVirtual(true);
    Screen s;
    auto hud = ZeltoMediaHud::initWithView(s.vc->view());
    s.vc->view()->addSubview(hud);
    auto recorder = std::make_shared<HiddenRecorder>();
    hud->setDelegate(recorder);
    hud->setMode(ZeltoMediaHud::Determinate);
    // The promise holds the task open until the test lets it go. The shared future can be copied
    // along with the lambda, whereas a plain future would make the lambda move-only.
    std::promise<void> release;
    auto released = release.get_future().share();
    // Starts as true, so that a task which never ran fails the thread check instead of passing it.
    std::atomic<bool> onMain{true};
    auto holder = std::make_shared<int>(7); // what the task holds lives until it ends
    std::weak_ptr<int> held = holder;
    // The task holds the display weakly, so a running task does not keep it alive. The holder is
    // captured by value and so belongs to the task as well.
    hud->showWhileExecuting(
        [released, &onMain, holder, hud = ns::Weak<ZeltoMediaHud>(hud)] {
            onMain = ns::isMainThread();
            if (auto h = hud.lock()) {
                h->setProgress(0.5f);       // properties may be set from the task's thread
                h->setLabelText("Working"); // the label follows on the main thread
            }
            released.wait();
        },
        false);
    // From here the task owns the integer alone, and held expires only when the task itself is
    // destroyed.
    holder.reset();
    EXPECT_TRUE(hud->taskInProgress());
    EXPECT_EQ(hud->alpha(), 1);
    // The label changes on the main thread, so the run loop has to turn for it. Once the text is
    // there, the task has also passed the lines that wrote onMain and the progress, which makes
    // the next two checks sound.
    ASSERT_TRUE(t::runUntil([&] { return hud->label()->text() == "Working"; }));
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(ns::cast<ZeltoMediaHudProgressBar>(hud->indicator())->progress(), 0.5f);
    t::wait(1);
    EXPECT_EQ(recorder->hidden, 0) << "the display stays while the task runs";
    release.set_value();
    ASSERT_TRUE(t::runUntil([&] { return recorder->hidden == 1; }));
    EXPECT_FALSE(hud->taskInProgress());
    EXPECT_EQ(hud->alpha(), 0);
    // Polled, because the task may be destroyed slightly later than the display is hidden.
    ASSERT_TRUE(t::runUntil([&] { return held.expired(); }));
}

TEST(ZeltoMediaHud, FollowsDeviceOrientationChanges) {
    auto device = ui::Device::currentDevice();
    // A precondition: a display left alive by other code would already have turned the
    // notifications on and spoil the last check.
    EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications());
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, false);
    EXPECT_TRUE(device->isGeneratingDeviceOrientationNotifications());
    // The view is resized by hand and the notification posted by hand. On that notification the
    // display takes over its superview's new bounds.
    view->setBounds(ui::Rect(0, 0, 480, 320));
    device->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    ns::NotificationCenter::defaultCenter().post(ui::DeviceOrientationDidChangeNotification);
    EXPECT_EQ(hud->bounds().size.width, 480);
    EXPECT_EQ(hud->bounds().size.height, 320);

    // On a window the display turns with the status bar.
    Screen s;
    auto onWindow = ZeltoMediaHud::showHUDAddedTo(s.window, false);
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    ns::NotificationCenter::defaultCenter().post(ui::DeviceOrientationDidChangeNotification);
    // In the transform, b is the sine of the angle, so 1 means a quarter turn. The tolerance
    // allows for rounding in the sine.
    EXPECT_NEAR(onWindow->transform().b, 1, 1e-9) << "a quarter turn to the right";
    // Bounds are in the display's own turned coordinates, so its width has to match the window's
    // height.
    EXPECT_EQ(onWindow->bounds().size.width, s.window->bounds().size.height);
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    ns::NotificationCenter::defaultCenter().post(ui::DeviceOrientationDidChangeNotification);
    EXPECT_TRUE(onWindow->transform().isIdentity());

    // The superviews own the displays too, so both must be removed as well as reset before they
    // are destroyed.
    hud->removeFromSuperview();
    onWindow->removeFromSuperview();
    hud.reset();
    onWindow.reset();
    EXPECT_FALSE(device->isGeneratingDeviceOrientationNotifications()) << "a destroyed display stops them";
}

namespace {

// A dimmed display with a half-full bar over a view of 200 by 200, drawn on a system of version.
ns::Ref<ui::Image> drawnDisplay(const std::string& version) {
    // The order counts: first the reset, then the version, and only then the display, so that it
    // is built under the wanted version.
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setSystemVersion(version);
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 200, 200));
    view->setBackgroundColor(ui::Color::whiteColor());
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, false);
    hud->setMode(ZeltoMediaHud::Determinate);
    hud->setProgress(0.5f);
    hud->setDimBackground(true);
    // No run loop turns before the snapshot, so the layout has to be forced here.
    hud->layoutIfNeeded();
    // A scale of 1 gives one pixel for each point, so pixel positions equal view coordinates.
    return view->snapshot(1);
}

// The mean of the three channels in whole numbers; 25, 29, 33 gives 29. Alpha is left out.
int brightness(const ui::Bitmap::RGBA& p) { return (p.r + p.g + p.b) / 3; }

} // namespace

TEST(ZeltoMediaHud, TheOldStyleDrawsGradientsWhereTheFlatStyleDoesNot) {
    auto flat = drawnDisplay("7.1");
    auto old = drawnDisplay("6.1");
    ASSERT_TRUE(flat && old);
    // Flat: a light box on an even half-dark veil. Old: a dark box, a veil
    // that darkens towards the corners.
    EXPECT_GT(brightness(flat->pixelAt(100, 100)), 150);
    EXPECT_LT(brightness(old->pixelAt(100, 80)), 100);
    EXPECT_NEAR(brightness(flat->pixelAt(2, 2)), brightness(flat->pixelAt(100, 2)), 3) << "an even veil";
    // The margin of 20 levels keeps rounding in the gradient from passing as a darker corner.
    EXPECT_LT(brightness(old->pixelAt(2, 2)) + 20, brightness(old->pixelAt(100, 2))) << "darker in the corners";
    int differing = 0;
    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 200; x += 4)
            if (!(flat->pixelAt(x, y) == old->pixelAt(x, y))) ++differing;
    // Every fourth pixel both ways gives 50 by 50, or 2500 samples, so more than 1000 means the
    // styles differ over much of the picture and not just at the bar.
    EXPECT_GT(differing, 1000);
}

TEST(ZeltoMediaHudProgressBar, OldStyleTrackHasItsOutlineTopLineAndGloss) {
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setSystemVersion("6.1");
    // Draws a bar directly into an image with no window involved. Animation is off so that the
    // full progress is drawn at once, and the image is taken before the context is ended.
    auto drawBar = [](bool newStyle, float progress) {
        auto bar = ZeltoMediaHudProgressBar::barWithFrame(ui::Rect(0, 0, 100, 20));
        bar->setIsNewStyle(newStyle);
        bar->setAnimated(false);
        bar->setProgress(progress);
        ui::beginImageContext({100, 20}, false, 1);
        bar->drawRect(bar->bounds());
        auto image = ui::imageFromCurrentImageContext();
        ui::endImageContext();
        return image;
    };
    // Both bars are drawn under system version 6.1, so only the style flag can account for a
    // difference.
    auto old = drawBar(false, 0.5f);
    auto flat = drawBar(true, 0.5f);
    // The old track's top line is darker than its fill below it.
    EXPECT_LT(brightness(old->pixelAt(50, 0)) , 40);
    // At half progress x = 75 lies in the unfilled part, so this reads the bare track.
    EXPECT_EQ(brightness(old->pixelAt(75, 10)), brightness(ui::Bitmap::RGBA{25, 29, 33, 255}));
    // The filled part is white in the old style and blue in the flat one.
    auto oldFill = old->pixelAt(25, 4), flatFill = flat->pixelAt(25, 4);
    EXPECT_GT(oldFill.r, 100);
    EXPECT_LT(flatFill.r, 60);
    EXPECT_GT(flatFill.b, 200);
    // The gloss changes the lower half of the old fill, not its upper half's colour.
    EXPECT_FALSE(old->pixelAt(3, 15) == drawBar(false, 0.5f)->pixelAt(3, 4));
    // No progress: no fill.
    auto empty = drawBar(false, 0);
    // The two points lie at the same height, one on each side of the middle, so without a fill
    // they show the same track colour.
    EXPECT_EQ(empty->pixelAt(25, 10), empty->pixelAt(75, 10));
}

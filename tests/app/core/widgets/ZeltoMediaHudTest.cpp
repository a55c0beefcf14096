// The progress display: its bar, layout, Cancel button and the global display.
#include <gtest/gtest.h>

#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {
struct Screen {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(vc);
};
struct HiddenRecorder : ZeltoMediaHudDelegate {
    int hidden = 0;
    void zeltoMediaHudWasHidden(ZeltoMediaHud&) override { ++hidden; }
};
} // namespace

TEST(ZeltoMediaHud, BarIsNarrowedToTheMarginsAndShowsWholePercents) {
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto hud = ZeltoMediaHud::showHUDAddedTo(view, false);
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
    EXPECT_EQ(bar->percentageLabel()->text(), "100 %");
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
    ns::NotificationCenter::defaultCenter().addObserver(ZeltoMediaHudDidClickedCancelNotification, ns::Value(hud),
                                                        [&](const ns::Notification&) { ++posts; });
    ASSERT_TRUE(t::tap("Cancel"));
    t::tap("Cancel"); // disabled after the first tap: no second post
    t::settle();
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(hud->cancelButton()->isEnabled());

    auto recorder = std::make_shared<HiddenRecorder>();
    hud->setDelegate(recorder);
    EXPECT_TRUE(ZeltoMediaHud::hideHUDForView(s.vc->view(), false));
    EXPECT_FALSE(hud->cancelButton()); // every hide drops the button
    EXPECT_EQ(recorder->hidden, 1);
    EXPECT_FALSE(hud->superview());
    EXPECT_FALSE(ZeltoMediaHud::hideHUDForView(s.vc->view(), false));
}

TEST(ZeltoMediaHud, GlobalDisplayFollowsTheKeyWindow) {
    ns::Clock::setVirtual(true);
    Screen first;
    auto hud = ZeltoMediaHud::globalHUD();
    ASSERT_TRUE(hud);
    EXPECT_EQ(ZeltoMediaHud::globalHUD(), hud);
    EXPECT_EQ(hud->superview(), first.window);
    EXPECT_TRUE(hud->dimBackground());
    Screen second;
    t::wait(0.25);
    EXPECT_EQ(hud->superview(), second.window);
    EXPECT_EQ(second.window->subviews().back(), hud);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(false);
    hud.reset();
    EXPECT_FALSE(ZeltoMediaHud::existingGlobalHUD());
    EXPECT_NE(ZeltoMediaHud::globalHUD(), nullptr); // a new one
}

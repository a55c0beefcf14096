// The second screen in a second window under a virtual X server: it comes with
// the screen, shows what is put on it, goes with it, and closing it takes the
// screen away.
#include <gtest/gtest.h>

#include "support/VirtualDisplay.h"
#include "system/ExternalScreen.h"
#include "system/ExternalScreenWindow.h"
#include "uikit/Color.h"
#include "uikit/View.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

class ExternalScreenWindowTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs after it.
    void SetUp() override {
        if (support::VirtualDisplay::shared().name().empty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        sys::ExternalScreenWindow::follow(support::VirtualDisplay::shared().name().c_str());
    }
    // Runs after a failed ASSERT too, so no screen or window is carried into the next test. The
    // screen goes first, while its window is still being followed.
    void TearDown() override {
        sys::ExternalScreen::disconnect();
        sys::ExternalScreenWindow::stop();
    }
};

TEST_F(ExternalScreenWindowTest, ASecondScreenOpensAWindowOfItsSizeShowingItsContents) {
    EXPECT_EQ(sys::ExternalScreenWindow::windowId(), 0u);
    auto screen = sys::ExternalScreen::connect(ui::Size{640, 480});
    // The view has no size of its own, so the red pixel awaited in the middle shows that the
    // screen stretched it to fill.
    auto view = ns::make<ui::View>(ui::Rect());
    view->setBackgroundColor(ui::Color::colorWithRed(1, 0, 0));
    auto inner = ns::make<ui::View>(ui::Rect(0, 0, 100, 100));
    inner->setBackgroundColor(ui::Color::colorWithRed(0, 0, 1));
    view->addSubview(inner);
    screen->setContentView(view);
    ASSERT_NE(sys::ExternalScreenWindow::windowId(), 0u);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    // Polls because drawing lags behind the call. Pixels lie row by row: column 320 of row 240 is
    // 640 * 240 + 320 = 153920, outside the blue square. The mask drops the top byte, and the
    // empty check guards the index.
    ASSERT_TRUE(t::runUntil([&] {
        pixels = support::VirtualDisplay::shared().grab(sys::ExternalScreenWindow::windowId(), w, h);
        return !pixels.empty() && (pixels[std::size_t(w) * 240 + 320] & 0xffffff) == 0xff0000;
    }, 10));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(pixels[std::size_t(w) * 50 + 50] & 0xffffff, 0x0000ffu);

    sys::ExternalScreen::disconnect();
    EXPECT_EQ(sys::ExternalScreenWindow::windowId(), 0u);
}

TEST_F(ExternalScreenWindowTest, NothingShownIsBlack) {
    sys::ExternalScreen::connect(ui::Size{320, 200});
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(t::runUntil([&] {
        pixels = support::VirtualDisplay::shared().grab(sys::ExternalScreenWindow::windowId(), w, h);
        // An undrawn window could be black as well, so a drawn frame is required before the pixel
        // counts.
        return sys::ExternalScreenWindow::framesDrawn() > 0 && !pixels.empty();
    }, 10));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(pixels[std::size_t(w) * 100 + 160] & 0xffffff, 0u);
}

} // namespace

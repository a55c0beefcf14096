// The PIN screen as it is drawn: the newer look's white round keys and small
// markers on the dark ground, the older look's key grid, compared with their
// references in the gallery.
#include <gtest/gtest.h>

#include "core/lock/BPPassLockFactory.h"
#include "core/lock/BPPinCodeViewController.h"
#include "foundation/Clock.h"
#include "support/ScreenGallery.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Label.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

struct Look {
    const char* file;
    const char* system;
    ui::Float scale;
    int mode; // 0 login, 2 set new (with its bar and Cancel)
};

class PinGallery : public ::testing::TestWithParam<Look> {};

TEST_P(PinGallery, MatchesItsReference) {
    const Look& look = GetParam();
    ui::Device::currentDevice()->setSystemVersion(look.system);
    ui::Screen::mainScreen()->setScale(look.scale);
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    ns::Clock::setVirtual(true);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto lock = std::dynamic_pointer_cast<BPPinCodeViewController>(BPPassLockFactory::createPassLockViewController(0));
    ASSERT_TRUE(lock);
    lock->setType(look.mode);
    lock->presentWithAnimation(false);
    t::settle();
    // One digit in: its marker filled, the others empty.
    ASSERT_TRUE(t::tap("1"));
    t::settle();
    EXPECT_TRUE(lock->isMarkerShown(0));
    // The digits stand out from the ground whatever the look.
    auto digit = lock->digitButton(5);
    ASSERT_TRUE(digit);
    if (std::string(look.system) >= "7") {
        EXPECT_TRUE(digit->titleColorForState(ui::ControlStateNormal)->isEqual(ui::Color::whiteColor()));
    }
    EXPECT_TRUE(lock->titleLabel()->textColor()->isEqual(ui::Color::whiteColor()));
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(), look.file));
    lock->dismissWithAnimation(false);
    t::settle();
    ui::Screen::mainScreen()->setScale(1);
}

INSTANTIATE_TEST_SUITE_P(Looks, PinGallery,
                         ::testing::Values(Look{"keypad-login-flat@1x.png", "7.1", 1, 0},
                                           Look{"keypad-login-flat@2x.png", "7.1", 2, 0},
                                           Look{"keypad-set-flat@1x.png", "7.1", 1, 2},
                                           Look{"keypad-login-older@1x.png", "6.1", 1, 0}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.find('.'));
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

} // namespace

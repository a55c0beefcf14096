#include "downloads/ui/MediaPlayerJumpingIcon.h"

#include <cfloat>
#include <map>

#include "core/BPUtils.h"
#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "uikit/Application.h"
#include "uikit/Layer.h"
#include "uikit/Window.h"

namespace {

MediaPlayerJumpingIcon::Creator& creator() {
    static MediaPlayerJumpingIcon::Creator c;
    return c;
}

// The running timer and orientation observer of each bobbing button.
struct Jumping {
    ns::Ref<ns::Timer> timer;
    ns::NotificationCenter::Token observer = 0;
};
std::map<const ui::Button*, Jumping>& jumping() {
    static std::map<const ui::Button*, Jumping> m;
    return m;
}


} // namespace

void MediaPlayerJumpingIcon::setSaveButtonCreator(Creator c) { creator() = std::move(c); }

void MediaPlayerJumpingIcon::buttonFound(const ns::Ref<ui::View>& container) {
    if (!container || container->viewWithTag(kButtonTag) || !creator()) return;
    auto button = creator()(container);
    if (!button) return;
    button->setTag(kButtonTag);
    button->removeFromSuperview();
    button->layer()->removeAllAnimations();
    container->addSubview(button);
    UIButtonJumpingIcon::updateJumpIconPosition(*button);
    UIButtonJumpingIcon::startJumpingIcon(button);
}

namespace UIButtonJumpingIcon {

void updateJumpIconPosition(ui::Button& button) {
    ui::Float x = 36;
    if (BPUtils::isIOS7AndLater()) {
        auto window = button.window();
        ui::Rect bounds = window ? window->bounds() : ui::Rect();
        auto o = ui::Application::sharedApplication()->statusBarOrientation();
        bool landscape = o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight;
        ui::Float w4 = 4 * button.bounds().width();
        if (BPUtils::isIPad()) x = (landscape ? bounds.height() : bounds.width()) - w4;
        else if (landscape) x = bounds.height() - w4;
    }
    button.setCenter(ui::Point{x, 22});
}

void validateAnimationsOfJumpingIcon(ui::Button& button) {
    if (button.layer()->animationForKey(kAnimationKey)) return;
    auto holder = button.superview();
    if (BPUtils::isIOS8AndLater() && holder && holder->superview()) holder = holder->superview();
    auto animation = ns::make<JumpingIconAnimation>();
    animation->translationY = -0.05f * (holder ? holder->bounds().height() : 0);
    animation->repeatCount = FLT_MAX;
    button.layer()->addAnimation(animation, kAnimationKey);
}

void startJumpingIcon(const ns::Ref<ui::Button>& button) {
    if (!button || jumping().count(button.get())) return;
    ns::Weak<ui::Button> weak = button;
    const ui::Button* key = button.get();
    Jumping j;
    j.timer = ns::Timer::scheduledTimer(0.1, true, [weak, key](ns::Timer& t) {
        auto b = weak.lock();
        if (!b) {
            // The button went away: its timer and observation end with it.
            t.invalidate();
            auto it = jumping().find(key);
            if (it != jumping().end()) {
                ns::NotificationCenter::defaultCenter().removeObserver(it->second.observer);
                jumping().erase(it);
            }
            return;
        }
        validateAnimationsOfJumpingIcon(*b);
    });
    j.observer = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto b = weak.lock()) updateJumpIconPosition(*b);
        });
    jumping()[button.get()] = j;
    validateAnimationsOfJumpingIcon(*button);
}

bool isJumping(const ui::Button& button) { return jumping().count(&button) != 0; }

void stopJumpingIcon(const ui::Button& button) {
    auto it = jumping().find(&button);
    if (it == jumping().end()) return;
    it->second.timer->invalidate();
    ns::NotificationCenter::defaultCenter().removeObserver(it->second.observer);
    jumping().erase(it);
}

} // namespace UIButtonJumpingIcon

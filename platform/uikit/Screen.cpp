#include "uikit/Screen.h"

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Image.h"

namespace ui {

Screen::Screen() = default;

ns::Ref<Screen> Screen::mainScreen() { return ns::Singleton<Screen>::get(); }

Rect Screen::applicationFrame() const {
    Rect b = bounds();
    auto app = ns::Singleton<Application>::peek();
    if (!app || app->isStatusBarHidden()) return b;
    Rect s = app->statusBarFrame();
    if (s.size.width >= b.size.width) { // along the top or the bottom
        if (s.origin.y <= 0) return Rect(0, s.size.height, b.size.width, b.size.height - s.size.height);
        return Rect(0, 0, b.size.width, b.size.height - s.size.height);
    }
    if (s.origin.x <= 0) return Rect(s.size.width, 0, b.size.width - s.size.width, b.size.height);
    return Rect(0, 0, b.size.width - s.size.width, b.size.height);
}

void Screen::setBrightness(Float b) {
    if (b < 0) b = 0;
    if (b > 1) b = 1;
    if (b == brightness_) return;
    brightness_ = b;
    ns::NotificationCenter::defaultCenter().post(ScreenBrightnessDidChangeNotification, ns::Value(mainScreen()));
}

void Screen::setScale(Float scale) {
    scale_ = scale;
    Image::setAssetEnvironment(scale_, Device::currentDevice()->systemVersionNumber());
}

} // namespace ui

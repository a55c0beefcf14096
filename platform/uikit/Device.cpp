#include "uikit/Device.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

namespace ui {

namespace {
std::string makeIdentifier() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    std::uniform_int_distribution<unsigned> d(0, 15);
    const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
        s += hex[d(gen)];
    }
    s[14] = '4';
    return s;
}
} // namespace

Device::Device() : identifier_(makeIdentifier()) {}

ns::Ref<Device> Device::currentDevice() { return ns::Singleton<Device>::get(); }

double Device::systemVersionNumber() const { return std::strtod(systemVersion_.c_str(), nullptr); }

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    idiom_ = idiom;
    if (idiom == UserInterfaceIdiom::Pad) {
        model_ = name_ = "iPad";
        Screen::mainScreen()->setSize({768, 1024});
    } else {
        model_ = name_ = "iPhone";
        if (Screen::mainScreen()->bounds().size.width != 320) Screen::mainScreen()->setSize({320, 480});
    }
}

void Device::setSystemVersion(std::string v) {
    systemVersion_ = std::move(v);
    Image::setAssetEnvironment(Screen::mainScreen()->scale(), systemVersionNumber());
}

void Device::setOrientation(DeviceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    ns::NotificationCenter::defaultCenter().post(DeviceOrientationDidChangeNotification, ns::Value(currentDevice()));
}

void Device::setBattery(float level, DeviceBatteryState state) {
    bool levelChanged = level != batteryLevel_, stateChanged = state != batteryState_;
    batteryLevel_ = level;
    batteryState_ = state;
    if (!batteryMonitoring_) return;
    if (levelChanged)
        ns::NotificationCenter::defaultCenter().post(DeviceBatteryLevelDidChangeNotification, ns::Value(currentDevice()));
    if (stateChanged)
        ns::NotificationCenter::defaultCenter().post(DeviceBatteryStateDidChangeNotification, ns::Value(currentDevice()));
}

} // namespace ui

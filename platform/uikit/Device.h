#pragma once
// The device: idiom (phone or tablet), system name and version, model and name,
// and its physical orientation. All of it is settable so that tablet and older
// system paths can be tested.
#include <string>

#include "foundation/Object.h"
#include "uikit/Orientation.h"

namespace ui {

inline constexpr const char* DeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* DeviceBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";
inline constexpr const char* DeviceBatteryStateDidChangeNotification = "UIDeviceBatteryStateDidChangeNotification";

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };
enum class DeviceBatteryState { Unknown, Unplugged, Charging, Full };

class Device : public ns::Object {
public:
    Device();

    static ns::Ref<Device> currentDevice();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    bool isPad() const { return idiom_ == UserInterfaceIdiom::Pad; }
    const std::string& systemName() const { return systemName_; }
    const std::string& systemVersion() const { return systemVersion_; }
    // The version as a number ("6.1.3" -> 6.1), for the numeric comparisons callers make.
    double systemVersionNumber() const;
    const std::string& model() const { return model_; }
    const std::string& localizedModel() const { return model_; }
    const std::string& name() const { return name_; }
    // A per-install identifier, stable for the life of the object.
    const std::string& identifierForVendor() const { return identifier_; }
    bool isMultitaskingSupported() const { return true; }

    DeviceOrientation orientation() const { return orientation_; }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() {
        if (generating_ > 0) --generating_;
    }
    bool isBatteryMonitoringEnabled() const { return batteryMonitoring_; }
    void setBatteryMonitoringEnabled(bool on) { batteryMonitoring_ = on; }
    float batteryLevel() const { return batteryMonitoring_ ? batteryLevel_ : -1.0f; }
    DeviceBatteryState batteryState() const {
        return batteryMonitoring_ ? batteryState_ : DeviceBatteryState::Unknown;
    }
    bool isProximityMonitoringEnabled() const { return proximity_; }
    void setProximityMonitoringEnabled(bool on) { proximity_ = on; }

    // --- settable for tests; a new idiom also sets the model and a matching screen size ---
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    void setSystemVersion(std::string v);
    void setModel(std::string m) { model_ = std::move(m); }
    void setName(std::string n) { name_ = std::move(n); }
    // The device turned: posts the orientation notification when the value changes.
    // (Rotating the interface as well is ui::testing::rotate's job.)
    void setOrientation(DeviceOrientation o);
    void setBattery(float level, DeviceBatteryState state);

private:
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string systemName_ = "iPhone OS";
    std::string systemVersion_ = "7.1";
    std::string model_ = "iPhone";
    std::string name_ = "iPhone";
    std::string identifier_;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    int generating_ = 0;
    bool batteryMonitoring_ = false;
    bool proximity_ = false;
    float batteryLevel_ = 1.0f;
    DeviceBatteryState batteryState_ = DeviceBatteryState::Full;
};

} // namespace ui

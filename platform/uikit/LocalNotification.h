#pragma once
// A local notification as the application schedules or presents it; the
// application keeps the ones it was given (nothing is shown on Linux).
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ui {

class LocalNotification : public ns::Object {
public:
    LocalNotification() = default;

    const ns::Date& fireDate() const { return fireDate_; }
    void setFireDate(ns::Date d) { fireDate_ = d; }
    const std::string& alertBody() const { return alertBody_; }
    void setAlertBody(std::string s) { alertBody_ = std::move(s); }
    const std::string& alertAction() const { return alertAction_; }
    void setAlertAction(std::string s) { alertAction_ = std::move(s); }
    bool hasAction() const { return hasAction_; }
    void setHasAction(bool on) { hasAction_ = on; }
    const std::string& soundName() const { return soundName_; }
    void setSoundName(std::string s) { soundName_ = std::move(s); }
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    const ns::Value& userInfo() const { return userInfo_; }
    void setUserInfo(ns::Value v) { userInfo_ = std::move(v); }

    static constexpr const char* DefaultSoundName = "UILocalNotificationDefaultSoundName";

private:
    ns::Date fireDate_;
    std::string alertBody_, alertAction_, soundName_;
    bool hasAction_ = true;
    int badge_ = 0;
    ns::Value userInfo_;
};

} // namespace ui

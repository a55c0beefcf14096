#pragma once
// Telephony: the call centre whose handler hears every call event, and the SIM
// carrier. There are no calls on this machine: tests (or the console) make call
// events with simulateCallEvent and set the carrier.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace sys {

inline constexpr const char* CallStateDialing = "CTCallStateDialing";
inline constexpr const char* CallStateIncoming = "CTCallStateIncoming";
inline constexpr const char* CallStateConnected = "CTCallStateConnected";
inline constexpr const char* CallStateDisconnected = "CTCallStateDisconnected";

class Call : public ns::Object {
public:
    Call(std::string callID, std::string state) : callID_(std::move(callID)), callState_(std::move(state)) {}
    const std::string& callID() const { return callID_; }
    const std::string& callState() const { return callState_; }

private:
    std::string callID_, callState_;
};

class CallCenter : public ns::Object {
public:
    using Handler = std::function<void(const ns::Ref<Call>& call)>;

    CallCenter();
    ~CallCenter() override;

    // The platform calls it on a thread of its own, so it must only do thread-safe
    // work; here it runs on the thread that made the event.
    void setCallEventHandler(Handler handler);
    const Handler& callEventHandler() const { return handler_; }
    // Calls not yet disconnected.
    std::vector<ns::Ref<Call>> currentCalls() const;

    // A call changes state: every living call centre's handler hears it. A
    // disconnected call leaves the current calls.
    static void simulateCallEvent(const std::string& callID, const std::string& state);

private:
    Handler handler_;
};

class Carrier : public ns::Object {
public:
    Carrier(std::string name, std::string mcc, std::string mnc, std::string iso)
        : carrierName_(std::move(name)), mobileCountryCode_(std::move(mcc)), mobileNetworkCode_(std::move(mnc)),
          isoCountryCode_(std::move(iso)) {}
    const std::string& carrierName() const { return carrierName_; }
    const std::string& mobileCountryCode() const { return mobileCountryCode_; }
    const std::string& mobileNetworkCode() const { return mobileNetworkCode_; }
    // Lower case, as the platform gives it ("us").
    const std::string& isoCountryCode() const { return isoCountryCode_; }
    bool allowsVOIP() const { return true; }

private:
    std::string carrierName_, mobileCountryCode_, mobileNetworkCode_, isoCountryCode_;
};

class TelephonyNetworkInfo : public ns::Object {
public:
    // Null without a SIM (the default).
    ns::Ref<Carrier> subscriberCellularProvider() const;
    // For tests: the SIM in the device (null takes it out).
    static void setCarrier(const ns::Ref<Carrier>& carrier);
};

} // namespace sys

#include "shell/CallDelegate.h"

#include <mutex>

#include "core/settings/MDSettings.h"
#include "system/Telephony.h"
#include "shell/ZQAppEngine.h"

namespace {
// The call-event handler runs on a thread of its own: the flag is atomic.
std::atomic<bool> gAfterCall{false};
} // namespace

void CallDelegate::load() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Lives for the process, as the class-wide call centre does.
        static ns::Ref<sys::CallCenter> center = ns::make<sys::CallCenter>();
        center->setCallEventHandler([](const ns::Ref<sys::Call>&) { setAfterCall(true); });
    });
}

void CallDelegate::applicationDidBecomeActive() {
    if (isAfterCall() && MDSettings::instance()->passwordLock()) ZQAppEngine::instance()->login();
    setAfterCall(false);
}

bool CallDelegate::isAfterCall(bool value, bool needReplace) {
    if (needReplace) {
        gAfterCall = value;
        return value;
    }
    return gAfterCall;
}

bool CallDelegate::isAfterCall() { return gAfterCall; }

void CallDelegate::setAfterCall(bool value) { gAfterCall = value; }

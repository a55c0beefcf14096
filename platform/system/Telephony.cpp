#include "system/Telephony.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/Singletons.h"

namespace sys {

namespace {

struct State {
    std::mutex mutex;
    std::map<std::string, std::string> calls; // id -> state, while not disconnected
    ns::Ref<Carrier> carrier;
};

ns::Ref<State> state() { return ns::Singleton<State>::get([] { return ns::make<State>(); }); }

// Centres outlive test resets; they find the current state each time.
std::mutex& centersMutex() {
    static std::mutex m;
    return m;
}
std::vector<CallCenter*>& centers() {
    static std::vector<CallCenter*> c;
    return c;
}

} // namespace

CallCenter::CallCenter() {
    std::lock_guard l(centersMutex());
    centers().push_back(this);
}

CallCenter::~CallCenter() {
    std::lock_guard l(centersMutex());
    std::erase(centers(), this);
}

void CallCenter::setCallEventHandler(Handler handler) {
    std::lock_guard l(centersMutex());
    handler_ = std::move(handler);
}

std::vector<ns::Ref<Call>> CallCenter::currentCalls() const {
    auto s = state();
    std::lock_guard l(s->mutex);
    std::vector<ns::Ref<Call>> out;
    for (const auto& [id, st] : s->calls) out.push_back(ns::make<Call>(id, st));
    return out;
}

void CallCenter::simulateCallEvent(const std::string& callID, const std::string& callState) {
    {
        auto s = state();
        std::lock_guard l(s->mutex);
        if (callState == CallStateDisconnected) s->calls.erase(callID);
        else s->calls[callID] = callState;
    }
    std::vector<Handler> handlers;
    {
        std::lock_guard l(centersMutex());
        for (auto* c : centers())
            if (c->handler_) handlers.push_back(c->handler_);
    }
    auto call = ns::make<Call>(callID, callState);
    for (auto& h : handlers) h(call);
}

ns::Ref<Carrier> TelephonyNetworkInfo::subscriberCellularProvider() const {
    auto s = state();
    std::lock_guard l(s->mutex);
    return s->carrier;
}

void TelephonyNetworkInfo::setCarrier(const ns::Ref<Carrier>& carrier) {
    auto s = state();
    std::lock_guard l(s->mutex);
    s->carrier = carrier;
}

} // namespace sys

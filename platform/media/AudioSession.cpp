/*
 * Keeps the session's settings and activation behind one mutex and tells observers about
 * interruptions and route changes. The state is changed first and the lock dropped before a
 * notification is posted, so an observer can call back into the session and finds the new values.
 * Cork requests from the sound server are moved to the main queue and counted there before they
 * become an interruption.
 */
#include "media/AudioSession.h"

#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"

namespace av {

ns::Ref<AudioSession> AudioSession::sharedInstance() { return ns::Singleton<AudioSession>::get(); }

bool AudioSession::setCategory(const std::string& category, ns::Error*) {
    std::lock_guard l(mutex_);
    category_ = category;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard l(mutex_);
    return category_;
}

bool AudioSession::setPreferredHardwareSampleRate(double rate, ns::Error*) {
    std::lock_guard l(mutex_);
    sampleRate_ = rate;
    return true;
}

double AudioSession::preferredHardwareSampleRate() const {
    std::lock_guard l(mutex_);
    return sampleRate_;
}

void AudioSession::setMixWithOthers(bool on) {
    std::lock_guard l(mutex_);
    mix_ = on;
}

bool AudioSession::mixWithOthers() const {
    std::lock_guard l(mutex_);
    return mix_;
}

bool AudioSession::setActive(bool active, ns::Error* error) {
    std::lock_guard l(mutex_);
    // Only activation is refused; deactivating works during an interruption too.
    if (active && interrupted_) {
        if (error) *error = ns::Error("NSOSStatusErrorDomain", 561017449, "The audio session is interrupted");
        return false;
    }
    active_ = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard l(mutex_);
    return active_;
}

std::vector<std::string> AudioSession::currentRouteOutputs() const {
    std::lock_guard l(mutex_);
    return outputs_;
}

bool AudioSession::isInterrupted() const {
    std::lock_guard l(mutex_);
    return interrupted_;
}

void AudioSession::simulateInterruptionBegan() {
    {
        std::lock_guard l(mutex_);
        interrupted_ = true;
        // An interruption also deactivates the session, and its end does not undo that: the
        // application has to call setActive(true) again.
        active_ = false;
    }
    ns::NotificationCenter::defaultCenter().post(
        AudioSessionInterruptionNotification, ns::Value(self()),
        ns::Value::dict({{AudioSessionInterruptionTypeKey, ns::Value(int(AudioSessionInterruptionTypeBegan))}}));
}

void AudioSession::simulateInterruptionEnded() {
    {
        std::lock_guard l(mutex_);
        interrupted_ = false;
    }
    ns::NotificationCenter::defaultCenter().post(
        AudioSessionInterruptionNotification, ns::Value(self()),
        ns::Value::dict({{AudioSessionInterruptionTypeKey, ns::Value(int(AudioSessionInterruptionTypeEnded))}}));
}

void AudioSession::soundServerInterruption(bool began) {
    ns::dispatch::async(ns::dispatch::mainQueue(), [began] {
        auto session = sharedInstance();
        // Used without the mutex, because only blocks on the main queue touch it.
        int& corks = session->serverCorks_;
        if (began) {
            // Only the first cork begins an interruption and only the last uncork ends it: with
            // two streams the count goes 1, 2, 1, 0 and posts at the first 1 and at 0. An uncork
            // at zero is ignored, so the count cannot become negative.
            if (corks++ == 0) session->simulateInterruptionBegan();
        } else if (corks > 0 && --corks == 0) {
            session->simulateInterruptionEnded();
        }
    });
}

void AudioSession::setRouteOutputs(const std::vector<std::string>& outputs) {
    std::lock_guard l(mutex_);
    outputs_ = outputs;
}

void AudioSession::simulateRouteChange(const std::vector<std::string>& outputs, int reason) {
    {
        // The lock covers just the assignment; currentRouteOutputs() called by an observer would
        // otherwise block on it.
        std::lock_guard l(mutex_);
        outputs_ = outputs;
    }
    ns::NotificationCenter::defaultCenter().post(AudioSessionRouteChangeNotification, ns::Value(self()),
                                                 ns::Value::dict({{AudioSessionRouteChangeReasonKey, ns::Value(reason)}}));
}

} // namespace av

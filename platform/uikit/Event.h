#pragma once
// An event: a set of touches, a motion or a remote-control command.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Touch.h"

namespace ui {

enum class EventType { Touches = 0, Motion = 1, RemoteControl = 2 };

enum class EventSubtype {
    None = 0,
    MotionShake = 1,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
    RemoteControlBeginSeekingBackward = 106,
    RemoteControlEndSeekingBackward = 107,
    RemoteControlBeginSeekingForward = 108,
    RemoteControlEndSeekingForward = 109,
};

class Event : public ns::Object {
public:
    Event(EventType type = EventType::Touches, EventSubtype subtype = EventSubtype::None, double timestamp = 0)
        : type_(type), subtype_(subtype), timestamp_(timestamp) {}

    EventType type() const { return type_; }
    EventSubtype subtype() const { return subtype_; }
    double timestamp() const { return timestamp_; }
    const std::vector<ns::Ref<Touch>>& allTouches() const { return touches_; }
    std::vector<ns::Ref<Touch>> touchesForView(const View* view) const;
    std::vector<ns::Ref<Touch>> touchesForWindow(const Window* window) const;
    std::vector<ns::Ref<Touch>> touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

    void setTouches(std::vector<ns::Ref<Touch>> t) { touches_ = std::move(t); }
    void setTimestamp(double t) { timestamp_ = t; }

private:
    EventType type_;
    EventSubtype subtype_;
    double timestamp_;
    std::vector<ns::Ref<Touch>> touches_;
};

} // namespace ui

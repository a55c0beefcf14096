#pragma once
// One connection to an X display for every window of the process on it: the
// main window, the second screen's window and the clipboard's owner share it,
// its descriptor is one source of the main run loop, and its events are read
// in one place and offered to each window's handler in turn. Once per run-loop
// turn, before the loop waits, the events that arrived while waiting for a
// reply are handled and each window draws what changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

namespace ui {

// An X event as the connection read it (its layout is uikit's own).
struct DisplayEvent;

class DisplayConnection : public ns::Object {
public:
    // The process's connection to the display (null: $DISPLAY), opened on first
    // use and shared while anything holds it; null when there is no display or it
    // cannot be reached (the reason in *error).
    static ns::Ref<DisplayConnection> open(const char* display, std::string* error = nullptr);
    // The connection already open to the display, if any (null: $DISPLAY).
    static ns::Ref<DisplayConnection> existing(const char* display = nullptr);

    struct Handler {
        // True when the event was this handler's (it is offered to no other).
        std::function<bool(const DisplayEvent&)> event;
        // Once per run-loop turn after the events were handled.
        std::function<void()> turnEnded;
        // The connection went away.
        std::function<void()> lost;
    };
    using HandlerId = std::uint64_t;
    HandlerId addHandler(Handler handler);
    void removeHandler(HandlerId id);

    // Reads what has arrived and hands it to the handlers.
    void handleEvents();
    bool isLost() const { return lost_; }
    const std::string& name() const { return name_; }

    struct Impl;
    Impl& impl() { return *impl_; }
    DisplayConnection();
    ~DisplayConnection() override;

private:
    void fail();
    std::unique_ptr<Impl> impl_;
    std::string name_;
    std::vector<std::pair<HandlerId, Handler>> handlers_;
    HandlerId nextHandler_ = 1;
    ns::RunLoop::SourceId fdSource_ = 0, observer_ = 0;
    bool lost_ = false;
};

} // namespace ui

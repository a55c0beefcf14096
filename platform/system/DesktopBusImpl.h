#pragma once
// A connection to the session or the system bus as a source of the main run
// loop, for calls whose answers come later (notifications, inhibitors). Private
// to the system library: sd-bus stays behind the services that use it.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace sys {

class DesktopBus {
public:
    enum class Kind { Session, System };
    // Null, with the reason in *why, when there is no such bus.
    static std::unique_ptr<DesktopBus> open(Kind kind, std::string* why = nullptr);
    // Writes what is queued, then closes.
    ~DesktopBus();
    DesktopBus(const DesktopBus&) = delete;
    DesktopBus& operator=(const DesktopBus&) = delete;

    sd_bus* bus() const { return bus_; }
    bool isOpen() const;

    // The reply or the error of a call, on the main thread; the error's name
    // is empty on success.
    using Reply = std::function<void(sd_bus_message* reply, const std::string& errorName, const std::string& message)>;
    // Sends m (a method call made on bus()); the reply comes within timeout
    // seconds or as a timeout error. False when it cannot be sent.
    bool call(sd_bus_message* m, Reply reply, double timeout = 25);

private:
    explicit DesktopBus(sd_bus* bus);
    void process();
    void update();
    sd_bus* bus_ = nullptr;
    ns::RunLoop::SourceId source_ = 0;
    ns::Ref<ns::Timer> timer_;
    bool processing_ = false;
};

} // namespace sys

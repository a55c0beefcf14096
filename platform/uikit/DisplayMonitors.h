#pragma once
// The monitors the display reports (RandR 1.5), followed on the shared display
// connection as they are connected and disconnected.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/DisplayConnection.h"

namespace ui {

struct DisplayMonitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
    bool operator==(const DisplayMonitor&) const = default;
};

class DisplayMonitors : public ns::Object {
public:
    using Handler = std::function<void(const std::vector<DisplayMonitor>&)>;
    // Calls onChange with the monitors whenever they change (not at once); null
    // when the display has no RandR 1.5.
    static ns::Ref<DisplayMonitors> watch(const ns::Ref<DisplayConnection>& connection, Handler onChange);
    ~DisplayMonitors() override;
    void stop();
    const std::vector<DisplayMonitor>& monitors() const { return monitors_; }
    // The monitor a second screen shows on: the first one that is not the main
    // monitor (the primary one, else the first); none with fewer than two.
    static std::optional<DisplayMonitor> secondOf(const std::vector<DisplayMonitor>& monitors);

    DisplayMonitors() = default;

private:
    void reload();
    ns::Ref<DisplayConnection> connection_;
    DisplayConnection::HandlerId handler_ = 0;
    std::uint8_t firstEvent_ = 0;
    std::vector<DisplayMonitor> monitors_;
    Handler onChange_;
};

} // namespace ui

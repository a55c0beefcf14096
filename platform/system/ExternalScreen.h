#pragma once
// The second screen a TV or a projector makes when it is connected by cable or
// by the wireless video route: tests and the console connect one of a size; a
// screen that shows something there hands it a view, which is laid out to the
// screen's bounds. What it shows can be read back and drawn.
#include <string>

#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/View.h"

namespace sys {

// Posted when a second screen comes or goes (no object).
inline constexpr const char* ExternalScreenDidConnectNotification = "UIScreenDidConnectNotification";
inline constexpr const char* ExternalScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";

class ExternalScreen : public ns::Object {
public:
    // The connected screen, or null.
    static ns::Ref<ExternalScreen> connected();
    static ns::Ref<ExternalScreen> connect(ui::Size size, std::string name = "TV");
    static void disconnect();

    explicit ExternalScreen(ui::Size size, std::string name) : size_(size), name_(std::move(name)) {}
    ui::Rect bounds() const { return ui::Rect(0, 0, size_.width, size_.height); }
    const std::string& name() const { return name_; }

    // What the screen shows; null shows black.
    const ns::Ref<ui::View>& contentView() const { return content_; }
    void setContentView(const ns::Ref<ui::View>& view);

private:
    ui::Size size_;
    std::string name_;
    ns::Ref<ui::View> content_;
};

} // namespace sys

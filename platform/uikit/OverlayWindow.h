#pragma once
// The window above the application's that holds alerts and action sheets while
// they are up (at the alert level, covering the screen so that they are modal).
#include "uikit/Window.h"

namespace ui {

class OverlayWindow : public Window {
public:
    OverlayWindow();
    // The process's overlay, made on first use.
    static ns::Ref<OverlayWindow> shared();
    // Adds a view on top and shows the window.
    void present(const ns::Ref<View>& v);
    // Removes a view; the window hides when nothing is left.
    void dismiss(const ns::Ref<View>& v);
    // Touches outside the presented views (a tablet's popover sheets listen for them).
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesBegan(const TouchSet&, Event*) override {}
    // The dimming over the application while an alert or sheet is up.
    void drawRect(const Rect& rect) override;
};

} // namespace ui

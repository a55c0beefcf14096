#pragma once
// The screen in a desktop window: one X window of the screen's size (points at
// the screen's scale) showing Screen::drawContents through Cairo's XCB surface.
// The scale is a whole factor (densityScale) set before the application starts;
// pointer positions are divided by it where events come in, so every view sees points.
// The window lives on the process's shared display connection (DisplayConnection);
// the picture is redrawn once per run-loop turn, before the loop waits, when the
// views changed.
//
// Input stands in for the device: the left mouse button is a finger (press, drag
// and release are touches), the wheel scrolls the scroll view under the pointer,
// keys type into the focused text input or the page's focused field (Return,
// Backspace, Delete, the arrows, Home and End), Escape taps the navigation bar's
// back button and Ctrl+Left or Ctrl+Right turn the device. Files dropped on the
// window from another program (the XDND protocol) go to the drop handler.
//
// The window's state is the application's: iconified or unmapped (WM_STATE
// Iconic, _NET_WM_STATE_HIDDEN) is the background and shown again the return;
// losing the keyboard's focus makes it inactive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "uikit/Geometry.h"

namespace ui {

class Window;
class Touch;
struct DisplayEvent;

class DisplayWindow : public ns::Object {
public:
    // Connects to the display (null: $DISPLAY) and shows the window; null when
    // there is no display or it cannot be reached (the reason in *error).
    // onClose runs when the window is closed or the connection is lost.
    static ns::Ref<DisplayWindow> open(const char* display, std::function<void()> onClose,
                                       std::string* error = nullptr);
    ~DisplayWindow() override;
    void close();

    // The whole factor a display's density asks for: Xft.dpi of its resources
    // over 96, rounded, lowered until the screen fits on the display; 1 when the
    // display says nothing or cannot be reached.
    static int densityScale(const char* display);
    // The factor an X resource text (as RESOURCE_MANAGER holds it) asks for; 0 when none.
    static int scaleForResources(const std::string& resources);

    // The X window's id (tests find it by this).
    std::uint32_t windowId() const;
    // Draws now when something changed since the last picture (or always with force).
    void redraw(bool force = false);
    // How many pictures were drawn.
    std::uint64_t framesDrawn() const { return frames_; }
    // Shows the window above the others and asks the window manager to focus it.
    void bringToFront();
    // Called with the paths of the local files dropped on the window.
    void setFileDropHandler(std::function<void(const std::vector<std::string>&)> handler);

    struct Impl;
    DisplayWindow();

private:
    bool handleEvent(const DisplayEvent& event);
    void lose();
    void followDesktop();
    void press(Point display, double time);
    void moveTo(Point display, double time);
    void release(Point display, double time, bool cancelled);
    void wheel(Point display, Float dx, Float dy);
    void key(std::uint32_t keysym, unsigned modifiers);
    void fitToScreen();

    std::unique_ptr<Impl> impl_;
    std::uint64_t drawnGeneration_ = ~std::uint64_t(0), frames_ = 0;
    std::function<void()> onClose_;
    bool closed_ = false;
};

} // namespace ui

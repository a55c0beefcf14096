#pragma once
#include <functional>
// A window: the root of a view tree, with a level, a root view controller whose
// view it lays out for the interface orientation (a rotation transform on a
// portrait window, as up to system 7), and the delivery of touches to views and
// gesture recognizers.
#include <vector>

#include "uikit/Orientation.h"
#include "uikit/View.h"

namespace ui {

class ViewController;

using WindowLevel = Float;
inline constexpr WindowLevel WindowLevelNormal = 0;
inline constexpr WindowLevel WindowLevelStatusBar = 1000;
inline constexpr WindowLevel WindowLevelAlert = 2000;

inline constexpr const char* WindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
inline constexpr const char* WindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";
inline constexpr const char* WindowDidBecomeKeyNotification = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKeyNotification = "UIWindowDidResignKeyNotification";

class Window : public View {
public:
    explicit Window(const Rect& frame = Rect());
    ~Window() override;

    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel l) { level_ = l; }

    const ns::Ref<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(const ns::Ref<ViewController>& vc);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // Process-wide hooks run for every window (where the platform's own window
    // methods are exchanged at class load): after a window became or resigned
    // key, and for a remote-control event that reached a window. Empty hooks
    // leave the default behaviour. Reset with the singletons.
    struct Hooks {
        std::function<void(Window&)> didBecomeKey;
        std::function<void(Window&)> didResignKey;
        std::function<void(Window&, Event*)> remoteControl;
    };
    static void setHooks(Hooks hooks);
    void remoteControlReceivedWithEvent(Event* event) override;
    void setHidden(bool hidden) override;

    // Touch events: hit testing, gesture recognizers, then the views' touches.
    virtual void sendEvent(Event* event);

    // The orientation the window's interface is laid out for.
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    // Rotates the interface when the root (or the topmost full-screen presented)
    // controller allows it: the rotation callbacks in the platform's order, the
    // status bar's orientation and the relayout. False when refused or unchanged.
    bool rotateToInterfaceOrientation(InterfaceOrientation o, double duration = 0.4);
    // The device turned to match o: every visible window with a root controller
    // follows when its controllers allow; true when the key window's interface turned.
    static bool rotateWindowsToInterfaceOrientation(InterfaceOrientation o);
    // Lays a top-level controller view out for the current orientation (root and
    // full-screen presented views).
    void fitViewToInterfaceOrientation(View* view) const;
    // The rectangle a full-screen controller view gets, in window coordinates.
    Rect contentFrame() const;

    // Visible windows of the process, ordered by level, then by when they were shown.
    static std::vector<ns::Ref<Window>> visibleWindows();
    static ns::Ref<Window> keyWindow();

    Responder* nextResponder() const override;

private:
    friend class Application;
    void show();
    void dispatchTouches(Event* event);

    WindowLevel level_ = WindowLevelNormal;
    ns::Ref<ViewController> root_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    unsigned long shownOrder_ = 0;
    struct TouchState;
    std::vector<std::shared_ptr<TouchState>> touchStates_;
};

} // namespace ui

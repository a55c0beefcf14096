#include "uikit/Keyboard.h"

#include <cstdio>

#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/TextField.h"
#include "uikit/TextView.h"

namespace ui {
namespace {
struct KeyboardState {
    bool visible = false;
    unsigned long generation = 0;
};
KeyboardState& state() { return *ns::Singleton<KeyboardState>::get(); }

Rect shownFrame() {
    Size s = Screen::mainScreen()->bounds().size;
    bool pad = Device::currentDevice()->isPad();
    InterfaceOrientation o = Application::sharedApplication()->statusBarOrientation();
    Float h = isLandscape(o) ? (pad ? 352 : 162) : (pad ? 264 : 216);
    switch (o) {
    case InterfaceOrientation::Portrait: return Rect(0, s.height - h, s.width, h);
    case InterfaceOrientation::PortraitUpsideDown: return Rect(0, 0, s.width, h);
    case InterfaceOrientation::LandscapeLeft: return Rect(s.width - h, 0, h, s.height);
    case InterfaceOrientation::LandscapeRight: return Rect(0, 0, h, s.height);
    }
    return Rect();
}

Rect hiddenFrame() {
    Rect f = shownFrame();
    Size s = Screen::mainScreen()->bounds().size;
    switch (Application::sharedApplication()->statusBarOrientation()) {
    case InterfaceOrientation::Portrait: return f.offsetBy(0, f.size.height);
    case InterfaceOrientation::PortraitUpsideDown: return f.offsetBy(0, -f.size.height);
    case InterfaceOrientation::LandscapeLeft: return f.offsetBy(f.size.width, 0);
    case InterfaceOrientation::LandscapeRight: return f.offsetBy(-f.size.width, 0);
    }
    (void)s;
    return f;
}

ns::Value info(const Rect& begin, const Rect& end) {
    return ns::Value::dict({{KeyboardFrameBeginUserInfoKey, ns::Value(begin.description())},
                            {KeyboardFrameEndUserInfoKey, ns::Value(end.description())},
                            {KeyboardAnimationDurationUserInfoKey, ns::Value(0.25)},
                            {KeyboardAnimationCurveUserInfoKey, ns::Value(7)}});
}

bool textInputHasFocus() {
    auto r = Responder::currentFirstResponder();
    return std::dynamic_pointer_cast<TextField>(r) || std::dynamic_pointer_cast<TextView>(r);
}
} // namespace

bool Keyboard::isVisible() { return state().visible; }
Rect Keyboard::frame() { return state().visible ? shownFrame() : Rect(); }

void Keyboard::inputBecameActive() {
    auto& st = state();
    ++st.generation;
    if (st.visible) return;
    st.visible = true;
    auto& nc = ns::NotificationCenter::defaultCenter();
    ns::Value i = info(hiddenFrame(), shownFrame());
    nc.post(KeyboardWillChangeFrameNotification, ns::Value(), i);
    nc.post(KeyboardWillShowNotification, ns::Value(), i);
    ns::RunLoop::main().performBlock([i] {
        ns::NotificationCenter::defaultCenter().post(KeyboardDidShowNotification, ns::Value(), i);
        ns::NotificationCenter::defaultCenter().post(KeyboardDidChangeFrameNotification, ns::Value(), i);
    });
}

void Keyboard::inputResigned() {
    auto& st = state();
    unsigned long gen = ++st.generation;
    // Focus moving from one input to another keeps the keyboard up: decide once the move is over.
    ns::RunLoop::main().performBlock([gen] {
        auto s = ns::Singleton<KeyboardState>::peek();
        if (!s || s->generation != gen || !s->visible || textInputHasFocus()) return;
        s->visible = false;
        auto& nc = ns::NotificationCenter::defaultCenter();
        ns::Value i = info(shownFrame(), hiddenFrame());
        nc.post(KeyboardWillChangeFrameNotification, ns::Value(), i);
        nc.post(KeyboardWillHideNotification, ns::Value(), i);
        nc.post(KeyboardDidHideNotification, ns::Value(), i);
        nc.post(KeyboardDidChangeFrameNotification, ns::Value(), i);
    });
}

Rect Keyboard::rectFromString(const std::string& s) {
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(s.c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &w, &h) != 4) return Rect();
    return Rect(x, y, w, h);
}

} // namespace ui

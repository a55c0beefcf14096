#pragma once
// The on-screen keyboard: it comes up when a text input takes the focus and goes
// when no input has it, posting the platform's keyboard notifications with its
// frame (in screen coordinates, as text "{{x, y}, {w, h}}") in the user info.
#include "uikit/Geometry.h"

namespace ui {

inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* KeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* KeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

class Keyboard {
public:
    static bool isVisible();
    // The frame while shown (screen coordinates); zero when hidden.
    static Rect frame();
    // Called by text inputs when they take and give up the focus.
    static void inputBecameActive();
    static void inputResigned();
    // Parses the user-info frame text back into a rect.
    static Rect rectFromString(const std::string& s);
};

} // namespace ui

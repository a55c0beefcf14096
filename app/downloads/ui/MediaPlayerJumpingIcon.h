#pragma once
// The jumping download button: when a page's media shows its controls, the
// browser's button is put into the page view near its top edge and bobs up and
// down, so that the user sees the playing media can be downloaded.
#include <functional>

#include "uikit/Button.h"
#include "uikit/View.h"

class MediaPlayerJumpingIcon {
public:
    static constexpr int kButtonTag = 7645;
    using Creator = std::function<ns::Ref<ui::Button>(const ns::Ref<ui::View>& container)>;
    // Null clears it.
    static void setSaveButtonCreator(Creator creator);
    // Puts the creator's button into container, unless one is there already.
    static void buttonFound(const ns::Ref<ui::View>& container);
};

// The bobbing animation: the layer's "transform" moves by (0, dy) and back.
class JumpingIconAnimation : public ns::Object {
public:
    std::string keyPath = "transform";
    ui::Float translationY = 0;
    double duration = 0.5;
    bool autoreverses = true;
    float repeatCount = 0;
    std::string timingFunction = "easeInEaseOut";
    bool removedOnCompletion = true;
};

// What the button does once inserted (free functions of the button category).
namespace UIButtonJumpingIcon {
inline constexpr const char* kAnimationKey = "jumpingIcon";
void startJumpingIcon(const ns::Ref<ui::Button>& button);
void updateJumpIconPosition(ui::Button& button);
void validateAnimationsOfJumpingIcon(ui::Button& button);
// Whether the button's timer runs (tests).
bool isJumping(const ui::Button& button);
// Stops the button's timer and its observation (the button goes away).
void stopJumpingIcon(const ui::Button& button);
} // namespace UIButtonJumpingIcon

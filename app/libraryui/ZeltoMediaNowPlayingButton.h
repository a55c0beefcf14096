#pragma once
// The "Now playing" button of the list and playlist screens' navigation bars,
// and the bar item that carries it.
#include <functional>

#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"

class ZeltoMediaNowPlayingButton : public ui::Button {
public:
    ZeltoMediaNowPlayingButton() : ZeltoMediaNowPlayingButton(ui::Rect(0, 0, 64, 30)) {}
    explicit ZeltoMediaNowPlayingButton(const ui::Rect& frame);
    static bool isIOS7orHigher();
};

// A bar item with the button, sending action on a tap. The player's own
// animated item takes its place where the player installs one.
class ZeltoMediaNowPlayingBarItem : public ui::BarButtonItem {
public:
    explicit ZeltoMediaNowPlayingBarItem(const ns::Ref<ZeltoMediaNowPlayingButton>& button)
        : ui::BarButtonItem(button) {}
    static ns::Ref<ui::BarButtonItem> make(std::function<void()> action);
    static bool isNowPlayingItem(const ns::Ref<ui::BarButtonItem>& item);
};

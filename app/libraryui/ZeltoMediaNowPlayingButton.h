#pragma once
// The "Now playing" button of the list and playlist screens' navigation bars,
// and the bar item that carries it.
#include <functional>

#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/ViewController.h"

class ZeltoMediaNowPlayingButton : public ui::Button {
public:
    ZeltoMediaNowPlayingButton() : ZeltoMediaNowPlayingButton(ui::Rect(0, 0, 64, 30)) {}
    explicit ZeltoMediaNowPlayingButton(const ui::Rect& frame);
    static bool isIOS7orHigher();
};

// The right bar item of the list screens: before system 7 a bar item with the
// button, sending action on a tap; from 7 the player's own animated item for vc.
class ZeltoMediaNowPlayingBarItem : public ui::BarButtonItem {
public:
    explicit ZeltoMediaNowPlayingBarItem(const ns::Ref<ZeltoMediaNowPlayingButton>& button)
        : ui::BarButtonItem(button) {}
    static ns::Ref<ui::BarButtonItem> make(const ns::Ref<ui::ViewController>& vc, std::function<void()> action);
    // Either kind.
    static bool isNowPlayingItem(const ns::Ref<ui::BarButtonItem>& item);
};

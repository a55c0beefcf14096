#pragma once
// Presenting the player screen from any screen.
#include "uikit/ViewController.h"

class ZeltoMediaPlayerController;

struct UIViewControllerZeltoMediaPlayerController {
    // Presents the player modally from receiver (its navigation controller when it has
    // one) unless it is already shown there; the screen always opens on its front side.
    static void showZeltoMediaController(const ns::Ref<ui::ViewController>& receiver,
                                         const ns::Ref<ZeltoMediaPlayerController>& player, bool animated);
};

#pragma once
// The common base of the player screen's two sides: it keeps the player controller
// (not retained) and resizes with its superview.
#include "uikit/View.h"

class ZeltoMediaPlayerController;

class ZeltoMediaPlayerBaseView : public ui::View {
public:
    ZeltoMediaPlayerBaseView(const ui::Rect& frame, ZeltoMediaPlayerController* controller);
    ZeltoMediaPlayerController* viewController() const { return controller_; }

private:
    ZeltoMediaPlayerController* controller_;
};

#pragma once
// The player screen's row of mode buttons: repeat, shuffle and the equaliser,
// which opens the preset screen (in a popover on a tablet, modal on a phone).
#include <vector>

#include "foundation/Notification.h"
#include "uikit/Button.h"
#include "uikit/PopoverController.h"
#include "uikit/View.h"

class ZeltoMediaPlayerController;

class ZeltoMediaPlayerActionPanelView : public ui::View, public ui::PopoverControllerDelegate {
public:
    ZeltoMediaPlayerActionPanelView();
    ~ZeltoMediaPlayerActionPanelView() override;

    ZeltoMediaPlayerController* playerController() const { return controller_; }
    void setPlayerController(ZeltoMediaPlayerController* controller);

    void updateUI();
    void updateShuffleButtonImage();
    void updateRepeatButtonImage();
    void updateEQUI();
    // The lyrics toggle is declared but never created, so this has nothing to show.
    void updateLyricsButton() {}
    void setShuffleOn();
    void setShuffleOff();
    void setRepeatAll();
    void setRepeatOne();
    void setNoRepeat();

    void actionRepeat();
    void actionShuffle();
    void actionOpenEqualizer();
    bool isEqualizerUIVisible() const { return isEqualizerUIVisible_; }
    const ns::Ref<ui::PopoverController>& equalizerPopover() const { return equalizerPopover_; }
    void popoverControllerDidDismissPopover(ui::PopoverController& p) override;

    void layoutSubviews() override;
    void didMoveToSuperview() override { setNeedsLayout(); }

    const ns::Ref<ui::Button>& repeatModeButton() const { return repeatModeButton_; }
    const ns::Ref<ui::Button>& shuffleModeButton() const { return shuffleModeButton_; }
    const ns::Ref<ui::Button>& lyricButton() const { return lyricButton_; }
    const ns::Ref<ui::Button>& equalizerButton() const { return equalizerButton_; }

private:
    void wire();
    void stopObserving();

    bool isEqualizerUIVisible_ = false;
    ns::Ref<ui::PopoverController> equalizerPopover_;
    ZeltoMediaPlayerController* controller_ = nullptr;
    ns::Ref<ui::Button> repeatModeButton_, shuffleModeButton_, lyricButton_, equalizerButton_;
    bool wired_ = false;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

#pragma once
// The transport row of the player's toolbar: previous, play/pause and next (a
// long press seeks fast), the sleep-timer button with its count-down, the volume
// slider with the route button, and a crop-and-fit button that stays hidden.
#include <vector>

#include "foundation/Notification.h"
#include "media/VolumeView.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/PopoverController.h"
#include "uikit/View.h"

class ZeltoMediaPlayerController;

// The volume view of systems 7 and later: the slider above the route button.
class MPVolumeViewForIOS7 : public av::VolumeView {
public:
    explicit MPVolumeViewForIOS7(const ui::Rect& frame = ui::Rect());
};

// Systems 8 and later: a touch on the route button counts 10 points higher.
class MPVolumeViewForIOS8 : public av::VolumeView {
public:
    using av::VolumeView::VolumeView;
    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override;
};

class ZeltoMediaPlayerRemotePanelView : public ui::View, public ui::PopoverControllerDelegate {
public:
    explicit ZeltoMediaPlayerRemotePanelView(const ui::Rect& frame = ui::Rect());
    ~ZeltoMediaPlayerRemotePanelView() override;

    ZeltoMediaPlayerController* playerController() const { return controller_; }
    void setPlayerController(ZeltoMediaPlayerController* controller);
    void updateUI();
    void updateSleepTimerUI();
    void setEchoCropAndFitButton(const ns::Ref<ui::Button>& b);
    const ns::Ref<ui::Button>& echoCropAndFitButton() const { return echoCropAndFit_; }
    bool isTimerUIVisible() const { return isTimerUIVisible_; }
    void actionOpenSleepTimer() { actionOpenSleepTimer(true); }
    void actionOpenSleepTimer(bool animated);
    void setReadyToPlayMode();
    void setReadyToPauseMode();
    bool cropped() const { return cropped_; }
    void setCropped(bool on);

    void actionTrackBack();
    void actionTrackForward();
    void actionTogglePlayOrPause();
    void actionCropVideo();
    void actionStartFastSeekBack();
    void actionStartFastSeekForward();
    void orientationChanged();
    void popoverControllerDidDismissPopover(ui::PopoverController& p) override;

    const ns::Ref<ui::Button>& prevButton() const { return prev_; }
    const ns::Ref<ui::Button>& playButton() const { return play_; }
    const ns::Ref<ui::Button>& nextButton() const { return next_; }
    const ns::Ref<ui::Button>& cropAndFitButton() const { return cropAndFit_; }
    const ns::Ref<ui::Button>& sleepTimerButton() const { return sleepTimerButton_; }
    const ns::Ref<ui::Label>& sleepTimerLabel() const { return sleepTimerLabel_; }
    const ns::Ref<av::VolumeView>& volumeView() const { return volumeView_; }
    const ns::Ref<ui::PopoverController>& timerPopover() const { return timerPopover_; }

    static std::string sleepTimerText(double seconds);
    void layoutSubviews() override;

private:
    void wire();
    void stopObserving();

    ns::Ref<av::VolumeView> volumeView_;
    bool timerUIReposition_ = false;
    bool isTimerUIVisible_ = false;
    ns::Ref<ui::PopoverController> timerPopover_;
    bool cropped_ = false;
    ns::Ref<ui::Button> sleepTimerButton_;
    ns::Ref<ui::Label> sleepTimerLabel_;
    ns::Ref<ui::Button> prev_, play_, next_, cropAndFit_;
    ZeltoMediaPlayerController* controller_ = nullptr;
    ns::Ref<ui::Button> echoCropAndFit_;
    bool wired_ = false;
    std::vector<ns::NotificationCenter::Token> tokens_;
    ns::NotificationCenter::Token orientationToken_ = 0;
};

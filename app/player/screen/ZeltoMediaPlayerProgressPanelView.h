#pragma once
// The strip at the top of the player's toolbar: elapsed time, the scrubbing seek
// slider and the remaining time, refreshed every 0.04 s while an item is loaded.
// During a drag the info panel's lines show the scrubbing speed and a hint.
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "playerscreen/ZeltoMediaPlayerSlider.h"
#include "uikit/Label.h"
#include "uikit/View.h"

class ZeltoMediaPlayerController;

class ZeltoMediaPlayerProgressPanelView : public ui::View {
public:
    ZeltoMediaPlayerProgressPanelView();
    ~ZeltoMediaPlayerProgressPanelView() override;

    ZeltoMediaPlayerController* playerController() const { return controller_; }
    void setPlayerController(ZeltoMediaPlayerController* controller);
    // The video-mode copies of the labels and the slider, kept equal to the panel's own.
    void setEchoElapsedLabel(const ns::Ref<ui::Label>& l);
    void setEchoRemainedLabel(const ns::Ref<ui::Label>& l);
    void setEchoSeekSlider(const ns::Ref<ui::Slider>& s);
    const ns::Ref<ui::Label>& echoElapsedLabel() const { return echoElapsed_; }
    const ns::Ref<ui::Label>& echoRemainedLabel() const { return echoRemained_; }
    const ns::Ref<ui::Slider>& echoSeekSlider() const { return echoSlider_; }

    const ns::Ref<ui::Label>& elapsedTimeLabel() const { return elapsed_; }
    const ns::Ref<ui::Label>& remainedTimeLabel() const { return remained_; }
    const ns::Ref<ZeltoMediaPlayerSlider>& seekSlider() const { return slider_; }
    float currentSeekPosition() const { return slider_->value(); }
    bool isSeeking() const { return isSeeking_; }

    void updateUI();
    void updateTimeLabels();
    void updateTimeLabels(double t);
    void actionSeekDown();
    void actionSeekChanged(ui::Slider& sender);
    void actionSeekUp(ui::Slider& sender);
    void updateScrubbingSpeedLabel();

    void layoutSubviews() override;
    void didMoveToSuperview() override;

    static std::string elapsedText(double t);
    static std::string remainedText(double d, double t);

private:
    void connect(const ns::Ref<ui::Slider>& s);
    void styleEcho(const ns::Ref<ui::Label>& l);

    bool isSeeking_ = false;
    ns::Ref<ns::Timer> seekTimer_;
    ns::Ref<ui::Label> echoElapsed_, echoRemained_;
    ns::Ref<ui::Slider> echoSlider_;
    ZeltoMediaPlayerController* controller_ = nullptr;
    ns::Ref<ui::Label> elapsed_, remained_;
    ns::Ref<ZeltoMediaPlayerSlider> slider_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

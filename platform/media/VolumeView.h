#pragma once
// The system volume slider with the route button beside it. The output volume is
// process-wide (0 to 1); a change from the slider posts
// VolumeViewOutputVolumeDidChangeNotification so that what plays can follow it.
// The route button offers the sound server's outputs (media/SoundDevices.h) in a
// sheet and moves the sound to the one chosen.
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"
#include "uikit/Button.h"
#include "uikit/Slider.h"
#include "uikit/View.h"

namespace av {

inline constexpr const char* VolumeViewOutputVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";

class VolumeView : public ui::View {
public:
    explicit VolumeView(const ui::Rect& frame = ui::Rect());

    static float outputVolume();
    static void setOutputVolume(float v);

    bool showsRouteButton() const { return showsRoute_; }
    void setShowsRouteButton(bool on);
    bool showsVolumeSlider() const { return !slider_->isHidden(); }
    void setShowsVolumeSlider(bool on) { slider_->setHidden(!on); }
    const ns::Ref<ui::Slider>& volumeSlider() const { return slider_; }
    const ns::Ref<ui::Button>& routeButton() const { return route_; }
    void setMinimumVolumeSliderImage(const ns::Ref<ui::Image>& i, unsigned state = ui::ControlStateNormal) {
        slider_->setMinimumTrackImage(i, state);
    }
    void setMaximumVolumeSliderImage(const ns::Ref<ui::Image>& i, unsigned state = ui::ControlStateNormal) {
        slider_->setMaximumTrackImage(i, state);
    }
    void setVolumeThumbImage(const ns::Ref<ui::Image>& i, unsigned state = ui::ControlStateNormal) {
        slider_->setThumbImage(i, state);
    }
    void setRouteButtonImage(const ns::Ref<ui::Image>& i, unsigned state = ui::ControlStateNormal) {
        route_->setImage(i, state);
    }
    void layoutSubviews() override;
    // The sheet of outputs the route button shows (tests find it by this).
    void showRoutes();

private:
    class RoutePicker;
    ns::Ref<RoutePicker> picker_;
    ns::Ref<ui::Slider> slider_;
    ns::Ref<ui::Button> route_;
    bool showsRoute_ = false;
    ns::NotificationCenter::Token token_ = 0;

public:
    ~VolumeView() override;
    void didMoveToSuperview() override;
};

} // namespace av

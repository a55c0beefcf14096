#pragma once
// The two lines of the player's toolbar that name what plays: title, then
// performer and album (a video: its title alone on the second line). A line too
// long for the strip scrolls sideways like a ticker and starts again after a pause.
#include <functional>

#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "uikit/Label.h"
#include "uikit/View.h"

class ZeltoMediaPlayerController;
namespace ui {
class GradientLayer;
}

// A label that can draw its text twice, a gap apart.
class DoubleLabel : public ui::Label {
public:
    using ui::Label::Label;
    bool isDoubleText() const { return isDoubleText_; }
    void setIsDoubleText(bool on);
    ui::Float spaceWidth() const { return spaceWidth_; }
    void setSpaceWidth(ui::Float w) { spaceWidth_ = w; }
    ui::Float textWidth() const;
    void drawTextInRect(const ui::Rect& rect) override;

private:
    bool isDoubleText_ = false;
    ui::Float spaceWidth_ = 0;
};

// Runs a block once per frame (1/60 s) for a given time, last with the time itself.
class ZeltoMediaAnimation : public ns::Object {
public:
    ~ZeltoMediaAnimation() override;
    void animation(std::function<void(double)> block, double duration);
    void animationAction();
    double time() const { return time_; }
    double duration() const { return duration_; }

private:
    ns::Ref<ns::Timer> timer_;
    std::function<void(double)> block_;
    double duration_ = 0, time_ = 0;
};

class ZeltoMediaPlayerInfoPanelView : public ui::View {
public:
    ZeltoMediaPlayerInfoPanelView();
    ~ZeltoMediaPlayerInfoPanelView() override;

    ZeltoMediaPlayerController* playerController() const { return controller_; }
    void setPlayerController(ZeltoMediaPlayerController* controller);
    std::string songLabelText() const { return songLabel_->text(); }
    void setSongLabelText(const std::string& text);
    std::string artistAndAlbumLabelText() const { return artistAndAlbumLabel_->text(); }
    void setArtistAndAlbumLabelText(const std::string& text);

    // The horizontal fade of both ends: the mask of the view's layer.
    const ns::Ref<ui::GradientLayer>& fadeGradient() const { return fadeGradient_; }
    const ns::Ref<DoubleLabel>& songLabel() const { return songLabel_; }
    const ns::Ref<DoubleLabel>& artistAndAlbumLabel() const { return artistAndAlbumLabel_; }
    bool isAnimating() const { return isAnimating_; }
    void setIsAnimating(bool on);
    void startAnimationIfNeed();
    bool isVisible() const;
    void updateLabelsText();

    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    void setLineText(const ns::Ref<DoubleLabel>& label, const std::string& text, bool& isSet);
    void updateSongLabelFrame();
    void updateArtistAndAlbumLabelFrame();

    bool isAnimating_ = false;
    ZeltoMediaPlayerController* controller_ = nullptr;
    ns::Ref<ui::GradientLayer> fadeGradient_;
    ns::Ref<DoubleLabel> songLabel_, artistAndAlbumLabel_;
    bool songSet_ = false, artistSet_ = false;
    ns::Ref<ZeltoMediaAnimation> animation_;
    ui::Float songOffset_ = 0, artistAndAlbumOffset_ = 0;
    ns::NotificationCenter::Token itemToken_ = 0, orientationToken_ = 0;
};

#pragma once
// The playing bars inside a file-manager row's now-playing mark. The player's
// own bars view is not part of this library; this one keeps what the rows need
// of it: thin bars within insets that follow resizing, a still wave, and the
// playing state read from the installed player services whenever the player
// announces a state change.
#include "foundation/Notification.h"
#include "uikit/Button.h"
#include "uikit/Color.h"

class ZQFileManagerPlayingView : public ui::Button {
public:
    // Posted by the player controller on every play, pause and stop.
    static constexpr const char* ZeltoMediaPlayerControllerDidChangeStateNotification =
        "ZeltoMediaPlayerControllerDidChangeStateNotification";

    explicit ZQFileManagerPlayingView(const ui::Rect& frame = ui::Rect());
    ~ZQFileManagerPlayingView() override;

    // On: follows the player's state notifications and checks at once. Off: stops
    // following and keeps the current state.
    void setAutoDetectPlaying(bool on);
    bool autoDetectPlaying() const { return autoDetectPlaying_; }
    // Animates while the player plays and is not paused.
    void checkState();
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    // The insets as set, scaled by how the view has been resized since.
    ui::EdgeInsets barsEdgeInset() const;
    void setBarsEdgeInset(const ui::EdgeInsets& insets);
    bool thinBars() const { return thinBars_; }
    void setThinBars(bool thin);
    const ns::Ref<ui::Color>& barColor() const { return barColor_; }
    void setBarColor(const ns::Ref<ui::Color>& color);
    int barCount() const { return barCount_; }

    void layoutSubviews() override;
    void drawRect(const ui::Rect& rect) override;

private:
    void reInit();

    int barCount_ = 0;
    ui::Float w_ = 0, h_ = 0;
    ui::EdgeInsets barsEdgeInset_;
    bool autoDetectPlaying_ = false;
    bool thinBars_ = true;
    bool animating_ = false;
    ns::Ref<ui::Color> barColor_;
    ns::NotificationCenter::Token observation_ = 0;
};

#pragma once
// The equaliser-style bars that dance while the player plays and stand still in
// a fixed shape otherwise: file-manager rows, the play list, page toolbars and
// the now-playing bar buttons all show one.
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "uikit/Button.h"
#include "uikit/Color.h"

class ZeltoMediaPlayingView : public ui::Button {
public:
    explicit ZeltoMediaPlayingView(const ui::Rect& frame = ui::Rect());
    ~ZeltoMediaPlayingView() override;

    // On: follows the player's state notifications and checks at once. Off: stops
    // following and keeps the current state.
    void setAutoDetectPlaying(bool on);
    bool autoDetectPlaying() const { return autoDetectPlaying_; }
    // Animates while the player plays and is not paused.
    void checkState();
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return displayLink_ != nullptr; }

    // The insets as set, scaled by how the view has been resized since.
    ui::EdgeInsets barsEdgeInset() const;
    void setBarsEdgeInset(const ui::EdgeInsets& insets);
    bool thinBars() const { return thinBars_; }
    void setThinBars(bool thin);
    const ns::Ref<ui::Color>& barColor() const { return barColor_; }
    void setBarColor(const ns::Ref<ui::Color>& color);
    int barCount() const { return static_cast<int>(bars_.size()); }
    // The bar heights as fractions of the usable height, as the next drawing shows them.
    std::vector<double> barHeights() const;

    // One animation frame: bars whose movement ended start the next one.
    void refresh();
    void layoutSubviews() override;
    void drawRect(const ui::Rect& rect) override;

    // Whether the player plays and is not paused (false while there is no player yet).
    static bool playerIsPlaying();

private:
    struct Bar {
        double startTime = 0, endTime = 0;
        double startScale = 0, endScale = 0;
    };
    void reInit();
    double scaleOf(const Bar& bar, int i, double now) const;

    std::vector<Bar> bars_;
    ns::Ref<ns::Timer> displayLink_;
    ui::Float w_ = 0, h_ = 0;
    ui::EdgeInsets barsEdgeInset_;
    bool autoDetectPlaying_ = false;
    bool thinBars_ = true;
    ns::Ref<ui::Color> barColor_;
    ns::NotificationCenter::Token observation_ = 0;
};

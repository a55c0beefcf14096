#pragma once
// The spinning wheel: started and stopped; hidden while stopped when asked.
#include "uikit/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    const ns::Ref<Color>& color() const { return color_; }
    void setColor(const ns::Ref<Color>& c) { color_ = c; }
    Size sizeThatFits(Size size) const override;

    // Twelve spokes fading round the circle.
    void drawRect(const Rect& rect) override;

private:
    ActivityIndicatorViewStyle style_;
    bool animating_ = false, hidesWhenStopped_ = true;
    ns::Ref<Color> color_;
};

} // namespace ui

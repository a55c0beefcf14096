#pragma once
// A bar filled to the progress (0 to 1).
#include "uikit/View.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);

    float progress() const { return progress_; }
    void setProgress(float p, bool animated = false);
    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle s) { style_ = s; }
    const ns::Ref<Color>& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(const ns::Ref<Color>& c) { progressTint_ = c; }
    const ns::Ref<Color>& trackTintColor() const { return trackTint_; }
    void setTrackTintColor(const ns::Ref<Color>& c) { trackTint_ = c; }
    void setProgressImage(const ns::Ref<Image>& i) { progressImage_ = i; }
    void setTrackImage(const ns::Ref<Image>& i) { trackImage_ = i; }

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

private:
    ProgressViewStyle style_;
    float progress_ = 0;
    ns::Ref<Color> progressTint_, trackTint_;
    ns::Ref<Image> progressImage_, trackImage_;
};

} // namespace ui

#pragma once
// The root view of the list screens: on the iPhone it lays the list table out
// above the edit toolbar (tag 555), and from system 7 it reaches the window's
// bottom while the tab bar is hidden.
#include "uikit/View.h"

class MediaViewWithToolbar : public ui::View {
public:
    using ui::View::View;
    static constexpr int kEditToolbarTag = 555;

    bool enableAutoResize() const { return enableAutoResize_; }
    void setEnableAutoResize(bool on) { enableAutoResize_ = on; }
    bool _skipAuto() const { return skipAuto_; }
    void set_skipAuto(bool on) { skipAuto_ = on; }

    // 44 on the iPad; on the iPhone 32 in a landscape device orientation, else 44.
    static ui::Float currentHeightForToolbar();
    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;

private:
    bool enableAutoResize_ = false;
    bool skipAuto_ = false;
};

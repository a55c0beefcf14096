#pragma once
// The 20-point strip around the tab switcher's page control: a touch anywhere in
// it works the page control.
#include "uikit/PageControl.h"

class TDPageControlWrapper : public ui::View {
public:
    using ui::View::View;
    const ns::Ref<ui::PageControl>& pageControl() const { return pageControl_; }
    void setPageControl(const ns::Ref<ui::PageControl>& p) { pageControl_ = p; }

    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override {
        if (!pointInside(point, event)) return nullptr;
        if (!pageControl_ || pageControl_->frame().contains(point)) return ui::View::hitTest(point, event);
        return pageControl_;
    }

private:
    ns::Ref<ui::PageControl> pageControl_;
};

#pragma once
// The view of a container controller: its layout is the controller's (bars and
// the shown child's view), run whenever the view lays out.
#include <functional>

#include "uikit/View.h"

namespace ui {

class ContainerView : public View {
public:
    explicit ContainerView(const Rect& frame = Rect()) : View(frame) {}
    void setLayoutHandler(std::function<void()> h) { onLayout_ = std::move(h); }
    void layoutSubviews() override {
        if (onLayout_) onLayout_();
    }

private:
    std::function<void()> onLayout_;
};

} // namespace ui

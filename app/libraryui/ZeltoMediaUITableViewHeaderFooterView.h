#pragma once
// The count footer of the library lists: a label that always fills the view.
#include "uikit/Label.h"
#include "uikit/View.h"

class ZeltoMediaUITableViewHeaderFooterView : public ui::View {
public:
    explicit ZeltoMediaUITableViewHeaderFooterView(const ui::Rect& frame);
    const ns::Ref<ui::Label>& textLabel() const { return textLabel_; }
    // The label follows every change of the frame and the bounds.
    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;

private:
    ns::Ref<ui::Label> textLabel_;
};

// The footer's hairline: one pixel of its background colour at the top.
class ZeltoMediaUITableViewHeaderFooterViewLineView : public ui::View {
public:
    using ui::View::View;
    void drawRect(const ui::Rect& rect) override;
};

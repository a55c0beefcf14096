#pragma once
// A text field with a caption at the left of the entered text.
#include <string>

#include "uikit/Label.h"
#include "uikit/TextField.h"

class CaptionTextField : public ui::TextField {
public:
    CaptionTextField() = default;
    explicit CaptionTextField(const ui::Rect& frame) : ui::TextField(frame) {}

    std::string caption();
    void setCaption(const std::string& caption);
    // Made on first use: clear, bold 17-point black text, the field's left view, always shown.
    const ns::Ref<ui::Label>& captionLabel();
    void setCaptionLabel(const ns::Ref<ui::Label>& label) { captionLabel_ = label; }

    ui::Rect leftViewRectForBounds(const ui::Rect& bounds) const override;

private:
    ns::Ref<ui::Label> captionLabel_;
};

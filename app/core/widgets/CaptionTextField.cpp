#include "core/widgets/CaptionTextField.h"

#include "uikit/Color.h"
#include "uikit/Font.h"

const ns::Ref<ui::Label>& CaptionTextField::captionLabel() {
    if (!captionLabel_) {
        captionLabel_ = ns::make<ui::Label>(ui::Rect());
        captionLabel_->setBackgroundColor(ui::Color::clearColor());
        captionLabel_->setFont(ui::Font::fontWithName("Helvetica-Bold", 17));
        captionLabel_->setTextColor(ui::Color::blackColor());
        setLeftView(captionLabel_);
        setLeftViewMode(ui::TextFieldViewMode::Always);
    }
    return captionLabel_;
}

std::string CaptionTextField::caption() { return captionLabel()->text(); }

void CaptionTextField::setCaption(const std::string& caption) {
    captionLabel()->setText(caption);
    setNeedsLayout();
}

ui::Rect CaptionTextField::leftViewRectForBounds(const ui::Rect& bounds) const {
    ui::Float width = 5;
    if (captionLabel_) width += captionLabel_->sizeThatFits(bounds.size).width;
    return ui::Rect(10, 0, width, bounds.size.height - 2);
}

/*
 * Measures the title in its font, adds the padding and keeps the given height; a draw whose bounds
 * differ resizes the frame, so a title 42 points wide gives width 52.
 */
#include "core/widgets/ZQAutoResizeButton.h"

#include "uikit/Font.h"
#include "uikit/Label.h"

ui::Size ZQAutoResizeButton::sizeThatFits(ui::Size size) const {
    ui::Float width = kPadding;
    auto& label = titleLabel();
    if (label && !label->text().empty() && label->font())
        width += ui::sizeWithFont(label->text(), label->font()).width;
    return {width, size.height};
}

void ZQAutoResizeButton::drawRect(const ui::Rect& rect) {
    ui::Button::drawRect(rect);
    ui::Size fit = sizeThatFits(bounds().size);
    if (fit != bounds().size) {
        ui::Rect f = frame();
        f.size = fit;
        setFrame(f);
    }
}

#pragma once
// A button as wide as its title plus 10 points; it fits itself whenever it draws.
#include "uikit/Button.h"

class ZQAutoResizeButton : public ui::Button {
public:
    static constexpr ui::Float kPadding = 10;
    ZQAutoResizeButton() = default;
    explicit ZQAutoResizeButton(const ui::Rect& frame) { setFrame(frame); }

    ui::Size sizeThatFits(ui::Size size) const override;
    void drawRect(const ui::Rect& rect) override;
};

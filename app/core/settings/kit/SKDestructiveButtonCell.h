#pragma once
// A row drawn as a destructive button; the button and a tap on the row call the row's action.
#include "core/settings/kit/SKCell.h"
#include "uikit/Button.h"

class SKDestructiveButtonCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    void awakeFromNib() override;
    void layoutSubviews() override;
    const ns::Ref<ui::Button>& button() const { return button_; }

protected:
    void didSelect() override;

private:
    ns::Ref<ui::Button> button_;
};

#pragma once
// A row with a slider over the setting's range.
#include "core/settings/kit/SKCell.h"
#include "uikit/Slider.h"

class SKSliderCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    ns::Value value() const override;
    void awakeFromNib() override;
    void layoutSubviews() override;
    const ns::Ref<ui::Slider>& sliderView() const { return sliderView_; }

private:
    ns::Ref<ui::Slider> sliderView_;
};

/*
 * Puts a slider across the row's content and keeps it in step with the bound setting. awakeFromNib
 * has to run first, since the other methods use the slider it creates.
 */
#include "core/settings/kit/SKSliderCell.h"

#include "core/settings/kit/SKSliderRowSetting.h"

void SKSliderCell::awakeFromNib() {
    sliderView_ = ns::make<ui::Slider>(ui::Rect(20, 0, 280, 44));
    wireControl(*sliderView_, ui::ControlEventValueChanged, "onChangeValue:");
    contentView()->addSubview(sliderView_);
}

void SKSliderCell::layoutSubviews() {
    SKCell::layoutSubviews();
    sliderView_->setFrame(controlFrame());
}

void SKSliderCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    textLabel()->setText("");
    showImage(setting ? setting->image() : std::nullopt);
    auto row = ns::cast<SKSliderSpecifierSetting>(setting);
    if (!row) return;
    sliderView_->setMinimumValue(float(row->minimumValue()));
    sliderView_->setMaximumValue(float(row->maximumValue()));
    // Set after the range, so a slider that clamps does so to this row's limits and not to those
    // of the row a reused cell showed before.
    sliderView_->setValue(float(row->value().asDouble(row->minimumValue())));
    setNeedsLayout();
}

ns::Value SKSliderCell::value() const { return ns::Value(double(sliderView_->value())); }

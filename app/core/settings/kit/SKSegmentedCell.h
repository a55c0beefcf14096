#pragma once
// A row with a segmented control of the setting's titles as accessory.
#include "core/settings/kit/SKCell.h"
#include "uikit/SegmentedControl.h"

class SKSegmentedCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    ns::Value value() const override;
    const ns::Ref<ui::SegmentedControl>& segmentView() const { return segmentView_; }

private:
    ns::Ref<ui::SegmentedControl> segmentView_;
};

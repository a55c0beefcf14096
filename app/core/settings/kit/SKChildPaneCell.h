#pragma once
// A row that opens another pane file; a tap pushes it.
#include "core/settings/kit/SKCell.h"

class SKChildPaneCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;

protected:
    void didSelect() override;
};

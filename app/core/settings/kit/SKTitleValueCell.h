#pragma once
// A title-value row: the value's title (or the value text) as detail; a tap calls the row's action.
#include "core/settings/kit/SKCell.h"

class SKTitleValueCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;

protected:
    void didSelect() override;
};

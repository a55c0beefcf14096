#pragma once
// A multi-value row: the short title of the value as detail; a tap opens a chooser of all values.
#include "core/settings/kit/SKCell.h"

class SKMultiValueCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;

protected:
    void didSelect() override;
};

/*
 * Shows a multi-value setting as a segmented control and translates between segments and values by
 * position. setSetting() builds the control from the titles and selects the segment of the current
 * value; value() goes the other way, from the selected segment to the entry of values.
 */
#include "core/settings/kit/SKSegmentedCell.h"

#include <algorithm>

#include "core/settings/kit/SKSegmentedRowSetting.h"

void SKSegmentedCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    showImage(setting ? setting->image() : std::nullopt);
    auto row = ns::cast<SKSegmentedSpecifierSetting>(setting);
    if (!row) return;
    std::vector<std::string> titles;
    if (row->titles())
        for (auto& t : *row->titles()) titles.push_back(t.asString());
    // A new control per row shown, so no segment of another row lingers.
    segmentView_ = ns::make<ui::SegmentedControl>(titles);
    segmentView_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    // -1 means no selected segment. It stays when the value is not in the list, or has no segment:
    // with four values and three titles, the fourth value selects nothing.
    int selected = -1;
    if (row->values()) {
        auto it = std::find(row->values()->begin(), row->values()->end(), row->value());
        if (it != row->values()->end() && it - row->values()->begin() < segmentView_->numberOfSegments())
            selected = int(it - row->values()->begin());
    }
    segmentView_->setSelectedSegmentIndex(selected);
    segmentView_->sizeToFit();
    wireControl(*segmentView_, ui::ControlEventValueChanged, "onChangeValue:");
    setAccessoryView(segmentView_);
}

ns::Value SKSegmentedCell::value() const {
    auto row = ns::cast<SKSegmentedSpecifierSetting>(setting_);
    if (!row || !row->values() || !segmentView_) return ns::Value();
    int i = segmentView_->selectedSegmentIndex();
    // Null when nothing is selected or when there are more titles than values and a surplus
    // segment is chosen.
    return i >= 0 && std::size_t(i) < row->values()->size() ? (*row->values())[std::size_t(i)] : ns::Value();
}

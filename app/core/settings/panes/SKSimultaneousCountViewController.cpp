#include "core/settings/panes/SKSimultaneousCountViewController.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKDownloadsAndFilesViewController.h"
#include "foundation/Localized.h"

SKSimultaneousCountViewController::SKSimultaneousCountViewController() {
    setTitle(ns::localized("Simultaneous downloads", "Trovane"));
}

std::string SKSimultaneousCountViewController::titleForRow(ui::PickerView&, int row, int) {
    return fmt::format("{}", row + 1);
}

void SKSimultaneousCountViewController::didSelectRow(ui::PickerView&, int row, int) {
    auto services = SKDownloadsAndFilesViewController::Services::shared();
    services->setSimultaneousCount(std::clamp(row + 1, 1, kRows));
    MDSettings::instance()->save();
    services->checkQueueAndRun();
}

int SKSimultaneousCountViewController::initialRow() {
    // A stored count outside 1...10 shows the nearest row.
    return std::clamp(SKDownloadsAndFilesViewController::Services::shared()->simultaneousCount() - 1, 0, kRows - 1);
}

/*
 * Shows a title, an optional image and a disclosure arrow, and turns a tap into a pushed child
 * screen. The child is built from the row's class name or file, then handed to the navigation
 * controller of the pane that owns the row.
 */
#include "core/settings/kit/SKChildPaneCell.h"

#include "core/settings/kit/SKChildPaneRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Log.h"
#include "uikit/NavigationController.h"

void SKChildPaneCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    if (detailTextLabel()) detailTextLabel()->setText("");
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    showImage(setting ? setting->image() : std::nullopt);
}

void SKChildPaneCell::didSelect() {
    auto row = ns::cast<SKChildPaneSpecifierSetting>(setting_);
    auto p = pane();
    if (!row || !p) return;
    ns::Ref<ui::ViewController> child;
    // A class name wins over a file: when no screen has that name, the file isn't tried and
    // nothing opens.
    if (row->screenClassName()) {
        child = SKViewController::screenWithClassName(*row->screenClassName());
        if (!child) ns::log("settings pane: no screen class \"{}\"", *row->screenClassName());
    } else if (row->file()) {
        // A child file that cannot be read opens nothing (the reader logs why).
        child = SKViewController::viewControllerWithContentsOfFile(*row->file(), p->bundle(), p->settingsObject());
    }
    // Both are tested here, so a failed child or a pane outside a navigation stack leaves the
    // screen as it is.
    if (auto nav = p->navigationControllerRef(); child && nav) nav->pushViewController(child, true);
}

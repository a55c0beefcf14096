/*
 * Adjusts a list screen's frames in two places. setFrame may stretch the height before the base
 * class stores it, so layoutSubviews later divides bounds that already include that stretch. The
 * toolbar height used there follows the device orientation, while the stretch follows the status
 * bar's orientation.
 */
#include "libraryui/MediaViewWithToolbar.h"

#include "core/BPUtils.h"
#include "libraryui/UITabBarController+HideTabbar.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"
#include "uikit/Window.h"

ui::Float MediaViewWithToolbar::currentHeightForToolbar() {
    auto device = ui::Device::currentDevice();
    if (device->isPad()) return 44;
    return ui::isLandscape(device->orientation()) ? 32 : 44;
}

void MediaViewWithToolbar::setFrame(const ui::Rect& frame) {
    ui::Rect f = frame;
    if (BPUtils::isIOS7AndLater()) {
        auto window = ui::Application::sharedApplication()->keyWindow();
        auto tabs = window ? ns::cast<ui::TabBarController>(window->rootViewController()) : nullptr;
        if (tabs && tabs->tabBar() && tabs->tabBar()->isHidden()) {
            bool landscape = ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
            // The window's width serves as its height in landscape: for a 320 by 568 window, a
            // view at y 64 becomes 256 high in landscape and 504 in portrait.
            ui::Float windowHeight = landscape ? window->bounds().width() : window->bounds().height();
            f.size.height = windowHeight - f.y();
        }
    }
    ui::View::setFrame(f);
}

void MediaViewWithToolbar::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!enableAutoResize_ || ui::Device::currentDevice()->isPad()) return;
    ns::Ref<ui::TableView> table;
    ns::Ref<ui::Toolbar> toolbar;
    // Only direct subviews are looked at, and the last match of each kind wins.
    for (auto& v : subviews()) {
        if (auto t = ns::cast<ui::TableView>(v)) table = t;
        if (auto t = ns::cast<ui::Toolbar>(v); t && t->tag() == kEditToolbarTag) toolbar = t;
    }
    if (!table) return;
    ui::Rect b = bounds(), t = table->frame();
    // The list tables sit at x 0: the subtracted term is their x, as it always was.
    if (toolbar && !toolbar->isHidden()) {
        ui::Float h = currentHeightForToolbar();
        toolbar->setFrame(ui::Rect(0, b.height() - h, b.width(), h));
        table->setFrame(ui::Rect(t.x(), t.y(), t.width(), b.height() - t.x() - h));
    } else {
        // Without a visible toolbar 44 points stay free at the bottom, unless skipAuto_ gives them
        // to the table.
        ui::Float k = skipAuto_ ? 0 : 44;
        table->setFrame(ui::Rect(t.x(), t.y(), t.width(), b.height() - t.x() - k));
    }
}

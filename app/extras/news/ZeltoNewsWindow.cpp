#include "extras/news/ZeltoNewsWindow.h"

#include "uikit/Device.h"
#include "uikit/Orientation.h"

ZeltoNewsWindow::~ZeltoNewsWindow() { stop(); }

void ZeltoNewsWindow::stop() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void ZeltoNewsWindow::recheck() {
    if (!isKeyWindow()) makeKeyAndVisible();
}

void ZeltoNewsWindow::becomeKeyWindow() {
    ui::Window::becomeKeyWindow();
    if (timer_) return;
    ns::Weak<ZeltoNewsWindow> weak = self<ZeltoNewsWindow>();
    timer_ = ns::Timer::scheduledTimer(kRecheckInterval, true, [weak](ns::Timer&) {
        if (auto w = weak.lock()) w->recheck();
    });
}

namespace {
bool isPad() { return ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }
} // namespace

bool ZeltoNewsPopupNavigationController::shouldAutorotate() { return isPad(); }

bool ZeltoNewsPopupNavigationController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return isPad() || o == ui::InterfaceOrientation::Portrait;
}

unsigned ZeltoNewsPopupNavigationController::supportedInterfaceOrientations() {
    return isPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskPortrait;
}

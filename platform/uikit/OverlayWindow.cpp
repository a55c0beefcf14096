#include "uikit/OverlayWindow.h"

#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

#include "foundation/Singletons.h"
#include "uikit/ActionSheet.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

namespace ui {

namespace {
struct OverlayHolder {
    ns::Ref<OverlayWindow> window;
};
} // namespace

OverlayWindow::OverlayWindow() : Window(Screen::mainScreen()->bounds()) { setWindowLevel(WindowLevelAlert); }

ns::Ref<OverlayWindow> OverlayWindow::shared() {
    auto h = ns::Singleton<OverlayHolder>::get();
    if (!h->window) h->window = ns::make<OverlayWindow>();
    return h->window;
}

void OverlayWindow::present(const ns::Ref<View>& v) {
    setFrame(Screen::mainScreen()->bounds());
    addSubview(v);
    setHidden(false);
}

void OverlayWindow::dismiss(const ns::Ref<View>& v) {
    if (v->superviewPtr() == this) v->removeFromSuperview();
    if (subviews().empty()) setHidden(true);
}

void OverlayWindow::touchesEnded(const TouchSet&, Event*) {
    // A tap beside a tablet's sheet cancels it (a phone's sheet is modal).
    if (auto sheet = ActionSheet::topSheet()) sheet->tapOutside();
}

void OverlayWindow::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx || subviews().empty()) return;
    // A tablet's sheet in its popover dims the screen lightly (the older look not at all).
    bool popoversOnly = true;
    for (auto& v : subviews())
        if (!std::dynamic_pointer_cast<ActionSheet>(v) || !Device::currentDevice()->isPad()) popoversOnly = false;
    if (popoversOnly && !SystemLook::isFlat()) return;
    ctx->setGrayFillColor(0, popoversOnly ? 0.15 : SystemLook::isFlat() ? 0.4 : 0.5);
    ctx->fillRect(bounds());
}

} // namespace ui

#include "uikit/PopoverController.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"
#include "uikit/SystemLook.h"
#include "uikit/View.h"
#include "uikit/Window.h"

namespace ui {

namespace {
// The window popovers sit in: above the application, below alerts. A tap on it
// outside the popovers dismisses them.
class PopoverWindow : public Window {
public:
    PopoverWindow() : Window(Screen::mainScreen()->bounds()) { setWindowLevel(WindowLevelStatusBar - 1); }
    void touchesBegan(const TouchSet&, Event*) override {}
    void touchesEnded(const TouchSet&, Event*) override {
        auto list = PopoverController::visiblePopovers();
        if (!list.empty()) list.back()->tapOutside();
    }
};

// The popover's rim and arrow, drawn a little larger than the body for its shadow.
class PopoverFrameView : public View {
public:
    static constexpr Float kMargin = 14;
    SystemLook::Direction arrow = SystemLook::Direction::Up;
    Float tipX = 0; // in the frame view's own points
    void drawRect(const Rect&) override {
        auto ctx = currentContext();
        if (!ctx) return;
        Float h = SystemLook::popoverArrowHeight();
        Rect b = bounds().insetBy(kMargin, kMargin);
        Rect body = arrow == SystemLook::Direction::Up
                        ? Rect(b.minX(), b.minY() + h, b.size.width, b.size.height - h)
                        : Rect(b.minX(), b.minY(), b.size.width, b.size.height - h);
        SystemLook::drawPopoverFrame(*ctx, body, arrow, tipX);
    }
};

struct PopoverState {
    std::vector<ns::Ref<PopoverController>> visible;
    int presented = 0;
    PopoverController::Hooks hooks;
    ns::Ref<PopoverWindow> window;
};
PopoverState& state() { return *ns::Singleton<PopoverState>::get(); }
} // namespace

PopoverController::PopoverController(const ns::Ref<ViewController>& content) : content_(content) {}

PopoverController::~PopoverController() = default;

void PopoverController::setHooks(Hooks h) { state().hooks = std::move(h); }

std::vector<ns::Ref<PopoverController>> PopoverController::visiblePopovers() { return state().visible; }
int PopoverController::presentedCount() { return state().presented; }

void PopoverController::setContentViewController(const ns::Ref<ViewController>& vc, bool) {
    if (vc == content_) return;
    bool wasVisible = visible_;
    if (visible_ && content_) {
        content_->beginAppearanceTransition(false, false);
        if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    content_ = vc;
    if (wasVisible && content_) {
        content_->view()->setFrame(Rect(Point{0, 0}, popoverContentSize()));
        content_->beginAppearanceTransition(true, false);
        container_->addSubview(content_->view());
        content_->endAppearanceTransition();
    }
}

Size PopoverController::popoverContentSize() const {
    if (sizeSet_) return size_;
    if (content_) return content_->contentSizeForViewInPopover();
    return {320, 1100};
}

void PopoverController::setPopoverContentSize(Size s, bool) {
    size_ = s;
    sizeSet_ = true;
    if (container_) {
        Rect f = container_->frame();
        f.size = s;
        container_->setFrame(f);
        // The arrow keeps pointing where it pointed.
        if (frame_) placeFrame(frame_->frame().minX() + static_cast<PopoverFrameView*>(frame_.get())->tipX);
        if (content_ && content_->isViewLoaded()) content_->view()->setFrame(Rect(Point{0, 0}, s));
    }
}

void PopoverController::presentPopoverFromRect(const Rect& rect, const ns::Ref<View>& view, unsigned arrows,
                                               bool animated) {
    Rect anchor = view ? view->convertRectToView(rect, nullptr) : rect;
    present(anchor, arrows, animated);
}

void PopoverController::presentPopoverFromBarButtonItem(const ns::Ref<BarButtonItem>& item, unsigned arrows,
                                                        bool animated) {
    Rect anchor(0, 0, 44, 44);
    if (item && item->customView()) anchor = item->customView()->convertRectToView(item->customView()->bounds(), nullptr);
    present(anchor, arrows, animated);
}

void PopoverController::present(const Rect& anchor, unsigned arrows, bool animated) {
    if (!Device::currentDevice()->isPad()) {
        ns::log("-[UIPopoverController presentPopover...] called when not running under UIUserInterfaceIdiomPad.");
        return;
    }
    if (!content_) return;
    auto self = std::static_pointer_cast<PopoverController>(shared_from_this());
    if (auto& h = state().hooks.willPresent) h(*this);
    ViewController::finishPendingTransitions();
    auto& st = state();
    if (!st.window) st.window = ns::make<PopoverWindow>();
    Size s = popoverContentSize();
    Rect screen = Screen::mainScreen()->bounds();
    s.width = std::min(s.width, screen.size.width - 20);
    s.height = std::min(s.height, screen.size.height - 40);
    // Below the anchor when it fits, otherwise above it.
    arrow_ = (arrows & PopoverArrowDirectionUp) && anchor.maxY() + s.height + 10 <= screen.maxY()
                 ? PopoverArrowDirectionUp
                 : PopoverArrowDirectionDown;
    Float x = std::clamp(anchor.midX() - s.width / 2, 10.0, std::max(10.0, screen.size.width - s.width - 10));
    Float border = SystemLook::popoverBorder(), gap = SystemLook::popoverArrowHeight() + border;
    Float y = arrow_ == PopoverArrowDirectionUp ? anchor.maxY() + gap : std::max(20.0, anchor.minY() - s.height - gap);
    if (!container_) {
        container_ = ns::make<View>();
        container_->setClipsToBounds(true);
    }
    container_->layer()->setCornerRadius(SystemLook::isFlat() ? 10 : 4);
    container_->setFrame(Rect(x, y, s.width, s.height));
    placeFrame(anchor.midX());
    bool was = visible_;
    if (!was) {
        visible_ = true;
        st.visible.push_back(self);
        ++st.presented;
    }
    const ns::Ref<View>& v = content_->view();
    v->setFrame(Rect(Point{0, 0}, s));
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    if (!was) content_->beginAppearanceTransition(true, animated);
    container_->addSubview(v);
    st.window->addSubview(frame_);
    st.window->addSubview(container_);
    st.window->setHidden(false);
    st.window->layoutIfNeeded();
    if (!was) ViewController::runTransitionEnd(animated, [self] { self->content_->endAppearanceTransition(); });
}

void PopoverController::placeFrame(Float tipX) {
    if (!frame_) frame_ = ns::make<PopoverFrameView>();
    auto* f = static_cast<PopoverFrameView*>(frame_.get());
    f->setOpaque(false);
    f->setUserInteractionEnabled(false);
    bool up = arrow_ == PopoverArrowDirectionUp;
    f->arrow = up ? SystemLook::Direction::Up : SystemLook::Direction::Down;
    Float m = PopoverFrameView::kMargin, border = SystemLook::popoverBorder(), h = SystemLook::popoverArrowHeight();
    Rect c = container_->frame();
    Rect r(c.minX() - border - m, c.minY() - border - m - (up ? h : 0), c.size.width + 2 * (border + m),
           c.size.height + 2 * (border + m) + h);
    frame_->setFrame(r);
    f->tipX = tipX - r.minX();
    frame_->setNeedsDisplay();
}

void PopoverController::finishDismiss(bool animated, bool byUser) {
    if (!visible_) return;
    auto self = std::static_pointer_cast<PopoverController>(shared_from_this());
    ViewController::finishPendingTransitions();
    visible_ = false;
    auto& st = state();
    std::erase(st.visible, self);
    if (content_) content_->beginAppearanceTransition(false, animated);
    ViewController::runTransitionEnd(animated, [self, byUser] {
        if (self->container_) self->container_->removeFromSuperview();
        if (self->frame_) self->frame_->removeFromSuperview();
        if (self->content_) self->content_->endAppearanceTransition();
        auto s = ns::Singleton<PopoverState>::peek();
        if (s && s->window && s->window->subviews().empty()) s->window->setHidden(true);
        if (s && s->hooks.didDismiss) s->hooks.didDismiss(*self, byUser);
        if (byUser)
            if (auto d = self->delegate_.lock()) d->popoverControllerDidDismissPopover(*self);
    });
}

void PopoverController::dismissPopoverAnimated(bool animated) { finishDismiss(animated, false); }

void PopoverController::tapOutside() {
    if (!visible_) return;
    auto self = std::static_pointer_cast<PopoverController>(shared_from_this());
    if (content_ && content_->isModalInPopover()) return;
    if (auto d = delegate_.lock(); d && !d->popoverControllerShouldDismissPopover(*this)) return;
    finishDismiss(true, true);
}

} // namespace ui

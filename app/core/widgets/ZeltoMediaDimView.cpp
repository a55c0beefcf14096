/*
 * Covers its superview with a dimming layer, either as a flat background colour or as a gradient
 * drawn in drawRect(). Joining a superview starts an observation of that view's bounds, which are
 * copied into the frame on each change; moving elsewhere or being destroyed ends it.
 */
#include "core/widgets/ZeltoMediaDimView.h"

#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"

ZeltoMediaDimView::ZeltoMediaDimView() : ZeltoMediaDimView(ui::Rect()) {}

ZeltoMediaDimView::ZeltoMediaDimView(const ui::Rect& frame) : ui::View(frame) { setUp(); }

ZeltoMediaDimView::~ZeltoMediaDimView() { stopObserving(); }

void ZeltoMediaDimView::setUp() {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setOpaque(false);
    setIsNewStyle(BPUtils::isIOS7AndLater());
}

void ZeltoMediaDimView::setIsNewStyle(bool on) {
    isNewStyle_ = on;
    setBackgroundColor(on ? ui::Color::colorWithWhite(0, 0.5) : ui::Color::clearColor());
    // Redraws so that a gradient painted earlier goes away, or appears, along with the colour
    // change.
    setNeedsDisplay();
}

void ZeltoMediaDimView::updateSize() {
    if (auto parent = superview()) setFrame(parent->bounds());
}

void ZeltoMediaDimView::stopObserving() {
    // A token of 0 means nothing is observed, so a repeated call does no harm.
    if (boundsToken_) ns::KVO::removeObserver(boundsToken_);
    boundsToken_ = 0;
    observed_ = nullptr;
}

void ZeltoMediaDimView::willMoveToSuperview(ui::View* newSuperview) {
    // Removal passes null, which also differs from observed_ and ends the observation; going back
    // into the same parent keeps it.
    if (observed_ && observed_ != newSuperview) stopObserving();
}

void ZeltoMediaDimView::didMoveToSuperview() {
    auto parent = superview();
    if (!parent) return;
    if (observed_ != parent.get()) {
        stopObserving();
        // Kept for comparing addresses; it is not dereferenced.
        observed_ = parent.get();
        ns::Weak<ZeltoMediaDimView> weak = self<ZeltoMediaDimView>();
        boundsToken_ = ns::KVO::addObserver(parent.get(), "bounds", ns::Weak<ns::Object>(self()),
                                            [weak](const ns::Value&, const ns::Value&) {
                                                if (auto dim = weak.lock()) dim->updateSize();
                                            });
    }
    // Takes the current size at once instead of waiting for the bounds to change.
    updateSize();
}

void ZeltoMediaDimView::drawRect(const ui::Rect&) {
    if (isNewStyle_) return;
    if (auto ctx = ui::currentContext()) ZeltoMediaDrawRadialDimming(*ctx, bounds());
}

/*
 * Draws a progress fraction in white on a clear background, as a filled pie or as a ring, and can
 * carry a spinning indicator as a subview. The setters store their value and ask for a new drawing
 * or layout pass; drawRect and layoutSubviews then work from the stored values and the current
 * bounds.
 */
#include "core/widgets/ZeltoMediaHudRoundProgressView.h"

#include <numbers>

#include "uikit/BezierPath.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"

ZeltoMediaHudRoundProgressView::ZeltoMediaHudRoundProgressView()
    : ZeltoMediaHudRoundProgressView(ui::Rect(0, 0, 37, 37)) {}

ZeltoMediaHudRoundProgressView::ZeltoMediaHudRoundProgressView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void ZeltoMediaHudRoundProgressView::setProgress(float p) {
    progress_ = p;
    setNeedsDisplay();
}

void ZeltoMediaHudRoundProgressView::setAnnular(bool on) {
    annular_ = on;
    setNeedsDisplay();
}

void ZeltoMediaHudRoundProgressView::setShowAnimation(bool on) {
    // Both branches test activity_, so repeating a value neither adds a second spinner nor removes
    // a missing one.
    if (on && !activity_) {
        activity_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
        activity_->startAnimating();
        addSubview(activity_);
        setNeedsLayout();
    } else if (!on && activity_) {
        activity_->stopAnimating();
        activity_->removeFromSuperview();
        activity_ = nullptr;
    }
}

void ZeltoMediaHudRoundProgressView::layoutSubviews() {
    if (activity_) activity_->setCenter({bounds().size.width / 2, bounds().size.height / 2});
}

void ZeltoMediaHudRoundProgressView::drawRect(const ui::Rect&) {
    if (!ui::currentContext()) return;
    // A quarter turn back from angle 0 is the top; progress 0.25 gives end 0, so the top right
    // quarter is covered.
    const ui::Float top = -std::numbers::pi / 2;
    ui::Float end = top + 2 * std::numbers::pi * progress_;
    ui::Rect b = bounds();
    ui::Point center{b.size.width / 2, b.size.height / 2};
    auto ctx = ui::currentContext();
    if (annular_) {
        // Half the line lies outside its path: at width 37 the radius is 16 and the stroke ends at
        // 18.5, the edge of the bounds.
        ui::Float radius = (b.size.width - 5) / 2;
        auto ring = ui::BezierPath::bezierPathWithArcCenter(center, radius, top, top + 2 * std::numbers::pi, true);
        ring->setLineWidth(5);
        ring->setLineCapStyle(ui::LineCap::Round);
        ctx->setStrokeColor(1, 1, 1, 0.1);
        ring->stroke();
        auto arc = ui::BezierPath::bezierPathWithArcCenter(center, radius, top, end, true);
        arc->setLineWidth(5);
        arc->setLineCapStyle(ui::LineCap::Round);
        ctx->setStrokeColor(1, 1, 1, 1);
        arc->stroke();
        return;
    }
    auto circle = ui::BezierPath::bezierPathWithOvalInRect(ui::Rect(2, 2, b.size.width - 4, b.size.height - 4));
    circle->setLineWidth(2);
    ctx->setFillColor(1, 1, 1, 0.1);
    circle->fill();
    ctx->setStrokeColor(1, 1, 1, 1);
    circle->stroke();
    // At zero the outline stands alone, with no wedge to fill.
    if (progress_ <= 0) return;
    auto pie = ui::BezierPath::bezierPath();
    pie->moveToPoint(center);
    pie->addArcWithCenter(center, (b.size.width - 4) / 2, top, end, true);
    pie->closePath();
    ctx->setFillColor(1, 1, 1, 1);
    pie->fill();
}

#include "uikit/PopupBalloonView.h"

#include <algorithm>
#include <cmath>

#include "uikit/BezierPath.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Label.h"

namespace ui {

namespace {
constexpr Float kPadX = 10, kPadY = 6;
constexpr Float kMaxTextWidth = 260;
constexpr Float kEdgeMargin = 4;
constexpr Float kCorner = 6;
constexpr Float kArrowHalfWidth = 7;
constexpr double kFadeDuration = 0.2;
} // namespace

PopupBalloonView::PopupBalloonView(std::string text, Float fontSize)
    : View(Rect()), text_(std::move(text)), fontSize_(fontSize) {
    setOpaque(false);
    setBackgroundColor(Color::clearColor());
    setUserInteractionEnabled(false);
    label_ = ns::make<Label>();
    label_->setText(text_);
    label_->setFont(Font::systemFontOfSize(fontSize_));
    label_->setTextColor(Color::whiteColor());
    label_->setBackgroundColor(Color::clearColor());
    label_->setNumberOfLines(0);
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(label_);
}

PopupBalloonView::~PopupBalloonView() = default;

Size PopupBalloonView::bodySize(Float maxWidth) const {
    Float textWidth = std::max<Float>(1, std::min(kMaxTextWidth, maxWidth - 2 * kPadX));
    Size t = label_->sizeThatFits(Size{textWidth, 0});
    return {std::ceil(std::min(t.width, textWidth)) + 2 * kPadX, std::ceil(t.height) + 2 * kPadY};
}

void PopupBalloonView::showAtPoint(Point point, const ns::Ref<View>& view, bool animated) {
    if (!view) return;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    ++generation_;
    shown_ = true;
    target_ = point;
    Rect area = view->bounds(); // what of the view is seen (a scroll view's bounds follow its offset)
    Size body = bodySize(area.size.width - 2 * kEdgeMargin);
    Float h = body.height + kArrowHeight;
    pointsDown_ = point.y - h >= area.minY() || point.y + h > area.maxY();
    Float x = point.x - body.width / 2;
    x = std::min(x, area.maxX() - kEdgeMargin - body.width);
    x = std::max(x, area.minX() + kEdgeMargin);
    Float y = pointsDown_ ? point.y - h : point.y;
    setFrame(Rect(x, y, body.width, h));
    arrowX_ = std::clamp(point.x - x, kCorner + kArrowHalfWidth, body.width - kCorner - kArrowHalfWidth);
    if (superviewPtr() != view.get()) view->addSubview(keep);
    else view->bringSubviewToFront(keep);
    setNeedsLayout();
    setNeedsDisplay();
    if (animated) {
        setAlpha(0);
        View::animateWithDuration(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void PopupBalloonView::dismissAnimated(bool animated) {
    if (!shown_) return;
    shown_ = false;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    if (!animated) {
        removeFromSuperview();
        return;
    }
    int generation = ++generation_;
    ns::Weak<View> weak = keep;
    View::animateWithDuration(
        kFadeDuration, [this] { setAlpha(0); },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<PopupBalloonView>(weak.lock());
            if (self && self->generation_ == generation) self->removeFromSuperview();
        });
}

void PopupBalloonView::layoutSubviews() {
    Float w = bounds().size.width, h = bounds().size.height - kArrowHeight;
    Float top = pointsDown_ ? 0 : kArrowHeight;
    label_->setFrame(Rect(kPadX, top + kPadY, std::max<Float>(0, w - 2 * kPadX), std::max<Float>(0, h - 2 * kPadY)));
}

void PopupBalloonView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Float w = bounds().size.width, h = bounds().size.height - kArrowHeight;
    Float top = pointsDown_ ? 0 : kArrowHeight;
    ctx->setFillColor(0, 0, 0, 0.8);
    BezierPath::bezierPathWithRoundedRect(Rect(0, top, w, h), kCorner)->fill();
    auto arrow = BezierPath::bezierPath();
    Float base = pointsDown_ ? h : kArrowHeight;
    Float tip = pointsDown_ ? h + kArrowHeight : 0;
    arrow->moveToPoint({arrowX_ - kArrowHalfWidth, base});
    arrow->addLineToPoint({arrowX_, tip});
    arrow->addLineToPoint({arrowX_ + kArrowHalfWidth, base});
    arrow->closePath();
    arrow->fill();
}

} // namespace ui

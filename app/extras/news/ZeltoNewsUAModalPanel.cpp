#include "extras/news/ZeltoNewsUAModalPanel.h"

#include <cmath>

#include <fmt/format.h>

#include "foundation/Random.h"
#include "uikit/BezierPath.h"
#include "uikit/Font.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"

namespace {

constexpr unsigned kFlexible = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;

ui::Rect inset(const ui::Rect& r, const ui::EdgeInsets& e) {
    return ui::Rect(r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right,
                    r.size.height - e.top - e.bottom);
}

void dropShadow(ui::Layer* l) {
    l->setShadowColor(ui::Color::blackColor());
    l->setShadowOffset({0, 4});
    l->setShadowOpacity(0.3f);
}

} // namespace

ns::Ref<ui::Image> ZeltoNewsUAModalPanel::closeImage(ui::Float scale) {
    // A white-ringed dark disc with a cross: the 22-point artwork, at 1x or 2x.
    const ui::Float s = 22;
    ui::beginImageContext({s, s}, false, scale > 1 ? 2 : 1);
    auto disc = ui::BezierPath::bezierPathWithOvalInRect(ui::Rect(1.5, 1.5, s - 3, s - 3));
    ui::Color::colorWithWhite(0.1, 1)->setFill();
    disc->fill();
    ui::Color::whiteColor()->setStroke();
    disc->setLineWidth(2);
    disc->stroke();
    auto cross = ui::BezierPath::bezierPath();
    cross->moveToPoint({7, 7});
    cross->addLineToPoint({15, 15});
    cross->moveToPoint({15, 7});
    cross->addLineToPoint({7, 15});
    cross->setLineWidth(2.5);
    cross->stroke();
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return image;
}

ZeltoNewsUAModalPanel::ZeltoNewsUAModalPanel(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 0.5));
    setAutoresizingMask(kFlexible);
    setTag(int(ns::Random::uniform(32768)));
    contentContainer_ = ns::make<ui::View>(bounds());
    contentContainer_->setAutoresizingMask(kFlexible);
    addSubview(contentContainer_);
}

std::string ZeltoNewsUAModalPanel::description() const { return fmt::format("<{} {}>", className(), tag()); }

void ZeltoNewsUAModalPanel::setCornerRadius(ui::Float r) {
    cornerRadius_ = r;
    roundedRect()->layer()->setCornerRadius(r);
}

void ZeltoNewsUAModalPanel::setBorderWidth(ui::Float w) {
    borderWidth_ = w;
    roundedRect()->layer()->setBorderWidth(w);
}

void ZeltoNewsUAModalPanel::setBorderColor(const ns::Ref<ui::Color>& c) {
    borderColor_ = c;
    roundedRect()->layer()->setBorderColor(c);
}

void ZeltoNewsUAModalPanel::setContentColor(const ns::Ref<ui::Color>& c) {
    contentColor_ = c;
    roundedRect()->setBackgroundColor(c);
}

const ns::Ref<ui::View>& ZeltoNewsUAModalPanel::roundedRect() {
    if (!roundedRect_) {
        roundedRect_ = ns::make<ui::View>(ui::Rect());
        roundedRect_->layer()->setMasksToBounds(true);
        roundedRect_->setBackgroundColor(contentColor_);
        roundedRect_->layer()->setBorderColor(borderColor_);
        roundedRect_->layer()->setBorderWidth(borderWidth_);
        roundedRect_->layer()->setCornerRadius(cornerRadius_);
        contentContainer_->insertSubviewAtIndex(roundedRect_, 0);
    }
    return roundedRect_;
}

const ns::Ref<ui::View>& ZeltoNewsUAModalPanel::contentView() {
    if (!contentView_) {
        contentView_ = ns::make<ui::View>(ui::Rect());
        contentView_->setBackgroundColor(ui::Color::clearColor());
        contentView_->setClipsToBounds(true);
        contentContainer_->insertSubviewAboveSubview(contentView_, roundedRect());
    }
    return contentView_;
}

const ns::Ref<ui::Button>& ZeltoNewsUAModalPanel::closeButton() {
    if (!closeButton_) {
        auto screen = ui::Screen::mainScreen();
        ui::Float scale = screen ? screen->scale() : 1;
        closeButton_ = ns::make<ui::Button>(ui::Rect(0, 0, 44, 44));
        closeButton_->setImage(closeImage(scale));
        closeButton_->setAccessibilityLabel("Close");
        dropShadow(closeButton_->layer());
        ns::Weak<ZeltoNewsUAModalPanel> weak = self<ZeltoNewsUAModalPanel>();
        closeButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->closePressed();
        }, ui::ControlEventTouchUpInside);
        contentContainer_->insertSubviewAboveSubview(closeButton_, contentView());
    }
    return closeButton_;
}

const ns::Ref<ui::Button>& ZeltoNewsUAModalPanel::actionButton() {
    if (!actionButton_) {
        actionButton_ = ns::make<ui::Button>(ui::Rect());
        auto normal = ui::Image::imageNamed("modalButton.png");
        auto selected = ui::Image::imageNamed("modalButton-selected.png");
        auto stretch = [](const ns::Ref<ui::Image>& i) -> ns::Ref<ui::Image> {
            if (!i) return nullptr;
            int half = int(i->size().width / 2);
            return i->resizableImageWithCapInsets({0, ui::Float(half), 0, ui::Float(half)});
        };
        actionButton_->setBackgroundImage(stretch(normal));
        actionButton_->setBackgroundImage(stretch(selected), ui::ControlStateHighlighted);
        dropShadow(actionButton_->layer());
        actionButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(11));
        actionButton_->setTitleColor(ui::Color::whiteColor());
        actionButton_->setTitleColor(ui::Color::grayColor(), ui::ControlStateHighlighted);
        actionButton_->setContentEdgeInsets({4, 8, 4, 8});
        ns::Weak<ZeltoNewsUAModalPanel> weak = self<ZeltoNewsUAModalPanel>();
        actionButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->actionPressed();
        }, ui::ControlEventTouchUpInside);
        contentContainer_->insertSubviewAboveSubview(actionButton_, contentView());
    }
    return actionButton_;
}

ui::Rect ZeltoNewsUAModalPanel::roundedRectFrame() const { return inset(frame(), margin_); }

ui::Rect ZeltoNewsUAModalPanel::closeButtonFrame() {
    ui::Rect r = roundedRectFrame();
    ui::Size s = closeButton()->frame().size;
    return ui::Rect(r.origin.x, r.origin.y, s.width, s.height);
}

ui::Rect ZeltoNewsUAModalPanel::actionButtonFrame() {
    auto& b = actionButton();
    if (b->titleForState(ui::ControlStateNormal).empty()) return ui::Rect();
    b->sizeToFit();
    ui::Rect r = roundedRectFrame();
    ui::Size s = b->frame().size;
    return ui::Rect(r.maxX() - s.width + 11, r.origin.y - std::floor(s.height / 2), s.width, s.height);
}

ui::Rect ZeltoNewsUAModalPanel::contentViewFrame() const { return inset(roundedRectFrame(), padding_); }

void ZeltoNewsUAModalPanel::layoutSubviews() {
    ui::View::layoutSubviews();
    roundedRect()->setFrame(roundedRectFrame());
    closeButton()->setFrame(closeButtonFrame());
    actionButton()->setFrame(actionButtonFrame());
    contentView()->setFrame(contentViewFrame());
}

void ZeltoNewsUAModalPanel::closePressed() {
    auto keep = self<ZeltoNewsUAModalPanel>();
    if (auto d = delegate()) {
        if (auto answer = d->shouldCloseModalPanel(*this)) {
            if (*answer) hide();
            return;
        }
    }
    if (onClosePressed_) {
        auto block = onClosePressed_;
        block(*this);
        return;
    }
    hide();
}

void ZeltoNewsUAModalPanel::actionPressed() {
    auto keep = self<ZeltoNewsUAModalPanel>();
    if (auto d = delegate(); d && d->didSelectActionButton(*this)) return;
    if (onActionPressed_) {
        auto block = onActionPressed_;
        block(*this);
    }
}

void ZeltoNewsUAModalPanel::scaleContainer(ui::Float s) {
    contentContainer_->setTransform(ui::AffineTransform::scale(s, s));
}

void ZeltoNewsUAModalPanel::showFromPoint(ui::Point point) {
    startEndPoint_ = point;
    contentContainer_->setCenter(point);
    show();
}

void ZeltoNewsUAModalPanel::show() {
    if (auto d = delegate()) d->willShowModalPanel(*this);
    showAnimationStarting();
    setAlpha(0);
    scaleContainer(0.00001f);
    ns::Weak<ZeltoNewsUAModalPanel> weak = self<ZeltoNewsUAModalPanel>();
    auto finished = [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->showAnimationFinished();
        if (auto d = s->delegate()) d->didShowModalPanel(*s);
    };
    ui::View::animateWithDuration(
        kShowDuration, 0, ui::ViewAnimationOptionCurveEaseOut,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->setAlpha(1);
            s->contentContainer_->setCenter(ui::Point{s->bounds().size.width / 2, s->bounds().size.height / 2});
            s->scaleContainer(s->shouldBounce_ ? 1.05f : 1.0f);
        },
        [weak, finished](bool) {
            auto s = weak.lock();
            if (!s) return;
            if (!s->shouldBounce_) return finished();
            s->showAnimationPart1Finished();
            ui::View::animateWithDuration(kBounceStep, [weak] { if (auto p = weak.lock()) p->scaleContainer(0.95f); },
                [weak, finished](bool) {
                    auto p = weak.lock();
                    if (!p) return;
                    p->showAnimationPart2Finished();
                    ui::View::animateWithDuration(kBounceStep, [weak] { if (auto q = weak.lock()) q->scaleContainer(1.02f); },
                        [weak, finished](bool) {
                            auto q = weak.lock();
                            if (!q) return;
                            q->showAnimationPart3Finished();
                            ui::View::animateWithDuration(kBounceStep,
                                [weak] { if (auto r = weak.lock()) r->contentContainer_->setTransform(ui::AffineTransform::identity()); },
                                [finished](bool) { finished(); });
                        });
                });
        });
}

void ZeltoNewsUAModalPanel::hideAnimated(std::function<void(bool)> then) {
    ns::Weak<ZeltoNewsUAModalPanel> weak = self<ZeltoNewsUAModalPanel>();
    ui::View::animateWithDuration(
        kHideDuration,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->setAlpha(0);
            if (s->startEndPoint_.x != 0 || s->startEndPoint_.y != 0) s->contentContainer_->setCenter(s->startEndPoint_);
            s->scaleContainer(0.0001f);
        },
        std::move(then));
}

void ZeltoNewsUAModalPanel::hide() {
    if (auto d = delegate()) d->willCloseModalPanel(*this);
    ns::Ref<ZeltoNewsUAModalPanel> keep = self<ZeltoNewsUAModalPanel>();
    hideAnimated([keep](bool) {
        if (auto d = keep->delegate()) d->didCloseModalPanel(*keep);
        keep->removeFromSuperview();
    });
}

void ZeltoNewsUAModalPanel::hideWithOnComplete(std::function<void(bool)> onComplete) {
    ns::Ref<ZeltoNewsUAModalPanel> keep = self<ZeltoNewsUAModalPanel>();
    hideAnimated([keep, onComplete](bool finished) {
        if (onComplete) onComplete(finished);
    });
}

// --- the gradient view ---

ZeltoNewsUARoundedRectView::ZeltoNewsUARoundedRectView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
}

void ZeltoNewsUARoundedRectView::setRadius(int r) {
    radius_ = r;
    layer()->setCornerRadius(ui::Float(r));
    setNeedsDisplay();
}

void ZeltoNewsUARoundedRectView::setColors(const float components[8]) {
    for (int i = 0; i < 8; ++i) colorComponents_[i] = components[i];
    setNeedsDisplay();
}

void ZeltoNewsUARoundedRectView::drawRect(const ui::Rect&) {
    auto ctx = ui::currentContext();
    if (!ctx) return;
    std::vector<ui::Float> c(colorComponents_, colorComponents_ + 8);
    auto gradient = ui::Gradient::gradientWithColorComponents(c);
    ui::Rect b = bounds();
    ui::BezierPath::bezierPathWithRoundedRect(b, ui::Float(radius_))->addClip();
    ctx->drawLinearGradient(*gradient, {0, b.minY()}, {0, b.maxY()}, 0);
}

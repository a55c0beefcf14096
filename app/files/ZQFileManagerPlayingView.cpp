#include "files/ZQFileManagerPlayingView.h"

#include <algorithm>
#include <cmath>

#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "uikit/GraphicsContext.h"

ZQFileManagerPlayingView::ZQFileManagerPlayingView(const ui::Rect& frame)
    : ui::Button(frame), barColor_(ui::Color::colorWithRed(52 / 255.0, 128 / 255.0, 254 / 255.0, 1)) {}

ZQFileManagerPlayingView::~ZQFileManagerPlayingView() {
    if (observation_) ns::NotificationCenter::defaultCenter().removeObserver(observation_);
}

void ZQFileManagerPlayingView::setAutoDetectPlaying(bool on) {
    if (on == autoDetectPlaying_) return;
    autoDetectPlaying_ = on;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (!on) {
        center.removeObserver(observation_);
        observation_ = 0;
        return;
    }
    ns::Weak<ZQFileManagerPlayingView> weak =
        std::static_pointer_cast<ZQFileManagerPlayingView>(shared_from_this());
    observation_ = center.addObserver(ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
                                      [weak](const ns::Notification&) {
                                          if (auto self = weak.lock()) self->checkState();
                                      });
    checkState();
}

void ZQFileManagerPlayingView::checkState() {
    auto player = ZeltoMediaPlayerServices::installed();
    if (player && player->isPlaying() && !player->isPaused())
        startAnimating();
    else
        stopAnimating();
}

void ZQFileManagerPlayingView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setNeedsDisplay();
}

void ZQFileManagerPlayingView::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
}

ui::EdgeInsets ZQFileManagerPlayingView::barsEdgeInset() const {
    if (w_ == 0 || h_ == 0) return barsEdgeInset_;
    ui::Float sx = bounds().width() / w_, sy = bounds().height() / h_;
    return {barsEdgeInset_.top * sy, barsEdgeInset_.left * sx, barsEdgeInset_.bottom * sy, barsEdgeInset_.right * sx};
}

void ZQFileManagerPlayingView::setBarsEdgeInset(const ui::EdgeInsets& insets) {
    if (insets == barsEdgeInset_) return;
    w_ = bounds().width();
    h_ = bounds().height();
    barsEdgeInset_ = insets;
    reInit();
}

void ZQFileManagerPlayingView::setThinBars(bool thin) {
    if (thin == thinBars_) return;
    thinBars_ = thin;
    reInit();
}

void ZQFileManagerPlayingView::setBarColor(const ns::Ref<ui::Color>& color) {
    if (color == barColor_) return;
    barColor_ = color;
    setNeedsDisplay();
}

void ZQFileManagerPlayingView::layoutSubviews() {
    ui::Button::layoutSubviews();
    reInit();
}

void ZQFileManagerPlayingView::reInit() {
    ui::EdgeInsets in = barsEdgeInset();
    int n = 3;
    if (thinBars_) n = std::max(1, static_cast<int>(bounds().width() - in.left - in.right) / 2);
    if (n == barCount_) return;
    barCount_ = n;
    setNeedsDisplay();
}

void ZQFileManagerPlayingView::drawRect(const ui::Rect& rect) {
    if (barCount_ == 0) {
        ui::Button::drawRect(rect);
        return;
    }
    auto ctx = ui::currentContext();
    if (!ctx) return;
    ui::EdgeInsets in = barsEdgeInset();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Float U = W - in.left - in.right, V = std::max<ui::Float>(H - in.top - in.bottom, 0);
    int n = barCount_;
    ctx->setFillColor(barColor_);
    // The still shape: a wave of thin bars, or a rising staircase of wide ones.
    for (int i = 0; i < n; ++i) {
        ui::Float p = ui::Float(i + 1) / n;
        ui::Float f = thinBars_ ? (0.8f * float(std::sin(5.0 * p + 0.31415927)) + 0.2f + 1) / 2 : p;
        ui::Float h = f * V;
        ctx->fillRect(ui::Rect(in.left + i * U / n, H - in.bottom - h, U / (2 * n), h));
    }
}

#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayingView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Date.h"
#include "foundation/Random.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/GraphicsContext.h"

namespace {
double now() { return ns::Date::now().timeIntervalSinceReferenceDate(); }
unsigned draw11() { return ns::Random::next() % 11; }
} // namespace

ZeltoMediaPlayingView::ZeltoMediaPlayingView(const ui::Rect& frame)
    : ui::Button(frame), barColor_(ui::Color::colorWithRed(52 / 255.0, 128 / 255.0, 254 / 255.0, 1)) {}

ZeltoMediaPlayingView::~ZeltoMediaPlayingView() {
    if (observation_) ns::NotificationCenter::defaultCenter().removeObserver(observation_);
    if (displayLink_) displayLink_->invalidate();
}

bool ZeltoMediaPlayingView::playerIsPlaying() {
    // The player as the library sees it: asking does not make a player where none is yet.
    auto player = ZeltoMediaPlayerServices::installed();
    return player && player->isPlaying() && !player->isPaused();
}

void ZeltoMediaPlayingView::setAutoDetectPlaying(bool on) {
    if (on == autoDetectPlaying_) return;
    autoDetectPlaying_ = on;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (!on) {
        center.removeObserver(observation_);
        observation_ = 0;
        return;
    }
    ns::Weak<ZeltoMediaPlayingView> weak = self<ZeltoMediaPlayingView>();
    observation_ = center.addObserver(ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
                                      [weak](const ns::Notification&) {
                                          if (auto s = weak.lock()) s->checkState();
                                      });
    checkState();
}

void ZeltoMediaPlayingView::checkState() {
    if (playerIsPlaying()) startAnimating();
    else stopAnimating();
}

void ZeltoMediaPlayingView::startAnimating() {
    if (displayLink_) return;
    // Every screen refresh; the timer holds the view weakly so a view may go while it animates.
    ns::Weak<ZeltoMediaPlayingView> weak = self<ZeltoMediaPlayingView>();
    displayLink_ = ns::Timer::timer(1.0 / 60, true, [weak](ns::Timer& t) {
        if (auto s = weak.lock()) s->refresh();
        else t.invalidate();
    });
    ns::RunLoop::current().addTimer(displayLink_, ns::RunLoopCommonModes);
}

void ZeltoMediaPlayingView::stopAnimating() {
    if (displayLink_) displayLink_->invalidate();
    displayLink_ = nullptr;
    setNeedsDisplay();
}

void ZeltoMediaPlayingView::refresh() {
    double t = now();
    for (auto& bar : bars_) {
        if (bar.endTime < 0.0001 || t >= bar.endTime) {
            double from = bar.endTime < 0.0001 ? 0.1 + draw11() * 0.09 : bar.endScale;
            bar.startTime = t;
            bar.endTime = t + 0.14 + draw11() * 0.006;
            bar.startScale = from;
            bar.endScale = 0.1 + draw11() * 0.09;
        }
    }
    setNeedsDisplay();
}

ui::EdgeInsets ZeltoMediaPlayingView::barsEdgeInset() const {
    if (w_ == 0 || h_ == 0) return barsEdgeInset_;
    ui::Float sx = bounds().width() / w_, sy = bounds().height() / h_;
    return {barsEdgeInset_.top * sy, barsEdgeInset_.left * sx, barsEdgeInset_.bottom * sy, barsEdgeInset_.right * sx};
}

void ZeltoMediaPlayingView::setBarsEdgeInset(const ui::EdgeInsets& insets) {
    if (insets == barsEdgeInset_) return;
    w_ = bounds().width();
    h_ = bounds().height();
    barsEdgeInset_ = insets;
    reInit();
}

void ZeltoMediaPlayingView::setThinBars(bool thin) {
    if (thin == thinBars_) return;
    thinBars_ = thin;
    reInit();
}

void ZeltoMediaPlayingView::setBarColor(const ns::Ref<ui::Color>& color) {
    if (color == barColor_) return;
    barColor_ = color;
    setNeedsDisplay();
}

void ZeltoMediaPlayingView::layoutSubviews() {
    ui::Button::layoutSubviews();
    reInit();
}

void ZeltoMediaPlayingView::reInit() {
    ui::EdgeInsets in = barsEdgeInset();
    int n = 3;
    if (thinBars_) n = std::max(1, static_cast<int>(bounds().width() - in.left - in.right) / 2);
    if (n == barCount()) return;
    bars_.assign(n, Bar());
    setNeedsDisplay();
}

double ZeltoMediaPlayingView::scaleOf(const Bar& bar, int i, double t) const {
    if (isAnimating()) {
        if (bar.endTime < 0.0001) return 0;
        double q = std::clamp((t - bar.startTime) / (bar.endTime - bar.startTime), 0.0, 1.0);
        return bar.startScale + (bar.endScale - bar.startScale) * q;
    }
    int n = barCount();
    double p = double(i + 1) / n;
    if (!thinBars_) return p;
    return (0.8 * float(std::sin(5.0 * p + 0.31415927)) + 0.2 + 1) / 2;
}

std::vector<double> ZeltoMediaPlayingView::barHeights() const {
    std::vector<double> out;
    double t = now();
    for (int i = 0; i < barCount(); ++i) out.push_back(scaleOf(bars_[i], i, t));
    return out;
}

void ZeltoMediaPlayingView::drawRect(const ui::Rect& rect) {
    if (bars_.empty()) {
        ui::Button::drawRect(rect);
        return;
    }
    auto ctx = ui::currentContext();
    if (!ctx) return;
    ui::EdgeInsets in = barsEdgeInset();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Float U = W - in.left - in.right, V = std::max<ui::Float>(H - in.top - in.bottom, 0);
    int n = barCount();
    ctx->setFillColor(barColor_);
    double t = now();
    for (int i = 0; i < n; ++i) {
        ui::Float h = ui::Float(scaleOf(bars_[i], i, t)) * V;
        ctx->fillRect(ui::Rect(in.left + i * U / n, H - in.bottom - h, U / (2 * n), h));
    }
}

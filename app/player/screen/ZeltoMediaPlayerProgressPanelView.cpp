#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerProgressPanelView.h"

#include <algorithm>
#include <cmath>

#include "core/BPUtils.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerInfoPanelView.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaPlayerView.h"
#include "uikit/Font.h"

namespace {
constexpr unsigned kSeekUpEvents = ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside | ui::ControlEventTouchCancel;

ns::Ref<ui::Label> makeTimeLabel() {
    auto l = ns::make<ui::Label>();
    l->setBackgroundColor(ui::Color::clearColor());
    l->setTextColor(BPUtils::isIOS7AndLater() ? ui::Color::blackColor() : ui::Color::whiteColor());
    l->setText("(N/A)");
    l->setFont(BPUtils::isIOS7AndLater() ? ui::Font::systemFontOfSize(12) : ui::Font::boldSystemFontOfSize(12));
    l->setTextAlignment(ui::TextAlignment::Center);
    return l;
}

void skin(ui::Slider& s, int cap) {
    s.setThumbImage(ZeltoMediaPlayerImage("toolbar/progresspanel/thumb"));
    auto track = [cap](const char* name) -> ns::Ref<ui::Image> {
        auto i = ZeltoMediaPlayerImage(std::string("toolbar/progresspanel/") + name);
        if (!i) return nullptr;
        ui::Float c = cap > 0 ? cap : std::min<ui::Float>(i->size().width / 2, 10);
        return i->resizableImageWithCapInsets({0, c, 0, c}, ui::ImageResizingMode::Stretch);
    };
    s.setMinimumTrackImage(track("min"));
    s.setMaximumTrackImage(track("max"));
}

std::string minutesAndSeconds(const char* format, double q) {
    int m = 0, s = 0;
    if (q > 0) {
        m = static_cast<int>(q / 60);
        s = static_cast<int>(q - 60.0 * m);
    }
    return ZeltoMediaFormat(ZeltoMediaLocalized(format), m, s);
}

ns::Ref<ZeltoMediaPlayerInfoPanelView> infoPanelOf(ZeltoMediaPlayerController* c) {
    if (!c || !c->isViewLoaded()) return nullptr;
    auto v = std::dynamic_pointer_cast<ZeltoMediaPlayerView>(c->view());
    return v ? v->infoPanel() : nullptr;
}
} // namespace

ZeltoMediaPlayerProgressPanelView::ZeltoMediaPlayerProgressPanelView() {
    setBackgroundColor(ui::Color::clearColor());
    slider_ = ns::make<ZeltoMediaPlayerSlider>();
    slider_->setAccessibilityLabel("Seek");
    slider_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    slider_->setExclusiveTouch(true);
    skin(*slider_, 0);
    addSubview(slider_);
    elapsed_ = makeTimeLabel();
    addSubview(elapsed_);
    remained_ = makeTimeLabel();
    remained_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    addSubview(remained_);
    setUserInteractionEnabled(true);
}

ZeltoMediaPlayerProgressPanelView::~ZeltoMediaPlayerProgressPanelView() {
    if (seekTimer_) seekTimer_->invalidate();
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (echoSlider_) echoSlider_->removeTarget(nullptr, "", ui::ControlEventAllEvents);
}

void ZeltoMediaPlayerProgressPanelView::connect(const ns::Ref<ui::Slider>& s) {
    ns::Weak<ZeltoMediaPlayerProgressPanelView> weak = self<ZeltoMediaPlayerProgressPanelView>();
    s->addTarget(nullptr, [weak](ns::Object* sender) {
        if (auto p = weak.lock()) p->actionSeekChanged(*static_cast<ui::Slider*>(sender));
    }, ui::ControlEventValueChanged, "actionSeekChanged:");
    s->addTarget(nullptr, [weak](ns::Object* sender) {
        if (auto p = weak.lock()) p->actionSeekUp(*static_cast<ui::Slider*>(sender));
    }, kSeekUpEvents, "actionSeekUp:");
    s->addTarget(nullptr, [weak](ns::Object*) {
        if (auto p = weak.lock()) p->actionSeekDown();
    }, ui::ControlEventTouchDown, "actionSeekDown");
}

void ZeltoMediaPlayerProgressPanelView::styleEcho(const ns::Ref<ui::Label>& l) {
    if (!l) return;
    l->setBackgroundColor(ui::Color::clearColor());
    l->setTextColor(BPUtils::isIOS7AndLater() ? ui::Color::blackColor() : ui::Color::whiteColor());
    l->setFont(ui::Font::boldSystemFontOfSize(12));
    l->setTextAlignment(ui::TextAlignment::Center);
}

void ZeltoMediaPlayerProgressPanelView::setEchoElapsedLabel(const ns::Ref<ui::Label>& l) {
    echoElapsed_ = l;
    styleEcho(l);
    if (l) l->setText(elapsed_->text());
}

void ZeltoMediaPlayerProgressPanelView::setEchoRemainedLabel(const ns::Ref<ui::Label>& l) {
    echoRemained_ = l;
    styleEcho(l);
    if (l) l->setText(remained_->text());
}

void ZeltoMediaPlayerProgressPanelView::setEchoSeekSlider(const ns::Ref<ui::Slider>& s) {
    if (echoSlider_) {
        echoSlider_->removeTarget(nullptr, "actionSeekChanged:", ui::ControlEventValueChanged);
        echoSlider_->removeTarget(nullptr, "actionSeekUp:", kSeekUpEvents);
        echoSlider_->removeTarget(nullptr, "actionSeekDown", ui::ControlEventTouchDown);
    }
    echoSlider_ = s;
    if (!s) return;
    if (auto scrub = std::dynamic_pointer_cast<ZeltoMediaPlayerSlider>(s)) {
        scrub->setScrubbingSpeeds({1.0f, 0.5f, 0.25f});
        scrub->setScrubbingSpeedChangePositions({0, 50.5f, 100.25f});
    }
    skin(*s, 10);
    connect(s);
}

void ZeltoMediaPlayerProgressPanelView::setPlayerController(ZeltoMediaPlayerController* controller) {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    tokens_.clear();
    controller_ = controller;
    if (tokens_.empty() && !slider_->allControlEvents()) connect(slider_);
    ns::Weak<ZeltoMediaPlayerProgressPanelView> weak = self<ZeltoMediaPlayerProgressPanelView>();
    if (controller)
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeStateNotification,
                                 ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                 ZeltoMediaPlayerControllerDidChangeSettingsNotification})
            tokens_.push_back(center.addObserver(name, ns::Value(controller->self()), [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->updateUI();
            }));
    updateUI();
}

void ZeltoMediaPlayerProgressPanelView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float W = bounds().width(), H = bounds().height();
    slider_->setFrame(ui::Rect(0, 0, std::max<ui::Float>(W - 100, 0), H));
    slider_->setCenter(ui::Point(W / 2, H / 2));
    bringSubviewToFront(slider_);
    elapsed_->setFrame(ui::Rect(0, 0, 46, 20));
    elapsed_->setCenter(ui::Point(27, H / 2));
    remained_->setFrame(ui::Rect(0, 0, 46, 20));
    remained_->setCenter(ui::Point(W - 25 - 2, H / 2));
    updateScrubbingSpeedLabel();
}

void ZeltoMediaPlayerProgressPanelView::didMoveToSuperview() {
    ui::View::didMoveToSuperview();
    setNeedsLayout();
}

void ZeltoMediaPlayerProgressPanelView::updateUI() {
    if (controller_ && controller_->isPlaying()) {
        if (!seekTimer_) {
            ns::Weak<ZeltoMediaPlayerProgressPanelView> weak = self<ZeltoMediaPlayerProgressPanelView>();
            seekTimer_ = ns::Timer::timer(0.04, true, [weak](ns::Timer& t) {
                if (auto s = weak.lock()) s->updateTimeLabels();
                else t.invalidate();
            });
            ns::RunLoop::current().addTimer(seekTimer_, ns::DefaultRunLoopMode);
        }
    } else {
        if (seekTimer_) seekTimer_->invalidate();
        seekTimer_ = nullptr;
        slider_->setValue(0);
        if (echoSlider_) echoSlider_->setValue(slider_->value());
    }
    updateTimeLabels();
}

void ZeltoMediaPlayerProgressPanelView::updateTimeLabels() {
    if (isSeeking_ || !controller_) return;
    double t = controller_->isPlaying() ? controller_->currentItemTime() : controller_->savedPositionForCurrentItem();
    updateTimeLabels(t);
    // Whether an item has ended is the low-level player's to say (its end, or its own
    // duration), not the stored one: a stored duration may be short of the real length.
}

void ZeltoMediaPlayerProgressPanelView::updateTimeLabels(double t) {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    double d = item ? item->duration() : 0;
    if (controller_ && controller_->isPlaying() && controller_->lowLevelPlayer()) {
        double own = controller_->lowLevelPlayer()->duration();
        if (own > 0) d = own;
    }
    if (d > 0) {
        if (!isSeeking_) slider_->setValue(static_cast<float>(std::clamp(t / d, 0.0, 1.0)));
        elapsed_->setText(elapsedText(t));
        remained_->setText(remainedText(d, t));
    } else {
        if (!isSeeking_) slider_->setValue(0);
        elapsed_->setText(ZeltoMediaLocalized("(N/A)"));
        remained_->setText(ZeltoMediaLocalized("(N/A)"));
    }
    if (echoSlider_ && !isSeeking_) echoSlider_->setValue(slider_->value());
    if (echoElapsed_) echoElapsed_->setText(elapsed_->text());
    if (echoRemained_) echoRemained_->setText(remained_->text());
}

std::string ZeltoMediaPlayerProgressPanelView::elapsedText(double t) { return minutesAndSeconds("%d:%02d", t); }

std::string ZeltoMediaPlayerProgressPanelView::remainedText(double d, double t) {
    return minutesAndSeconds("-%d:%02d", d - t);
}

void ZeltoMediaPlayerProgressPanelView::actionSeekDown() {
    isSeeking_ = true;
    updateScrubbingSpeedLabel();
    if (auto info = infoPanelOf(controller_))
        info->setArtistAndAlbumLabelText(ZeltoMediaLocalized("Slide your finger down to adjust the scrubbing rate."));
}

void ZeltoMediaPlayerProgressPanelView::actionSeekChanged(ui::Slider& sender) {
    if (!slider_->isTracking() && !(echoSlider_ && echoSlider_->isTracking())) return;
    updateScrubbingSpeedLabel();
    ui::Slider& other = &sender == slider_.get() && echoSlider_ ? *echoSlider_ : *slider_;
    if (&other != &sender) other.setValue(sender.value());
    auto item = controller_ ? controller_->currentItem() : nullptr;
    double d = item ? item->duration() : 0;
    if (controller_ && controller_->isPlaying() && controller_->lowLevelPlayer() && controller_->lowLevelPlayer()->duration() > 0)
        d = controller_->lowLevelPlayer()->duration();
    updateTimeLabels(d * sender.value());
}

void ZeltoMediaPlayerProgressPanelView::actionSeekUp(ui::Slider& sender) {
    if (isSeeking_) {
        isSeeking_ = false;
        if (controller_) {
            controller_->seekTo(sender.value());
            // With no player the chosen point waits for the next start.
            if (!controller_->isPlaying()) controller_->setCurrentSeekPosition(sender.value());
        }
    }
    if (auto info = infoPanelOf(controller_)) info->setPlayerController(info->playerController());
}

void ZeltoMediaPlayerProgressPanelView::updateScrubbingSpeedLabel() {
    if (!isSeeking_) return;
    auto info = infoPanelOf(controller_);
    if (!info) return;
    static const char* const texts[] = {"High-Speed Scrubbing", "Half-Speed Scrubbing", "Quarter-Speed Scrubbing"};
    int i = slider_->currentScrubbingSpeedIndex();
    info->setSongLabelText(ZeltoMediaLocalized(i >= 0 && i < 3 ? texts[i] : "Fine Scrubbing"));
}

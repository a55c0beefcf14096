#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerInfoPanelView.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/Application.h"
#include "uikit/Font.h"
#include "uikit/GradientLayer.h"
#include "uikit/Window.h"

// --- DoubleLabel ---

void DoubleLabel::setIsDoubleText(bool on) {
    if (on == isDoubleText_) return;
    isDoubleText_ = on;
    setNeedsDisplay();
}

ui::Float DoubleLabel::textWidth() const {
    if (text().empty()) return 0;
    return font()->widthOfString(text());
}

void DoubleLabel::drawTextInRect(const ui::Rect& r) {
    if (!isDoubleText_) {
        ui::Label::drawTextInRect(r);
        return;
    }
    ui::Float w = textWidth();
    ui::Label::drawTextInRect(ui::Rect(0, r.y(), w, r.height()));
    ui::Label::drawTextInRect(ui::Rect(w + spaceWidth_, r.y(), w, r.height()));
}

// --- ZeltoMediaAnimation ---

ZeltoMediaAnimation::~ZeltoMediaAnimation() {
    if (timer_) timer_->invalidate();
}

void ZeltoMediaAnimation::animation(std::function<void(double)> block, double d) {
    time_ = 0;
    duration_ = d > 1.0 / 60 ? d : 1.0 / 60;
    block_ = std::move(block);
    ns::Weak<ZeltoMediaAnimation> weak = self<ZeltoMediaAnimation>();
    timer_ = ns::Timer::timer(1.0 / 60, true, [weak](ns::Timer& t) {
        if (auto s = weak.lock()) s->animationAction();
        else t.invalidate();
    });
    ns::RunLoop::current().addTimer(timer_, ns::DefaultRunLoopMode);
    animationAction();
}

void ZeltoMediaAnimation::animationAction() {
    if (!block_) return;
    if (time_ < duration_) {
        auto block = block_;
        block(time_);
        time_ += 1.0 / 60;
        return;
    }
    time_ = duration_;
    auto block = std::move(block_);
    block_ = nullptr;
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    block(duration_);
}

// --- ZeltoMediaPlayerInfoPanelView ---

namespace {
ns::Ref<DoubleLabel> makeLine(const ns::Ref<ui::Font>& font) {
    auto l = ns::make<DoubleLabel>();
    l->setSpaceWidth(20);
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setFont(font);
    l->setBackgroundColor(ui::Color::clearColor());
    l->setLineBreakMode(ui::LineBreakMode::TruncatingMiddle);
    l->setTextColor(BPUtils::isIOS7AndLater() ? ui::Color::blackColor() : ui::Color::whiteColor());
    return l;
}
} // namespace

ZeltoMediaPlayerInfoPanelView::ZeltoMediaPlayerInfoPanelView() {
    // Both ends of the strip fade out (the stops follow the width at each layout).
    fadeGradient_ = ns::make<ui::GradientLayer>();
    fadeGradient_->setColors({ui::Color::clearColor(), ui::Color::blackColor(), ui::Color::blackColor(), ui::Color::clearColor()});
    fadeGradient_->setStartPoint(ui::Point(0, 0.5));
    fadeGradient_->setEndPoint(ui::Point(1, 0.5));
    layer()->setMask(fadeGradient_);
    songLabel_ = makeLine(ui::Font::boldSystemFontOfSize(19));
    addSubview(songLabel_);
    artistAndAlbumLabel_ = makeLine(ui::Font::systemFontOfSize(13));
    addSubview(artistAndAlbumLabel_);
}

ZeltoMediaPlayerInfoPanelView::~ZeltoMediaPlayerInfoPanelView() {
    auto& c = ns::NotificationCenter::defaultCenter();
    if (itemToken_) c.removeObserver(itemToken_);
    if (orientationToken_) c.removeObserver(orientationToken_);
}

void ZeltoMediaPlayerInfoPanelView::setPlayerController(ZeltoMediaPlayerController* controller) {
    auto& center = ns::NotificationCenter::defaultCenter();
    if (itemToken_) center.removeObserver(itemToken_);
    itemToken_ = 0;
    controller_ = controller;
    ns::Weak<ZeltoMediaPlayerInfoPanelView> weak = self<ZeltoMediaPlayerInfoPanelView>();
    if (controller)
        itemToken_ = center.addObserver(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                        ns::Value(controller->self()), [weak](const ns::Notification&) {
                                            if (auto s = weak.lock()) s->updateLabelsText();
                                        });
    if (!orientationToken_)
        orientationToken_ = center.addObserver(
            ui::ApplicationWillChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification& n) {
                auto s = weak.lock();
                if (!s) return;
                auto coming = static_cast<ui::InterfaceOrientation>(n.userInfo[ui::ApplicationStatusBarOrientationUserInfoKey].asInt());
                auto now = ui::Application::sharedApplication()->statusBarOrientation();
                if (ui::isPortrait(coming) != ui::isPortrait(now))
                    ns::RunLoop::main().performBlock([weak] {
                        if (auto s = weak.lock()) s->startAnimationIfNeed();
                    });
            });
    updateLabelsText();
}

void ZeltoMediaPlayerInfoPanelView::updateLabelsText() {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    if (item && item->isAudio()) {
        std::string a = item->visualArtistTitle();
        auto album = item->album();
        std::string b = album ? album->normalizedTitle() : "";
        std::string second = !a.empty() ? (!b.empty() ? a + " - " + b : a) : b;
        setSongLabelText(item->normalizedTitle());
        setArtistAndAlbumLabelText(second);
    } else if (item) {
        setLineText(songLabel_, "", songSet_);
        songSet_ = false;
        setArtistAndAlbumLabelText(item->normalizedTitle());
    } else {
        setLineText(songLabel_, "", songSet_);
        songSet_ = false;
        setLineText(artistAndAlbumLabel_, "", artistSet_);
        artistSet_ = false;
    }
    setNeedsLayout();
}

void ZeltoMediaPlayerInfoPanelView::setLineText(const ns::Ref<DoubleLabel>& label, const std::string& text, bool& isSet) {
    // An unset line never counts as equal, so the scrolling starts again.
    if (isSet && label->text() == text) return;
    isSet = true;
    label->setText(text);
    startAnimationIfNeed();
    setNeedsLayout();
}

void ZeltoMediaPlayerInfoPanelView::setSongLabelText(const std::string& text) { setLineText(songLabel_, text, songSet_); }

void ZeltoMediaPlayerInfoPanelView::setArtistAndAlbumLabelText(const std::string& text) {
    setLineText(artistAndAlbumLabel_, text, artistSet_);
}

bool ZeltoMediaPlayerInfoPanelView::isVisible() const {
    auto w = window();
    return w && w == ui::Application::sharedApplication()->keyWindow();
}

void ZeltoMediaPlayerInfoPanelView::startAnimationIfNeed() {
    if (!isVisible()) return;
    setIsAnimating(false);
    ui::Float W = frame().width();
    songLabel_->setIsDoubleText(W < songLabel_->textWidth() + 10 + 10);
    artistAndAlbumLabel_->setIsDoubleText(W < artistAndAlbumLabel_->textWidth() + 10 + 10);
    setIsAnimating(songLabel_->isDoubleText() || artistAndAlbumLabel_->isDoubleText());
}

void ZeltoMediaPlayerInfoPanelView::setIsAnimating(bool on) {
    if (on == isAnimating_) return;
    isAnimating_ = on;
    if (!on) {
        animation_ = nullptr;
        songOffset_ = artistAndAlbumOffset_ = 0;
        setNeedsLayout();
        return;
    }
    double a = (songLabel_->textWidth() + 20) / 40, b = (artistAndAlbumLabel_->textWidth() + 20) / 40;
    double m = std::max(a, b);
    ns::Weak<ZeltoMediaPlayerInfoPanelView> weak = self<ZeltoMediaPlayerInfoPanelView>();
    animation_ = ns::make<ZeltoMediaAnimation>();
    animation_->animation(
        [weak, a, b, m](double t) {
            auto s = weak.lock();
            if (!s) return;
            auto offset = [&](const DoubleLabel& l, double D) {
                double f = std::max(0.0, t - (m - D) / 2 - 3);
                return ui::Float(10 - (std::min(f, D) / D) * (l.textWidth() + 20));
            };
            if (s->songLabel_->isDoubleText()) s->songOffset_ = offset(*s->songLabel_, a);
            if (s->artistAndAlbumLabel_->isDoubleText()) s->artistAndAlbumOffset_ = offset(*s->artistAndAlbumLabel_, b);
            s->setNeedsLayout();
            if (t == m + 3)
                ns::RunLoop::main().performBlock([weak] {
                    if (auto s = weak.lock()) s->startAnimationIfNeed();
                });
        },
        m + 3);
}

void ZeltoMediaPlayerInfoPanelView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float W = bounds().width();
    fadeGradient_->setFrame(bounds());
    if (W > 0) fadeGradient_->setLocations({0, 10 / W, 1 - 10 / W, 1});
    updateSongLabelFrame();
    updateArtistAndAlbumLabelFrame();
}

void ZeltoMediaPlayerInfoPanelView::updateSongLabelFrame() {
    ui::Rect F = frame();
    auto& l = *songLabel_;
    ui::Float y = artistAndAlbumLabel_->text().empty() ? F.height() * 0.25f : 2;
    ui::Float w = l.isDoubleText() ? l.textWidth() * 2 + 20 : F.width();
    l.setFrame(ui::Rect(songOffset_, y, w, F.height() * 0.5f));
}

void ZeltoMediaPlayerInfoPanelView::updateArtistAndAlbumLabelFrame() {
    ui::Rect F = frame();
    auto& l = *artistAndAlbumLabel_;
    ui::Float y = songLabel_->text().empty() ? F.height() * 0.25f : F.height() * 0.5f - 2;
    ui::Float w = l.isDoubleText() ? l.textWidth() * 2 + 20 : F.width();
    l.setFrame(ui::Rect(artistAndAlbumOffset_, y, w, F.height() * 0.5f));
}

void ZeltoMediaPlayerInfoPanelView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    if (window()) startAnimationIfNeed();
    else setIsAnimating(false);
}

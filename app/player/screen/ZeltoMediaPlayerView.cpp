#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerView.h"

#include <algorithm>
#include <cmath>

#include "core/BPUtils.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"
#include "playerscreen/ZeltoMediaPlayerInfoPanelView.h"
#include "playerscreen/ZeltoMediaPlayerProgressPanelView.h"
#include "playerscreen/ZeltoMediaPlayerRemotePanelView.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/Application.h"
#include "uikit/Font.h"

ZeltoMediaPlayerView::ZeltoMediaPlayerView(const ui::Rect& frame) : ui::View(frame) {
    bool seven = BPUtils::isIOS7AndLater();
    setBackgroundColor(seven ? ui::Color::whiteColor() : ui::Color::blackColor());
    rotateView_ = ns::make<ui::View>(frame);
    addSubview(rotateView_);

    navigationBar_ = ns::make<ui::NavigationBar>();
    if (auto bg = ZeltoMediaPlayerImage("navigationbar/background-default"))
        navigationBar_->setBackgroundImage(bg->resizableImageWithCapInsets({22, 0, 2, 0}, ui::ImageResizingMode::Stretch));
    addSubview(navigationBar_);

    titleLabel_ = ns::make<ui::Label>();
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(ui::Font::systemFontOfSize(14));
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    titleLabel_->setTextColor(seven ? ui::Color::blackColor() : ui::Color::whiteColor());
    navigationBar_->addSubview(titleLabel_);

    flipButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    flipButton_->setAccessibilityLabel("Flip");
    flipButton_->setBackgroundImage(ZeltoMediaPlayerImage("navigationbar/flip-front"), ui::ControlStateNormal);
    flipButton_->setBackgroundImage(ZeltoMediaPlayerImage("navigationbar/flip-front"), ui::ControlStateHighlighted);
    navigationBar_->addSubview(flipButton_);

    actionButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    actionButton_->setAccessibilityLabel("Action");
    actionButton_->setHidden(true);
    actionButton_->setBackgroundImage(ZeltoMediaPlayerImage("navigationbar/action"), ui::ControlStateNormal);
    navigationBar_->addSubview(actionButton_);

    toolbar_ = ns::make<ui::Toolbar>();
    if (auto bg = ZeltoMediaPlayerImage("toolbar/background-default"))
        toolbar_->setBackgroundImage(bg->resizableImageWithCapInsets({46, 0, 0, 0}, ui::ImageResizingMode::Stretch));
    addSubview(toolbar_);

    ratePanel_ = ns::make<ZeltoMediaPlayerRateView>();
    infoPanel_ = ns::make<ZeltoMediaPlayerInfoPanelView>();
    progressPanel_ = ns::make<ZeltoMediaPlayerProgressPanelView>();
    remotePanel_ = ns::make<ZeltoMediaPlayerRemotePanelView>();
    actionPanel_ = ns::make<ZeltoMediaPlayerActionPanelView>();
    for (ns::Ref<ui::View> p : {ns::Ref<ui::View>(ratePanel_), ns::Ref<ui::View>(infoPanel_), ns::Ref<ui::View>(progressPanel_),
                                ns::Ref<ui::View>(remotePanel_), ns::Ref<ui::View>(actionPanel_)})
        toolbar_->addSubview(p);
    setIsFrontView(true);
}

ZeltoMediaPlayerView::~ZeltoMediaPlayerView() { stopObserving(); }

void ZeltoMediaPlayerView::stopObserving() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
}

void ZeltoMediaPlayerView::setPlayerController(ZeltoMediaPlayerController* controller) {
    stopObserving();
    controller_ = controller;
    progressPanel_->setPlayerController(controller);
    infoPanel_->setPlayerController(controller);
    remotePanel_->setPlayerController(controller);
    actionPanel_->setPlayerController(controller);
    ratePanel_->setStarSpan(20);
    ratePanel_->setDelegate(this);
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    if (controller) {
        ns::Value object(controller->self());
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                 ZeltoMediaPlayerControllerDidChangeSettingsNotification})
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(name, object, [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->updateUI();
            }));
    }
    flipButton_->removeTarget(nullptr, "flipButtonAction", ui::ControlEventTouchDown);
    flipButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->flipButtonAction();
    }, ui::ControlEventTouchDown, "flipButtonAction");
    actionButton_->removeTarget(nullptr, "actionButtonAction", ui::ControlEventTouchUpInside);
    actionButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->actionButtonAction();
    }, ui::ControlEventTouchUpInside, "actionButtonAction");
    updateUI();
}

void ZeltoMediaPlayerView::layoutSubviews() {
    ui::View::layoutSubviews();
    updateUI();
}

void ZeltoMediaPlayerView::updateUI() {
    ui::Float W = bounds().width(), H = bounds().height();
    bool portrait = ui::isPortrait(ui::Application::sharedApplication()->statusBarOrientation());
    auto item = controller_ ? controller_->currentItem() : nullptr;
    // Content.
    if (item) {
        ratePanel_->setRating(static_cast<int>(std::lround(item->rating() * 5)));
        ratePanel_->setAlpha(1);
        titleLabel_->setText(ZeltoMediaFormat(ZeltoMediaLocalized("%d of %d"),
                                              controller_->zeroBasedIndexOfCurrentlyPlayedItemInQueue() + 1,
                                              controller_->items().size()));
        bool video = item->isVideo();
        float progress = 1, info = 1, rate = 0;
        if (!isFrontView_) {
            if (video) progress = info = portrait ? 0 : 1;
            else progress = portrait ? 0 : 1, info = 0, rate = 1;
        }
        progressPanel_->setAlpha(progress);
        infoPanel_->setAlpha(info);
        ratePanel_->setAlpha(rate);
    } else {
        ratePanel_->setAlpha(0);
        titleLabel_->setText(ZeltoMediaLocalized("(N/A)"));
    }
    remotePanel_->setAlpha(1);
    actionPanel_->setAlpha(1);
    actionButton_->setHidden(!item);

    // Top bar.
    auto flipImage = flipButton_->backgroundImageForState(ui::ControlStateNormal);
    ui::Size flipSize = flipImage ? flipImage->size() : ui::Size(30, 30);
    auto actionImage = actionButton_->backgroundImageForState(ui::ControlStateNormal);
    ui::Size actionSize = actionImage ? actionImage->size() : ui::Size(30, 30);
    if (portrait) {
        navigationBar_->setFrame(ui::Rect(0, 0, W, 64));
        if (doneButton_) {
            ui::Size s = doneButton_->bounds().size;
            doneButton_->setFrame(ui::Rect(0, 20 + (44 - s.height) / 2, s.width, s.height));
        }
        flipButton_->setFrame(ui::Rect(W - flipSize.width - 10, 20 + (44 - flipSize.height) / 2, flipSize.width, flipSize.height));
        actionButton_->setFrame(ui::Rect(W - actionSize.width - 10 - flipSize.width - 10, 20 + (44 - actionSize.height) / 2,
                                         actionSize.width, actionSize.height));
    } else {
        navigationBar_->setFrame(ui::Rect(0, 0, W, 52));
        if (doneButton_) {
            ui::Size s = doneButton_->bounds().size;
            doneButton_->setFrame(ui::Rect(0, 20 + (32 - s.height) / 2, s.width, s.height));
        }
        flipButton_->setFrame(ui::Rect(W - 40, 21, 30, 30));
        actionButton_->setFrame(ui::Rect(W - 80, 21, 30, 30));
    }
    ui::Float x = std::max<ui::Float>(doneButton_ ? doneButton_->frame().maxX() + 10 : 10, 90);
    titleLabel_->setFrame(ui::Rect(x, 20, navigationBar_->bounds().width() - 2 * x, portrait ? 44 : 32));

    // Toolbar and panels.
    bool video = item && item->isVideo();
    auto place = [](const ns::Ref<ui::View>& v, ui::Rect r) { v->setFrame(r); };
    if (!portrait) {
        toolbar_->setFrame(ui::Rect(0, H - 92, W, 92));
        place(progressPanel_, ui::Rect(0, 0, W / 2, 33));
        place(infoPanel_, ui::Rect(0, 33, W / 2, 59));
        place(ratePanel_, ui::Rect(0, 33, W / 2, 59));
        place(remotePanel_, ui::Rect(W / 2, 0, W / 2, 61));
        place(actionPanel_, ui::Rect(W / 2, 61, W / 2, 31));
    } else if (isFrontView_) {
        toolbar_->setFrame(ui::Rect(0, H - 184, W, 184));
        place(progressPanel_, ui::Rect(0, 0, W, 33));
        place(infoPanel_, ui::Rect(0, 33, W, 51));
        place(ratePanel_, ui::Rect(0, 33, W, 51));
        place(remotePanel_, ui::Rect(0, 84, W, 69));
        place(actionPanel_, ui::Rect(0, 153, W, 31));
    } else if (video) {
        toolbar_->setFrame(ui::Rect(0, H - 100, W, 100));
        place(progressPanel_, ui::Rect(0, 0, W, 33));
        place(infoPanel_, ui::Rect(0, 33, W, 51));
        place(ratePanel_, ui::Rect(0, 0, W, 51));
        place(remotePanel_, ui::Rect(0, 0, W, 69));
        place(actionPanel_, ui::Rect(0, 69, W, 31));
    } else {
        toolbar_->setFrame(ui::Rect(0, H - 151, W, 151));
        place(progressPanel_, ui::Rect(0, 0, W, 33));
        place(infoPanel_, ui::Rect(0, 33, W, 51));
        place(ratePanel_, ui::Rect(0, 0, W, 51));
        place(remotePanel_, ui::Rect(0, 51, W, 69));
        place(actionPanel_, ui::Rect(0, 120, W, 31));
    }
    rotateView_->setFrame(bounds());
    if (frontView_) frontView_->setFrame(rotateView_->bounds());
    if (backView_) backView_->setFrame(visibleRotateRect());
}

ui::Rect ZeltoMediaPlayerView::visibleRotateRect() const {
    ui::Float nav = navigationBar_->bounds().height(), bar = toolbar_->bounds().height();
    return ui::Rect(0, nav, rotateView_->bounds().width(), rotateView_->bounds().height() - nav - bar);
}

void ZeltoMediaPlayerView::flip() {
    if (!isUserInteractionEnabled()) return;
    if (delegate_) delegate_->willFlipRotateView();
    setUserInteractionEnabled(false);
    isFrontView_ = !isFrontView_;
    unsigned direction = isFrontView_ ? ui::ViewAnimationOptionTransitionFlipFromRight : ui::ViewAnimationOptionTransitionFlipFromLeft;
    ns::Weak<ZeltoMediaPlayerView> weak = self<ZeltoMediaPlayerView>();
    ui::View::transitionWithView(flipButton_, 0.75, direction, [weak] {
        if (auto s = weak.lock()) s->renewFlipButton();
    });
    ui::View::transitionWithView(
        rotateView_, 0.75, direction | ui::ViewAnimationOptionAllowAnimatedContent,
        [weak] {
            if (auto s = weak.lock()) s->renewRotateView();
        },
        [weak](bool) {
            if (auto s = weak.lock()) s->setUserInteractionEnabled(true);
        });
}

void ZeltoMediaPlayerView::setIsFrontView(bool front) {
    isFrontView_ = front;
    renewFlipButton();
    renewRotateView();
}

void ZeltoMediaPlayerView::renewFlipButton() {
    ns::Ref<ui::Image> image;
    if (isFrontView_) image = ZeltoMediaPlayerImage("navigationbar/flip-front");
    else if (controller_ && controller_->smallCoverImage()) image = controller_->smallCoverImage();
    else image = ZeltoMediaPlayerImage("navigationbar/flip-back");
    flipButton_->setBackgroundImage(image, ui::ControlStateNormal);
    flipButton_->setBackgroundImage(image, ui::ControlStateHighlighted);
}

void ZeltoMediaPlayerView::renewRotateView() {
    auto& show = isFrontView_ ? frontView_ : backView_;
    auto& hide = isFrontView_ ? backView_ : frontView_;
    if (hide) hide->removeFromSuperview();
    if (show) rotateView_->addSubview(show);
    updateUI();
}

void ZeltoMediaPlayerView::setFrontView(const ns::Ref<ui::View>& v) {
    if (frontView_) frontView_->removeFromSuperview();
    frontView_ = v;
    if (v && isFrontView_) rotateView_->addSubview(v);
    updateUI();
}

void ZeltoMediaPlayerView::setBackView(const ns::Ref<ui::View>& v) {
    if (backView_) backView_->removeFromSuperview();
    backView_ = v;
    if (v && !isFrontView_) rotateView_->addSubview(v);
    updateUI();
}

void ZeltoMediaPlayerView::setDoneButton(const ns::Ref<ui::Button>& b) {
    if (b != doneButton_) {
        if (doneButton_) doneButton_->removeFromSuperview();
        doneButton_ = b;
        if (b) navigationBar_->addSubview(b);
    }
    updateUI();
}

void ZeltoMediaPlayerView::rateViewRatingChanged(ZeltoMediaPlayerRateView&, int rating) {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    if (!item || !item->isAudio()) return;
    item->beginUpdate();
    item->setRating(std::min(rating * 0.2f, 1.0f));
    item->endUpdate();
}

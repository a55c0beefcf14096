#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"

#include <algorithm>

#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaEqualizerViewController.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/Color.h"
#include "uikit/Device.h"

namespace {
ns::Ref<ui::Image> panelImage(const std::string& name) { return ZeltoMediaPlayerImage("toolbar/actionpanel/" + name); }

ns::Ref<ui::Button> makeButton() {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setShowsTouchWhenHighlighted(true);
    return b;
}
} // namespace

ZeltoMediaPlayerActionPanelView::ZeltoMediaPlayerActionPanelView() {
    setBackgroundColor(ui::Color::clearColor());
    repeatModeButton_ = makeButton();
    repeatModeButton_->setAccessibilityLabel("Repeat");
    repeatModeButton_->setImage(ui::Image::imageNamed("zeltomedia/player-norepeat"), ui::ControlStateNormal);
    addSubview(repeatModeButton_);
    shuffleModeButton_ = makeButton();
    shuffleModeButton_->setAccessibilityLabel("Shuffle");
    shuffleModeButton_->setImage(panelImage("shuffle-off"), ui::ControlStateNormal);
    addSubview(shuffleModeButton_);
    equalizerButton_ = makeButton();
    equalizerButton_->setAccessibilityLabel("Equalizer");
    equalizerButton_->setExclusiveTouch(true);
    equalizerButton_->setImage(panelImage("equalizer-off"), ui::ControlStateNormal);
    equalizerButton_->setImage(panelImage("equalizer-on"), ui::ControlStateSelected);
    addSubview(equalizerButton_);
    setUserInteractionEnabled(true);
}

ZeltoMediaPlayerActionPanelView::~ZeltoMediaPlayerActionPanelView() { stopObserving(); }

void ZeltoMediaPlayerActionPanelView::wire() {
    if (wired_) return;
    wired_ = true;
    ns::Weak<ZeltoMediaPlayerActionPanelView> weak = self<ZeltoMediaPlayerActionPanelView>();
    auto on = [&](const ns::Ref<ui::Button>& b, void (ZeltoMediaPlayerActionPanelView::*action)(), const char* sel) {
        b->addTarget(nullptr, [weak, action](ns::Object*) {
            if (auto s = weak.lock()) ((*s).*action)();
        }, ui::ControlEventTouchUpInside, sel);
    };
    on(repeatModeButton_, &ZeltoMediaPlayerActionPanelView::actionRepeat, "actionRepeat");
    on(shuffleModeButton_, &ZeltoMediaPlayerActionPanelView::actionShuffle, "actionShuffle");
    on(equalizerButton_, &ZeltoMediaPlayerActionPanelView::actionOpenEqualizer, "actionOpenEqualizer");
}

void ZeltoMediaPlayerActionPanelView::stopObserving() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
}

void ZeltoMediaPlayerActionPanelView::setPlayerController(ZeltoMediaPlayerController* controller) {
    wire();
    stopObserving();
    controller_ = controller;
    if (controller) {
        ns::Weak<ZeltoMediaPlayerActionPanelView> weak = self<ZeltoMediaPlayerActionPanelView>();
        ns::Value object(controller->self());
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeStateNotification, ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                 ZeltoMediaPlayerControllerDidChangeSettingsNotification})
            tokens_.push_back(center.addObserver(name, object, [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->updateUI();
            }));
        tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeEqualizerSettingsNotification, object,
                                             [weak](const ns::Notification&) {
                                                 if (auto s = weak.lock()) s->updateEQUI();
                                             }));
    }
    updateUI();
}

void ZeltoMediaPlayerActionPanelView::updateUI() {
    updateLyricsButton();
    updateShuffleButtonImage();
    updateRepeatButtonImage();
    updateEQUI();
}

void ZeltoMediaPlayerActionPanelView::setShuffleOn() { shuffleModeButton_->setImage(panelImage("shuffle-on"), ui::ControlStateNormal); }
void ZeltoMediaPlayerActionPanelView::setShuffleOff() { shuffleModeButton_->setImage(panelImage("shuffle-off"), ui::ControlStateNormal); }
void ZeltoMediaPlayerActionPanelView::setRepeatAll() { repeatModeButton_->setImage(panelImage("repeat-all"), ui::ControlStateNormal); }
void ZeltoMediaPlayerActionPanelView::setRepeatOne() { repeatModeButton_->setImage(panelImage("repeat-one"), ui::ControlStateNormal); }
void ZeltoMediaPlayerActionPanelView::setNoRepeat() { repeatModeButton_->setImage(panelImage("repeat-off"), ui::ControlStateNormal); }

void ZeltoMediaPlayerActionPanelView::updateShuffleButtonImage() {
    if (controller_ && controller_->useShuffle()) setShuffleOn();
    else setShuffleOff();
}

void ZeltoMediaPlayerActionPanelView::updateRepeatButtonImage() {
    if (!controller_) return;
    switch (controller_->repeatMode()) {
    case 2: setRepeatAll(); break;
    case 1: setRepeatOne(); break;
    case 0: setNoRepeat(); break;
    default: break;
    }
}

void ZeltoMediaPlayerActionPanelView::updateEQUI() {
    auto item = controller_ ? controller_->currentItem() : nullptr;
    bool show = controller_ && controller_->isPlaying() && item && item->isAudio() && controller_->currentPlayerSupportsEqualizer();
    equalizerButton_->setHidden(!show);
    setNeedsLayout();
    equalizerButton_->setSelected(controller_ && controller_->currentPlayerEqualizerIsTurnedOn());
}

void ZeltoMediaPlayerActionPanelView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float W = frame().width(), H = frame().height();
    std::vector<ns::Ref<ui::Button>> buttons{repeatModeButton_};
    if (!equalizerButton_->isHidden()) buttons.push_back(equalizerButton_);
    if (lyricButton_ && !lyricButton_->isHidden()) buttons.push_back(lyricButton_);
    buttons.push_back(shuffleModeButton_);
    ui::Float f = W / 10, widest = 2 * f - 2;
    std::size_t n = buttons.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto& b = buttons[i];
        auto image = b->imageForState(b->state());
        ui::Size s = image ? image->size() : ui::Size(0, 0);
        ui::Float w = std::min(widest, s.width);
        if (w < 0.0001) w = 27;
        ui::Float h = s.width > 0.0001 ? s.height * w / s.width : 22;
        b->setBounds(ui::Rect(0, 0, w, h));
        b->setCenter(ui::Point(f + (W - 2 * f) / ui::Float(n - 1) * ui::Float(i), H / 2));
    }
}

void ZeltoMediaPlayerActionPanelView::actionRepeat() {
    if (!controller_) return;
    switch (controller_->repeatMode()) {
    case 0: controller_->setRepeatMode(2); break;
    case 2: controller_->setRepeatMode(1); break;
    case 1: controller_->setRepeatMode(0); break;
    default: break;
    }
}

void ZeltoMediaPlayerActionPanelView::actionShuffle() {
    if (controller_) controller_->setUseShuffle(!controller_->useShuffle());
}

void ZeltoMediaPlayerActionPanelView::actionOpenEqualizer() {
    if (isEqualizerUIVisible_ || !controller_) return;
    auto vc = ZeltoMediaEqualizerViewController::initWithMediaPlayerController(controller_->self<ZeltoMediaPlayerController>());
    if (!vc) return;
    ns::Weak<ZeltoMediaPlayerActionPanelView> weak = self<ZeltoMediaPlayerActionPanelView>();
    vc->setDeleteAction([weak] {
        if (auto s = weak.lock()) {
            s->isEqualizerUIVisible_ = false;
            s->equalizerPopover_ = nullptr;
        }
    });
    isEqualizerUIVisible_ = true;
    if (ui::Device::currentDevice()->isPad()) {
        equalizerPopover_ = ns::make<ui::PopoverController>(vc);
        equalizerPopover_->setPopoverContentSize(vc->view()->bounds().size);
        vc->setPopover(equalizerPopover_, [weak] {
            if (auto s = weak.lock()) s->equalizerPopover_ = nullptr;
        });
        equalizerPopover_->setDelegate(self<ZeltoMediaPlayerActionPanelView>());
        equalizerPopover_->presentPopoverFromRect(equalizerButton_->frame(), self<ui::View>(), ui::PopoverArrowDirectionAny, true);
    } else {
        controller_->presentModalViewController(vc, true);
    }
}

void ZeltoMediaPlayerActionPanelView::popoverControllerDidDismissPopover(ui::PopoverController& p) {
    if (&p == equalizerPopover_.get()) equalizerPopover_ = nullptr;
}

#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaSleepTimerViewController.h"

#include <algorithm>
#include <atomic>

#include "core/BPUtils.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Font.h"

namespace {
std::atomic<int> liveScreens{0};

ns::Ref<ui::Button> makeButton(const std::string& title) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setTitle(ZeltoMediaLocalized(title), ui::ControlStateNormal);
    b->setFrame(ui::Rect(0, 0, 80, 80));
    return b;
}

bool phoneInLandscape() {
    return !ui::Device::currentDevice()->isPad() &&
           ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
}
} // namespace

ns::Ref<ZeltoMediaSleepTimerViewController> ZeltoMediaSleepTimerViewController::initWithMediaPlayerController(
    const ns::Ref<ZeltoMediaPlayerController>& c) {
    if (!c) return nullptr;
    auto vc = ns::make<ZeltoMediaSleepTimerViewController>(c);
    ns::Weak<ZeltoMediaSleepTimerViewController> weak = vc;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (ui::Device::currentDevice()->isPad())
        vc->tokens_.push_back(center.addObserver(ui::ApplicationWillResignActiveNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->hideController();
        }));
    vc->tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification, ns::Value(c),
                                             [weak](const ns::Notification&) {
                                                 if (auto s = weak.lock()) s->updateTimerUI();
                                             }));
    vc->tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification, ns::Value(c),
                                             [weak](const ns::Notification&) {
                                                 if (auto s = weak.lock()) s->updateTimerValue();
                                             }));
    return vc;
}

ZeltoMediaSleepTimerViewController::ZeltoMediaSleepTimerViewController(ns::Ref<ZeltoMediaPlayerController> c)
    : isNewStyle_(BPUtils::isIOS7AndLater()), player_(std::move(c)) {
    ++liveScreens;
}

ZeltoMediaSleepTimerViewController::~ZeltoMediaSleepTimerViewController() {
    --liveScreens;
    if (deleteAction_) {
        auto a = std::move(deleteAction_);
        a();
    }
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

bool ZeltoMediaSleepTimerViewController::isVisible() { return liveScreens > 0; }

void ZeltoMediaSleepTimerViewController::loadView() {
    auto v = ns::make<ui::View>(ui::Rect(0, 0, 320, 460));
    backgroundImageView_ = ns::make<ui::ImageView>(v->bounds());
    backgroundImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    v->addSubview(backgroundImageView_);
    picker_ = ns::make<ui::DatePicker>(ui::Rect(0, 44, 320, 216));
    picker_->setDatePickerMode(ui::DatePickerMode::CountDownTimer);
    v->addSubview(picker_);
    timeLabel_ = ns::make<ui::Label>(ui::Rect(0, 100, 320, 60));
    timeLabel_->setFont(ui::Font::boldSystemFontOfSize(48));
    timeLabel_->setTextAlignment(ui::TextAlignment::Center);
    timeLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    v->addSubview(timeLabel_);
    start_ = makeButton("Start");
    stop_ = makeButton("Stop");
    pause_ = makeButton("Pause");
    resume_ = makeButton("Resume");
    ns::Weak<ZeltoMediaSleepTimerViewController> weak = self<ZeltoMediaSleepTimerViewController>();
    auto wire = [&](const ns::Ref<ui::Button>& b, void (ZeltoMediaSleepTimerViewController::*action)(ns::Object*), const char* sel) {
        b->addTarget(nullptr, [weak, action](ns::Object* sender) {
            if (auto s = weak.lock()) ((*s).*action)(sender);
        }, ui::ControlEventTouchUpInside, sel);
        v->addSubview(b);
    };
    wire(start_, &ZeltoMediaSleepTimerViewController::startAction, "startAction:");
    wire(stop_, &ZeltoMediaSleepTimerViewController::stopAction, "stopAction:");
    wire(pause_, &ZeltoMediaSleepTimerViewController::pauseAction, "pauseAction:");
    wire(resume_, &ZeltoMediaSleepTimerViewController::resumeAction, "resumeAction:");
    navigationBar_ = ns::make<ui::NavigationBar>();
    navigationBar_->setFrame(ui::Rect(0, 0, 320, 44));
    navigationBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleItem_ = ns::make<ui::NavigationItem>();
    doneItem_ = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object* sender) {
        if (auto s = weak.lock()) s->doneAction(sender);
    });
    titleItem_->setRightBarButtonItem(doneItem_);
    navigationBar_->pushNavigationItem(titleItem_);
    v->addSubview(navigationBar_);
    setView(v);
}

void ZeltoMediaSleepTimerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (isNewStyle_) {
        if (!ui::Application::sharedApplication()->isStatusBarHidden()) {
            navigationBar_->setFrame(navigationBar_->frame().offsetBy(0, 20));
            picker_->setFrame(picker_->frame().offsetBy(0, 20));
            timeLabel_->setFrame(timeLabel_->frame().offsetBy(0, 20));
        }
        picker_->setDatePickerMode(ui::DatePickerMode::CountDownTimer);
        picker_->setCountDownDuration(60);
    }
    navigationBar_->setDelegate(self<ZeltoMediaSleepTimerViewController>());
    titleItem_->setTitle(ZeltoMediaLocalized("Sleep Timer"));
    updateTimerUI();
    updateTimerValue();
    startH_ = start_->bounds().height();
    if (isNewStyle_) {
        picker_->setBackgroundColor(ui::Color::whiteColor());
        backgroundImageView_->setHidden(true);
        view()->setBackgroundColor(ui::Color::colorWithRed(239 / 255.0, 239 / 255.0, 244 / 255.0, 1));
        start_->setTitleColor(ui::Color::colorWithRed(76 / 255.0, 217 / 255.0, 100 / 255.0, 1), ui::ControlStateNormal);
        stop_->setTitleColor(ui::Color::colorWithRed(255 / 255.0, 59 / 255.0, 48 / 255.0, 1), ui::ControlStateNormal);
        pause_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        pause_->setTitleColor(ui::Color::grayColor(), ui::ControlStateDisabled);
        resume_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        unsigned centred = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin;
        picker_->setAutoresizingMask(centred);
        for (auto& b : {start_, stop_, pause_, resume_}) {
            b->setAutoresizingMask(centred);
            b->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
        }
        updateButtons();
        view()->bringSubviewToFront(navigationBar_);
        auto stretch = [](const char* name) {
            auto i = ZeltoMediaPlayerImage(std::string("sleeptimer/") + name);
            return i ? i->resizableImageWithCapInsets({15, 15, 15, 15}, ui::ImageResizingMode::Stretch) : i;
        };
        start_->setBackgroundImage(stretch("start"), ui::ControlStateNormal);
        bool was = pause_->isEnabled();
        pause_->setEnabled(true);
        pause_->setBackgroundImage(stretch("pause"), ui::ControlStateNormal);
        pause_->setEnabled(was);
        resume_->setBackgroundImage(stretch("pause"), ui::ControlStateNormal);
        stop_->setBackgroundImage(stretch("stop"), ui::ControlStateNormal);
        timeLabel_->setTextColor(ui::Color::blackColor());
    }
}

void ZeltoMediaSleepTimerViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    if (isNewStyle_) updateButtons();
}

void ZeltoMediaSleepTimerViewController::startAction(ns::Object*) {
    remainSeconds_ = picker_->countDownDuration();
    player_->startSleepTimer(remainSeconds_);
}

void ZeltoMediaSleepTimerViewController::startTimer() { player_->startSleepTimer(remainSeconds_); }
void ZeltoMediaSleepTimerViewController::pauseAction(ns::Object*) { player_->pauseSleepTimer(); }
void ZeltoMediaSleepTimerViewController::resumeAction(ns::Object*) { player_->resumeSleepTimer(); }
void ZeltoMediaSleepTimerViewController::stopAction(ns::Object*) { player_->stopSleepTimer(); }

void ZeltoMediaSleepTimerViewController::dismiss(bool animated) {
    if (auto p = popover_.lock()) {
        popover_.reset();
        p->dismissPopoverAnimated(animated);
        if (auto release = std::move(releasePopover_)) release();
        return;
    }
    dismissViewControllerAnimated(animated);
}

void ZeltoMediaSleepTimerViewController::doneAction(ns::Object*) { dismiss(true); }

void ZeltoMediaSleepTimerViewController::hideController() { dismiss(false); }

void ZeltoMediaSleepTimerViewController::updateTimerUI() {
    if (!isViewLoaded()) return;
    bool active = player_->sleepTimerIsActive(), paused = player_->sleepTimerIsPaused();
    timeLabel_->setHidden(!active);
    picker_->setHidden(active);
    start_->setHidden(active);
    stop_->setHidden(!active);
    pause_->setHidden(!active || paused);
    pause_->setEnabled(active && !paused);
    resume_->setHidden(!(active && paused));
    // With no timer running the disabled Pause button stands beside Start.
    if (phoneInLandscape() && BPUtils::isIOS7AndLater() && pause_->isHidden()) pause_->setHidden(start_->isHidden());
    updateTimerValue();
}

std::string ZeltoMediaSleepTimerViewController::timeText(double seconds) {
    long s = static_cast<long>(std::max(0.0, seconds));
    if (s < 3600) return ZeltoMediaFormat("%.2d:%.2d", s / 60, s % 60);
    return ZeltoMediaFormat("%.2d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
}

void ZeltoMediaSleepTimerViewController::updateTimerValue() {
    if (!isViewLoaded()) return;
    timeLabel_->setText(timeText(player_->sleepTimerRemainedSeconds()));
}

void ZeltoMediaSleepTimerViewController::updateButtons() {
    ui::Float W = view()->bounds().width(), H = view()->bounds().height();
    ui::Rect p = picker_->frame();
    auto place = [](const ns::Ref<ui::Button>& b, ui::Float x, ui::Float y) { b->setFrame(ui::Rect(x, y, 80, 80)); };
    if (!phoneInLandscape()) {
        ui::Float top = p.maxY() + 50;
        place(start_, (W - 80) / 2, top);
        place(stop_, (W / 2 - 80) / 2, top);
        place(pause_, (1.5f * W - 80) / 2, top);
        place(resume_, (1.5f * W - 80) / 2, top);
    } else {
        ui::Float top = p.midY() - 40, x = (p.x() - 80) / 2;
        ui::Float right = std::max(W, H) - x - 80;
        place(start_, x, top);
        place(stop_, x, top);
        place(pause_, right, top);
        place(resume_, right, top);
    }
    updateTimerUI();
}

#pragma once
// Sets, pauses, resumes and stops the player's sleep timer: a count-down picker
// while no timer runs, the remaining time while one does. In a popover on a
// tablet, modal on a phone; the timer itself is the player's.
#include <functional>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/DatePicker.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/PopoverController.h"
#include "uikit/ViewController.h"

class ZeltoMediaPlayerController;

class ZeltoMediaSleepTimerViewController : public ui::ViewController, public ui::NavigationBarDelegate {
public:
    // Null without a controller.
    static ns::Ref<ZeltoMediaSleepTimerViewController> initWithMediaPlayerController(const ns::Ref<ZeltoMediaPlayerController>& c);
    explicit ZeltoMediaSleepTimerViewController(ns::Ref<ZeltoMediaPlayerController> c);
    ~ZeltoMediaSleepTimerViewController() override;
    // A screen object exists.
    static bool isVisible();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAllButUpsideDown; }

    void startAction(ns::Object* sender = nullptr);
    void stopAction(ns::Object* sender = nullptr);
    void pauseAction(ns::Object* sender = nullptr);
    void resumeAction(ns::Object* sender = nullptr);
    void doneAction(ns::Object* sender = nullptr);
    void hideController();
    void startTimer();
    void updateTimerUI();
    void updateTimerValue();
    void updateButtons();
    static std::string timeText(double seconds);

    // The opener keeps the popover; release lets it go when the screen dismisses it.
    void setPopover(const ns::Ref<ui::PopoverController>& p, std::function<void()> release = nullptr) {
        popover_ = p;
        releasePopover_ = std::move(release);
    }
    ns::Ref<ui::PopoverController> popover() const { return popover_.lock(); }
    void setDeleteAction(std::function<void()> a) { deleteAction_ = std::move(a); }
    double remainSeconds() const { return remainSeconds_; }
    bool isNewStyle() const { return isNewStyle_; }

    const ns::Ref<ui::DatePicker>& pickerView() const { return picker_; }
    const ns::Ref<ui::Label>& timeLabel() const { return timeLabel_; }
    const ns::Ref<ui::Button>& startButton() const { return start_; }
    const ns::Ref<ui::Button>& stopButton() const { return stop_; }
    const ns::Ref<ui::Button>& pauseButton() const { return pause_; }
    const ns::Ref<ui::Button>& resumeButton() const { return resume_; }
    const ns::Ref<ui::NavigationBar>& navigationBar() const { return navigationBar_; }

private:
    double remainSeconds_ = 0;
    ui::Float startH_ = 0;
    bool isNewStyle_ = true;
    ns::Ref<ui::BarButtonItem> doneItem_;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::Ref<ui::ImageView> backgroundImageView_;
    ns::Weak<ui::PopoverController> popover_;
    std::function<void()> releasePopover_;
    void dismiss(bool animated);
    ns::Ref<ZeltoMediaPlayerController> player_;
    ns::Ref<ui::DatePicker> picker_;
    ns::Ref<ui::Label> timeLabel_;
    ns::Ref<ui::Button> start_, stop_, pause_, resume_;
    ns::Ref<ui::NavigationItem> titleItem_;
    std::function<void()> deleteAction_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

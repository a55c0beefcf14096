#pragma once
// Lists the equaliser presets of the low-level player that plays and lets the user
// choose one; the player keeps the choice per low-level player class. In a popover
// on a tablet, modal on a phone.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/BarButtonItem.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/PopoverController.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

class ZeltoMediaPlayerController;

class ZeltoMediaEqualizerViewController : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
public:
    // Null without a controller.
    static ns::Ref<ZeltoMediaEqualizerViewController> initWithMediaPlayerController(const ns::Ref<ZeltoMediaPlayerController>& c);
    explicit ZeltoMediaEqualizerViewController(ns::Ref<ZeltoMediaPlayerController> c);
    ~ZeltoMediaEqualizerViewController() override;
    // A screen object exists.
    static bool isVisible();

    void loadView() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    void actionDone(ns::Object* sender = nullptr);
    void hideController();

    // The opener keeps the popover; release lets it go when the screen dismisses it.
    void setPopover(const ns::Ref<ui::PopoverController>& p, std::function<void()> release = nullptr) {
        popover_ = p;
        releasePopover_ = std::move(release);
    }
    ns::Ref<ui::PopoverController> popover() const { return popover_.lock(); }
    void setDeleteAction(std::function<void()> a) { deleteAction_ = std::move(a); }

    const std::vector<std::string>& presets() const { return presets_; }
    const std::string& playerClass() const { return playerClass_; }
    unsigned presetIndex() const { return presetIndex_; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::NavigationBar>& navigationBar() const { return navigationBar_; }

    // --- table ---
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;

private:
    void readPlayer();
    void dismiss(bool animated);

    ns::Ref<ZeltoMediaPlayerController> player_;
    std::vector<std::string> presets_;
    std::string playerClass_;
    unsigned presetIndex_ = 0;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::Ref<ui::NavigationItem> navigationItem_;
    ns::Ref<ui::TableView> tableView_;
    ns::Weak<ui::PopoverController> popover_;
    std::function<void()> releasePopover_;
    std::function<void()> deleteAction_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

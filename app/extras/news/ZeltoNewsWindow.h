#pragma once
// The news popup's own window, above the application's: while it is the key
// window a repeating 0.5 s timer takes the key status back whenever another
// window took it.
#include "foundation/Timer.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

class ZeltoNewsWindow : public ui::Window {
public:
    static constexpr double kRecheckInterval = 0.5;
    explicit ZeltoNewsWindow(const ui::Rect& frame) : ui::Window(frame) {}
    ~ZeltoNewsWindow() override;
    void stop();
    void recheck();
    void becomeKeyWindow() override;
    bool isRechecking() const { return timer_ != nullptr; }

private:
    ns::Ref<ns::Timer> timer_;
};

// Portrait only on phones; any orientation on tablets.
class ZeltoNewsPopupNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    bool shouldAutorotate() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;
};

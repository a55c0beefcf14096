#pragma once
// The dot-pattern lock screen: the modes, delegate calls and closing of the lock
// base with a pattern drawn on a 3 x 3 grid in place of four digits.
#include "core/ALUnlockPatternView.h"
#include "core/BPPassLockViewController.h"
#include "core/BPPinCodeBackgroundView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"

class BPPatternLockViewController : public BPPassLockViewController, public ALUnlockPatternViewDelegate {
public:
    static constexpr double kFlipDuration = 0.75;

    BPPatternLockViewController() = default;
    explicit BPPatternLockViewController(std::string nibName) : BPPassLockViewController(std::move(nibName)) {}
    ~BPPatternLockViewController() override;

    const ns::Ref<ALUnlockPatternView>& patternView() const { return patternView_; }
    const ns::Ref<ui::NavigationBar>& navBar() const { return navBar_; }
    const ns::Ref<ui::BarButtonItem>& cancelButton() const { return cancelButton_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<BPPinCodeBackgroundView>& backgroundView() const { return background_; }

    void clear() override;
    void selectedCode(ALUnlockPatternView& view, const std::string& code) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

private:
    ns::Ref<ALUnlockPatternView> patternView_;
    ns::Ref<ui::NavigationBar> navBar_;
    ns::Ref<ui::NavigationItem> navItem_;
    ns::Ref<ui::BarButtonItem> cancelButton_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<BPPinCodeBackgroundView> background_;
};

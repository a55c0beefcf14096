#pragma once
// The dot-pattern lock screen: the modes, delegate calls and closing of the lock
// base with a pattern drawn on a 3 x 3 grid in place of four digits.
#include "core/lock/ALUnlockPatternView.h"
#include "core/lock/BPCodeLockViewController.h"

class BPPatternLockViewController : public BPCodeLockViewController, public ALUnlockPatternViewDelegate {
public:
    using BPCodeLockViewController::BPCodeLockViewController;
    ~BPPatternLockViewController() override;

    const ns::Ref<ALUnlockPatternView>& patternView() const { return patternView_; }

    void clear() override;
    void selectedCode(ALUnlockPatternView& view, const std::string& code) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

protected:
    // The first drawing is taken at once.
    void beginConfirmation(const std::string& code) override;

private:
    ns::Ref<ALUnlockPatternView> patternView_;
};

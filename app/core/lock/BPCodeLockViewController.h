#pragma once
// What the PIN and pattern lock screens have in common: the background, title
// and Cancel bar they both show, their placement by mode, and what a complete
// code does in each mode (check it against the delegate, or take a new one and
// ask for it a second time).
#include <initializer_list>

#include "core/lock/BPPassLockViewController.h"
#include "core/lock/BPPinCodeBackgroundView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"

class BPCodeLockViewController : public BPPassLockViewController {
public:
    static constexpr double kFlipDuration = 0.75;

    BPCodeLockViewController() = default;
    explicit BPCodeLockViewController(std::string nibName) : BPPassLockViewController(std::move(nibName)) {}
    ~BPCodeLockViewController() override;

    const ns::Ref<ui::NavigationBar>& navBar() const { return navBar_; }
    const ns::Ref<ui::BarButtonItem>& cancelButton() const { return cancelButton_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<BPPinCodeBackgroundView>& backgroundView() const { return background_; }

    void viewDidUnload() override;

protected:
    // The screen-sized root view with the background as its lowest layer.
    ns::Ref<ui::View> makeRootView(ui::Float width, ui::Float height, const ns::Ref<ui::Color>& color);
    // The title over the code entry (textColor null: the label's own).
    void addTitleLabel(const ns::Ref<ui::View>& root, const ui::Rect& frame,
                       const ns::Ref<ui::Color>& textColor = nullptr);
    // Tops the root with the navigation bar and makes it the screen's view.
    void finishRootView(const ns::Ref<ui::View>& root, ui::Float width);

    // In the modal modes, with the newer system look, the bar and the views
    // under it leave room for the status bar.
    void makeRoomForStatusBar(std::initializer_list<ns::Ref<ui::View>> views);
    // Bar, title and Cancel for the mode; false for an unknown mode.
    bool showModeTitle();

    // A code entered in mode 0 or 1: valid closes the screen.
    void checkCode(const std::string& code);
    // The delegate's answer to checkCode.
    void answerCheck(bool valid);
    // A code entered while setting a new one: the first entry (unless the
    // delegate refuses it) goes to beginConfirmation, the second must match.
    void confirmNewCode(const std::string& code);
    virtual void beginConfirmation(const std::string& code) = 0;
    // Flips the title over to ask for the code again, clearing the entry.
    void flipToConfirmTitle(std::function<void(bool)> completion = nullptr);

    ns::Ref<BPCodeLockViewController> codeLockRef() {
        return std::static_pointer_cast<BPCodeLockViewController>(shared_from_this());
    }

    ns::Ref<ui::NavigationBar> navBar_;
    ns::Ref<ui::NavigationItem> navItem_;
    ns::Ref<ui::BarButtonItem> cancelButton_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<BPPinCodeBackgroundView> background_;
};

#pragma once
// The PIN screen in the newer system look: dot images for the entered digits, a
// titled Delete key, and the title left in place in the full-screen modes.
#include "core/lock/BPPinCodeViewController.h"

class BPPinCodeViewController_IOS7 : public BPPinCodeViewController {
public:
    BPPinCodeViewController_IOS7() = default;
    explicit BPPinCodeViewController_IOS7(std::string nibName) : BPPinCodeViewController(std::move(nibName)) {}
    ~BPPinCodeViewController_IOS7() override;

    const ns::Ref<ui::View>& dotsPlaceholder() const { return dotsPlaceholder_; }
    const ns::Ref<ui::View>& buttonsPlaceholder() const { return buttonsPlaceholder_; }
    const ns::Ref<ui::Button>& buttonDelete() const { return delete_; }

    bool isMarkerShown(int index) const override;
    void viewDidLoad() override;

protected:
    bool usesDotImages() const override { return true; }
    void showMarker(int index) override;
    void hideMarker(int index) override;
    void hideAllMarkers() override;
    void placeTitleLabel() override;
};

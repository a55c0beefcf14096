#pragma once
// The four-digit PIN lock screen: a digit keypad, a delete key, four markers of
// the digits entered and, in the check and set modes, a bar with Cancel. Its
// variant for the newer system look (BPPinCodeViewController_IOS7) shows the
// markers as dot images and has a titled Delete key.
#include <array>

#include "core/lock/BPCodeLockViewController.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"

class BPPinCodeViewController : public BPCodeLockViewController {
public:
    static constexpr int kCodeLength = 4;
    static constexpr double kConfirmDelay = 0.3;

    using BPCodeLockViewController::BPCodeLockViewController;
    ~BPPinCodeViewController() override;

    // --- outlets (the bar, title and background: BPCodeLockViewController) ---
    const ns::Ref<ui::ImageView>& passcodeBar() const { return passcodeBar_; }
    // starImage1 ... starImage4 (index 0 ... 3).
    const ns::Ref<ui::ImageView>& starImage(int index) const { return stars_.at(index); }
    // The digit keys, 0 ... 9, and the delete key.
    const ns::Ref<ui::Button>& digitButton(int digit) const { return digits_.at(digit); }
    const ns::Ref<ui::Button>& deleteButton() const { return delete_; }

    // --- actions ---
    void numberPressed(int digit);
    void b0Pressed(ns::Object*) { numberPressed(0); }
    void b1Pressed(ns::Object*) { numberPressed(1); }
    void b2Pressed(ns::Object*) { numberPressed(2); }
    void b3Pressed(ns::Object*) { numberPressed(3); }
    void b4Pressed(ns::Object*) { numberPressed(4); }
    void b5Pressed(ns::Object*) { numberPressed(5); }
    void b6Pressed(ns::Object*) { numberPressed(6); }
    void b7Pressed(ns::Object*) { numberPressed(7); }
    void b8Pressed(ns::Object*) { numberPressed(8); }
    void b9Pressed(ns::Object*) { numberPressed(9); }
    void backPressed(ns::Object* sender);
    void clear() override;

    // Whether the marker of position index (0 ... 3) shows an entered digit.
    virtual bool isMarkerShown(int index) const;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

protected:
    // The newer look: the markers are images switched between dot and empty.
    virtual bool usesDotImages() const { return false; }
    virtual void showMarker(int index);
    virtual void hideMarker(int index);
    virtual void hideAllMarkers();
    // Title label placement by mode (the variant keeps its place in modes 0 and 3).
    virtual void placeTitleLabel();
    void evaluate();
    // The first entry is taken after a short pause, with the keys locked.
    void beginConfirmation(const std::string& code) override;

    ns::Ref<ui::ImageView> passcodeBar_;
    std::array<ns::Ref<ui::ImageView>, kCodeLength> stars_;
    std::array<ns::Ref<ui::Button>, 10> digits_;
    ns::Ref<ui::Button> delete_;
    ns::Ref<ui::View> dotsPlaceholder_, buttonsPlaceholder_;
    // The image each marker shows in the newer look.
    std::array<std::string, kCodeLength> markerImageName_;
};

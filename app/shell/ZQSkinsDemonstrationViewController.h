#pragma once
// Shows a new skin with a promotional picture and an Apply button; nothing opens
// it yet. Portrait only.
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/ViewController.h"

class ZQSkinsDemonstrationViewController : public ui::ViewController {
public:
    void loadView() override;
    void viewDidLoad() override;

    // Applying is not offered yet: the button does nothing.
    void onApply(ns::Object*) {}
    void onCancel(ns::Object*);
    // The theme changed: the spinner goes and the screen closes.
    void themeDidChangeNotification();

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    const ns::Ref<ui::ActivityIndicatorView>& activityIndicatorView() const { return activityIndicatorView_; }
    const ns::Ref<ui::NavigationBar>& navBar() const { return navBar_; }
    const ns::Ref<ui::ImageView>& promoImage() const { return promoImage_; }
    const ns::Ref<ui::Button>& applyButton() const { return applyButton_; }
    const ns::Ref<ui::NavigationItem>& navItem() const { return navItem_; }

    // Heights of the promotional picture on a 480- and a 568-point phone.
    static constexpr ui::Float kPromoHeight = 330, kTallPromoHeight = 418;

private:
    ns::Ref<ui::ActivityIndicatorView> activityIndicatorView_;
    ns::Ref<ui::NavigationBar> navBar_;
    ns::Ref<ui::ImageView> promoImage_;
    ns::Ref<ui::Button> applyButton_;
    ns::Ref<ui::NavigationItem> navItem_;
};

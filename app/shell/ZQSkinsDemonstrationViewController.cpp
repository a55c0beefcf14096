#include "shell/ZQSkinsDemonstrationViewController.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Screen.h"

void ZQSkinsDemonstrationViewController::loadView() {
    ui::Rect screen = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(ui::Color::blackColor());
    navBar_ = ns::make<ui::NavigationBar>(ui::Rect(0, 0, screen.size.width, 44));
    navItem_ = ns::make<ui::NavigationItem>();
    ns::Weak<ZQSkinsDemonstrationViewController> weak = self<ZQSkinsDemonstrationViewController>();
    navItem_->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        ns::localized("Cancel", "Trovane"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object* sender) {
            if (auto s = weak.lock()) s->onCancel(sender);
        }));
    navBar_->pushNavigationItem(navItem_);
    root->addSubview(navBar_);
    promoImage_ = ns::make<ui::ImageView>(ui::Rect(0, 44, screen.size.width, kPromoHeight));
    promoImage_->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    root->addSubview(promoImage_);
    applyButton_ = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    applyButton_->setFrame(ui::Rect(20, screen.size.height - 64, screen.size.width - 40, 44));
    applyButton_->addTarget(
        self(),
        [weak](ns::Object* sender) {
            if (auto s = weak.lock()) s->onApply(sender);
        },
        ui::ControlEventTouchUpInside, "onApply:");
    root->addSubview(applyButton_);
    activityIndicatorView_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    activityIndicatorView_->setCenter({screen.size.width / 2, 44 + kPromoHeight / 2});
    root->addSubview(activityIndicatorView_);
    setView(root);
}

void ZQSkinsDemonstrationViewController::viewDidLoad() {
    applyButton_->setTitle(ns::localized("Apply Skin", "Trovane"));
    navItem_->setTitle(ns::localized("New Skin", "Trovane"));
    if (BPUtils::isIphone5()) {
        auto f = promoImage_->frame();
        f.size.height = kTallPromoHeight;
        promoImage_->setFrame(f);
    }
}

void ZQSkinsDemonstrationViewController::onCancel(ns::Object*) { dismissViewControllerAnimated(true); }

void ZQSkinsDemonstrationViewController::themeDidChangeNotification() {
    if (activityIndicatorView_) {
        activityIndicatorView_->stopAnimating();
        activityIndicatorView_->removeFromSuperview();
    }
    dismissViewControllerAnimated(true);
}

bool ZQSkinsDemonstrationViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait;
}

unsigned ZQSkinsDemonstrationViewController::supportedInterfaceOrientations() {
    return ui::InterfaceOrientationMaskPortrait;
}

#include "core/BPPatternLockViewController.h"

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace {
constexpr ui::Float kBarHeight = 44, kPatternSide = 300;
}

BPPatternLockViewController::~BPPatternLockViewController() = default;

void BPPatternLockViewController::loadView() {
    ui::Rect screen = ui::Screen::mainScreen()->bounds();
    ui::Float w = screen.size.width, h = screen.size.height;
    auto root = ns::make<ui::View>(ui::Rect(0, 0, w, h));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(ui::Color::blackColor());

    background_ = ns::make<BPPinCodeBackgroundView>(ui::Rect(0, 0, w, h));
    background_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(background_);

    ui::Float side = std::min<ui::Float>(kPatternSide, w);
    ui::Float top = h - side - 40;
    titleLabel_ = ns::make<ui::Label>(ui::Rect(20, 0, w - 40, top));
    titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleLabel_->setFont(ui::Font::boldSystemFontOfSize(20));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setTextColor(ui::Color::whiteColor());
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(titleLabel_);

    patternView_ = ns::make<ALUnlockPatternView>(ui::Rect((w - side) / 2, top, side, side));
    patternView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                      ui::ViewAutoresizingFlexibleTopMargin);
    root->addSubview(patternView_);

    navBar_ = ns::make<ui::NavigationBar>(ui::Rect(0, 0, w, kBarHeight));
    navBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    navItem_ = ns::make<ui::NavigationItem>();
    navBar_->setItems({navItem_});
    root->addSubview(navBar_);
    setView(root);
}

void BPPatternLockViewController::viewDidLoad() {
    BPPassLockViewController::viewDidLoad();
    auto self = std::static_pointer_cast<BPPatternLockViewController>(shared_from_this());
    patternView_->setDelegate(ns::Weak<ALUnlockPatternViewDelegate>(self));
    int mode = type();
    if (systemVersion() >= 7.0 && (mode == TypeCheck || mode == TypeSetNew)) {
        for (auto& v : std::initializer_list<ns::Ref<ui::View>>{navBar_, titleLabel_}) {
            auto f = v->frame();
            f.origin.y += 20;
            v->setFrame(f);
        }
        navBar_->setDelegate(ns::Weak<ui::NavigationBarDelegate>(self));
    }
    if (ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone &&
        ui::Screen::mainScreen()->bounds().size.height == 480) {
        auto f = patternView_->frame();
        f.origin.y -= 20;
        patternView_->setFrame(f);
    }
    patternView_->setLineWidth(21);
    patternView_->setLineColor(ui::Color::colorWithRed(72.0 / 255, 198.0 / 255, 1, 1));
    ns::Weak<BPPatternLockViewController> weak = self;
    switch (mode) {
    case TypeLogin:
    case TypeSetNewFullScreen:
        navBar_->setHidden(true);
        titleLabel_->setText(text(mode == TypeLogin ? "Enter Passcode" : "Enter new Passcode"));
        break;
    case TypeCheck:
    case TypeSetNew: {
        navBar_->setHidden(false);
        titleLabel_->setText(text(mode == TypeCheck ? "Enter Passcode" : "Enter new Passcode"));
        cancelButton_ = ui::BarButtonItem::withTitle(text("Cancel"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                     [weak](ns::Object* sender) {
                                                         if (auto s = weak.lock()) s->cancelButtonPressed(sender);
                                                     });
        navItem_->setRightBarButtonItem(cancelButton_);
        auto bar = navBar_->frame();
        auto f = titleLabel_->frame();
        f.origin.y = bar.origin.y + bar.size.height;
        f.size.height = patternView_->frame().origin.y - bar.size.height;
        titleLabel_->setFrame(f);
        break;
    }
    default:
        break;
    }
}

void BPPatternLockViewController::viewDidUnload() {
    patternView_ = nullptr;
    navBar_ = nullptr;
    navItem_ = nullptr;
    cancelButton_ = nullptr;
    titleLabel_ = nullptr;
    background_ = nullptr;
    BPPassLockViewController::viewDidUnload();
}

void BPPatternLockViewController::clear() {
    if (patternView_) patternView_->clearCurrentPattern();
}

void BPPatternLockViewController::selectedCode(ALUnlockPatternView&, const std::string& code) {
    setCurrentString(code);
    switch (type()) {
    case TypeSetNew:
        if (!stringToConfirm()) {
            if (delegateRefusesPasscode(code)) {
                clear();
                return;
            }
            setStringToConfirm(code);
            ns::Weak<BPPatternLockViewController> weak =
                std::static_pointer_cast<BPPatternLockViewController>(shared_from_this());
            ui::View::transitionWithView(titleLabel_, kFlipDuration, ui::ViewAnimationOptionTransitionFlipFromRight,
                                         [weak] {
                                             if (auto s = weak.lock()) {
                                                 s->titleLabel_->setText(text("Confirm Passcode"));
                                                 s->clear();
                                             }
                                         });
        } else if (code == *stringToConfirm()) {
            setIsValid(true);
            dismissWithAnimation(true);
        } else {
            clear();
            showAlert("Passcodes don't match!");
        }
        break;
    case TypeLogin:
    case TypeCheck: {
        auto d = passLockDelegate();
        setIsValid(d && d->passcodeDidEnter(*this, code));
        if (isValid()) {
            dismissWithAnimation(true);
        } else {
            clear();
            showAlert("Wrong Passcode!");
        }
        break;
    }
    default:
        break;
    }
}

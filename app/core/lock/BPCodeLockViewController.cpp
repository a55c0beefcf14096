/*
 * Builds the parts that the lock screens share and takes a complete code through checking or
 * setting. A screen is put together with makeRootView, then addTitleLabel, then finishRootView,
 * after which showModeTitle can fill in the bar and title. checkCode asks the delegate and
 * answerCheck acts on the reply, with the run of failures kept in BPPasscodeAttempts;
 * confirmNewCode handles both entries of a new code. The lambdas made here hold the screen weakly,
 * so a late call finds either a live screen or nothing to do.
 */
#include "core/lock/BPCodeLockViewController.h"

#include "core/lock/BPPasscodeAttempts.h"

#include "uikit/Font.h"
#include "uikit/View.h"
#include "uikit/NavigationItem.h"

namespace {
constexpr ui::Float kBarHeight = 44;
constexpr ui::Float kStatusBarHeight = 20;
} // namespace

BPCodeLockViewController::~BPCodeLockViewController() = default;

ns::Ref<ui::View> BPCodeLockViewController::makeRootView(ui::Float w, ui::Float h, const ns::Ref<ui::Color>& color) {
    auto root = ns::make<ui::View>(ui::Rect(0, 0, w, h));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(color);

    background_ = ns::make<BPPinCodeBackgroundView>(ui::Rect(0, 0, w, h));
    background_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(background_);
    return root;
}

void BPCodeLockViewController::addTitleLabel(const ns::Ref<ui::View>& root, const ui::Rect& frame,
                                             const ns::Ref<ui::Color>& textColor) {
    titleLabel_ = ns::make<ui::Label>(frame);
    titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleLabel_->setFont(ui::Font::boldSystemFontOfSize(20));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    if (textColor) titleLabel_->setTextColor(textColor);
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(titleLabel_);
}

// Has to run before makeRoomForStatusBar and showModeTitle, which use the bar without a null test.
// The bar is added last so that it lies above the title and background.
void BPCodeLockViewController::finishRootView(const ns::Ref<ui::View>& root, ui::Float w) {
    navBar_ = ns::make<ui::NavigationBar>(ui::Rect(0, 0, w, kBarHeight));
    navBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    navItem_ = ns::make<ui::NavigationItem>();
    navBar_->setItems({navItem_});
    root->addSubview(navBar_);
    setView(root);
}

void BPCodeLockViewController::makeRoomForStatusBar(std::initializer_list<ns::Ref<ui::View>> views) {
    int mode = type();
    // The full-screen modes hide the bar and keep their frames. In the other two a view at y 44
    // moves to 64; the shift adds to the present frame, so a second call with the same views would
    // move them again.
    if (systemVersion() < 7.0 || (mode != TypeCheck && mode != TypeSetNew)) return;
    for (auto& v : views) {
        auto f = v->frame();
        f.origin.y += kStatusBarHeight;
        v->setFrame(f);
    }
    navBar_->setDelegate(ns::Weak<ui::NavigationBarDelegate>(codeLockRef()));
}

bool BPCodeLockViewController::showModeTitle() {
    int mode = type();
    switch (mode) {
    case TypeLogin:
    case TypeSetNewFullScreen:
        navBar_->setHidden(true);
        titleLabel_->setText(text(mode == TypeLogin ? "Enter Passcode" : "Enter new Passcode"));
        return true;
    case TypeCheck:
    case TypeSetNew: {
        navBar_->setHidden(false);
        titleLabel_->setText(text(mode == TypeCheck ? "Enter Passcode" : "Enter new Passcode"));
        // The screen owns the button, so a strong reference in the button's action would keep both
        // alive for good.
        ns::Weak<BPCodeLockViewController> weak = codeLockRef();
        cancelButton_ = ui::BarButtonItem::withTitle(text("Cancel"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                     [weak](ns::Object* sender) {
                                                         if (auto self = weak.lock()) self->cancelButtonPressed(sender);
                                                     });
        navItem_->setRightBarButtonItem(cancelButton_);
        return true;
    }
    default:
        return false;
    }
}

void BPCodeLockViewController::checkCode(const std::string& code) {
    // While a run of wrong codes earns a wait, no code is tried at all.
    if (double wait = BPPasscodeAttempts::secondsUntilNextAttempt(); wait > 0) {
        clear();
        showAlert(BPPasscodeAttempts::waitMessage(wait));
        return;
    }
    auto d = passLockDelegate();
    // With nobody to confirm the code it counts as wrong. No check is marked as running yet, so
    // answerCheck leaves the view's interaction as it is.
    if (!d) {
        answerCheck(false);
        return;
    }
    // The delegate may take its time: meanwhile the screen goes on drawing (the
    // key just let go shows released) and takes no further keys.
    if (auto* v = viewPtrOrNull()) v->setUserInteractionEnabled(false);
    // Must be set before the call, since the default checkPasscode answers at once. In the other
    // order answerCheck would not turn touches back on, and the flag would then stay up with no
    // answer to come.
    setCheckingPasscode(true);
    ns::Weak<BPCodeLockViewController> weak = codeLockRef();
    d->checkPasscode(*this, code, [weak](bool valid) {
        // An answer that comes after the screen is gone is dropped and counts neither as a success
        // nor as a failure.
        if (auto self = weak.lock()) self->answerCheck(valid);
    });
}

void BPCodeLockViewController::answerCheck(bool valid) {
    if (isCheckingPasscode()) {
        setCheckingPasscode(false);
        if (auto* v = viewPtrOrNull()) v->setUserInteractionEnabled(true);
    }
    // Stored before the dismissal, because the base class tells the delegate of a closing only
    // when the lock is valid or cancelled.
    setIsValid(valid);
    if (isValid()) {
        BPPasscodeAttempts::reset();
        dismissWithAnimation(true);
    } else {
        BPPasscodeAttempts::recordFailure();
        clear();
        // Read after recordFailure so that a wait earned by this very failure appears in the
        // alert.
        const double wait = BPPasscodeAttempts::secondsUntilNextAttempt();
        showAlert(wait > 0 ? text("Wrong Passcode!") + "\n" + BPPasscodeAttempts::waitMessage(wait) : "Wrong Passcode!");
    }
}

void BPCodeLockViewController::confirmNewCode(const std::string& code) {
    // An unset string marks the first entry. beginConfirmation must lead to it being set, or the
    // second entry would be taken for a first one again. Entering 1234 twice closes the screen;
    // 1234 and then 1243 clears the entry and shows the alert.
    if (!stringToConfirm()) {
        if (delegateRefusesPasscode(code)) {
            clear();
            return;
        }
        beginConfirmation(code);
    } else if (code == *stringToConfirm()) {
        setIsValid(true);
        dismissWithAnimation(true);
    } else {
        clear();
        showAlert("Passcodes don't match!");
    }
}

void BPCodeLockViewController::flipToConfirmTitle(std::function<void(bool)> completion) {
    ns::Weak<BPCodeLockViewController> weak = codeLockRef();
    ui::View::transitionWithView(
        titleLabel_, kFlipDuration, ui::ViewAnimationOptionTransitionFlipFromRight,
        [weak] {
            // Title and entry change inside the transition, so the new title appears as the label
            // turns over.
            if (auto s = weak.lock()) {
                s->titleLabel_->setText(text("Confirm Passcode"));
                s->clear();
            }
        },
        std::move(completion));
}

void BPCodeLockViewController::viewDidUnload() {
    // These references would otherwise keep the old bar, title and background alive after the root
    // view is let go.
    navBar_ = nullptr;
    navItem_ = nullptr;
    cancelButton_ = nullptr;
    titleLabel_ = nullptr;
    background_ = nullptr;
    BPPassLockViewController::viewDidUnload();
}

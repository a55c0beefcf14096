#pragma once
// The common base of the lock screens: it collects a code, asks its delegate
// whether the code is right (or may be set) and reports how it was closed. It
// knows nothing of stored passcodes. At most one lock is shown at a time; the
// class keeps the one on screen (the visible lock).
#include <functional>
#include <optional>
#include <string>

#include "uikit/NavigationBar.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

class BPPassLockViewController;

class BPPassLockViewControllerDelegate {
public:
    virtual ~BPPassLockViewControllerDelegate() = default;
    // A complete code was entered in mode 0 or 1: whether it is right.
    virtual bool passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) = 0;
    // The same question for a delegate whose check takes long (a passcode digest):
    // it answers later through done, on the main thread, while the screen keeps
    // drawing. By default the answer of passcodeDidEnter, at once.
    virtual void checkPasscode(BPPassLockViewController& lock, const std::string& code, std::function<void(bool)> done) {
        done(passcodeDidEnter(lock, code));
    }
    // After a valid code or a Cancel.
    virtual void passLockWillDismiss(BPPassLockViewController&) {}
    virtual void passLockDidDismiss(BPPassLockViewController&) {}
    // The first entry of a new code is complete: whether it may be set (the
    // delegate explains a refusal itself). No answer: the delegate does not ask.
    virtual std::optional<bool> canSetPasscode(BPPassLockViewController&, const std::string&) {
        return std::nullopt;
    }
};

class BPPassLockViewController : public ui::ViewController, public ui::NavigationBarDelegate {
public:
    enum Type : int { TypeLogin = 0, TypeCheck = 1, TypeSetNew = 2, TypeSetNewFullScreen = 3 };
    // The bar position the screen answers for its navigation bar (top-attached).
    static constexpr int kBarPositionTopAttached = 3;

    BPPassLockViewController() = default;
    explicit BPPassLockViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {}
    ~BPPassLockViewController() override;

    BPPassLockViewControllerDelegate* passLockDelegate() const { return delegate_.lock().get(); }
    void setPassLockDelegate(const ns::Weak<BPPassLockViewControllerDelegate>& d) { delegate_ = d; }
    int type() const { return type_; }
    void setType(int t) { type_ = t; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isValid() const { return isValid_; }
    void setIsValid(bool on) { isValid_ = on; }
    bool isCancel() const { return isCancel_; }
    void setIsCancel(bool on) { isCancel_ = on; }
    bool needConfirm() const { return needConfirm_; }
    void setNeedConfirm(bool on) { needConfirm_ = on; }
    const std::string& currentString() const { return currentString_; }
    void setCurrentString(std::string s) { currentString_ = std::move(s); }
    const std::optional<std::string>& stringToConfirm() const { return stringToConfirm_; }
    void setStringToConfirm(std::optional<std::string> s) { stringToConfirm_ = std::move(s); }
    // A complete code went to the delegate, whose answer has not come yet.
    bool isCheckingPasscode() const { return checkingPasscode_; }
    void setCheckingPasscode(bool on) { checkingPasscode_ = on; }

    // Shows the screen modally from the end of the presented chain of the
    // engine's window, first closing the visible lock.
    void presentWithAnimation(bool animated);
    void dismissWithAnimation(bool animated);

    static ns::Ref<BPPassLockViewController> visiblePassLock();
    // With needReplace, lock becomes the visible lock (null clears it); else only answers.
    static ns::Ref<BPPassLockViewController> visiblePassLock(const ns::Ref<BPPassLockViewController>& lock,
                                                             bool needReplace);
    static void dismissVisiblePassLockAnimated(bool animated);

    // The window the locks present in (the application engine's). Unset: the
    // application delegate's window, else the key window.
    static void setWindowProvider(std::function<ns::Ref<ui::Window>()> provider);
    static ns::Ref<ui::Window> window();

    // Cancel's action.
    virtual void cancelButtonPressed(ns::Object* sender);
    // Forgets the code entered so far.
    virtual void clear() {}

    int positionForBar(ui::NavigationBar&) const { return kBarPositionTopAttached; }

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    // The delegate refuses the first entry of a new code.
    bool delegateRefusesPasscode(const std::string& code);
    // Whether the dismissal is to be told to the delegate.
    bool tellsDelegateOfDismissal() const { return !replaced_ && (isCancel_ || isValid_); }
    // An alert without title with one "OK" button.
    static void showAlert(const std::string& message);
    // A text of the screens' localisation table.
    static std::string text(const std::string& key);
    // The system version as the screens compare it.
    static double systemVersion();
    ns::Ref<BPPassLockViewController> selfRef() {
        return std::static_pointer_cast<BPPassLockViewController>(shared_from_this());
    }

private:
    ns::Weak<BPPassLockViewControllerDelegate> delegate_;
    int type_ = TypeCheck;
    int tag_ = 0;
    bool isValid_ = false, isCancel_ = false, needConfirm_ = false;
    std::string currentString_;
    std::optional<std::string> stringToConfirm_;
    bool checkingPasscode_ = false;
    // Closed because another lock took its place.
    bool replaced_ = false;
};

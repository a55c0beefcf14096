/*
 * Presents and closes lock screens and keeps one process-wide record of the visible one.
 * presentWithAnimation closes the recorded lock, looks for the last controller in the presented
 * chain and records itself once it is up; dismissWithAnimation takes it down and clears the
 * record. The delegate hears of a closing through viewWillDisappear and viewDidDisappear, so
 * isValid_ or isCancel_ has to be set before the dismissal starts.
 */
#include "core/lock/BPPassLockViewController.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"

namespace {
struct PassLockRecord {
    // A strong reference, which keeps the shown lock alive until the record is cleared or
    // replaced.
    ns::Ref<BPPassLockViewController> visible;
    std::function<ns::Ref<ui::Window>()> windowProvider;
};
PassLockRecord& record() { return *ns::Singleton<PassLockRecord>::get(); }
} // namespace

BPPassLockViewController::~BPPassLockViewController() = default;

void BPPassLockViewController::setWindowProvider(std::function<ns::Ref<ui::Window>()> provider) {
    record().windowProvider = std::move(provider);
}

ns::Ref<ui::Window> BPPassLockViewController::window() {
    if (auto& p = record().windowProvider) return p();
    auto app = ui::Application::sharedApplication();
    if (auto* d = app->delegate())
        if (auto w = d->window()) return w;
    return app->keyWindow();
}

ns::Ref<BPPassLockViewController> BPPassLockViewController::visiblePassLock() { return record().visible; }

ns::Ref<BPPassLockViewController> BPPassLockViewController::visiblePassLock(
    const ns::Ref<BPPassLockViewController>& lock, bool needReplace) {
    if (needReplace) record().visible = lock;
    return record().visible;
}

void BPPassLockViewController::dismissVisiblePassLockAnimated(bool animated) {
    if (auto v = visiblePassLock()) v->dismissWithAnimation(animated);
}

void BPPassLockViewController::presentWithAnimation(bool animated) {
    if (auto old = visiblePassLock(); old && old.get() != this) {
        // The replaced lock goes without a word to its delegate.
        old->replaced_ = true;
        // The mark has to be set before this call, because the disappearance methods read it to
        // stay silent.
        old->dismissWithAnimation(false);
        // The old lock must have left the chain before the walk below, or it could be picked as
        // the presenter.
        finishPendingTransitions();
    }
    auto w = window();
    ns::Ref<ui::ViewController> presenter = w ? w->rootViewController() : nullptr;
    if (!presenter) return;
    // If the root presents A and A presents B, the lock goes up from B, since a controller that
    // already presents one cannot present another. Finding this lock in the chain means it is
    // already up.
    while (auto next = presenter->presentedViewController()) {
        if (next.get() == this) return;
        presenter = next;
    }
    // A lock that was once replaced may be shown again, and with the old mark it would not report
    // its closing.
    replaced_ = false;
    presenter->presentViewController(selfRef(), animated, [] {});
    // Recorded only when it is up (the presenter may refuse).
    if (presentingViewController()) visiblePassLock(selfRef(), true);
}

void BPPassLockViewController::dismissWithAnimation(bool animated) {
    // The dismissal and the cleared record may drop the last references to this lock, so one is
    // held to the end.
    auto keep = selfRef();
    if (presentingViewController()) dismissViewControllerAnimated(animated);
    // Compared with this lock, so that closing one that is no longer the visible lock leaves the
    // record of its successor alone.
    if (visiblePassLock().get() == this) visiblePassLock(nullptr, true);
}

void BPPassLockViewController::cancelButtonPressed(ns::Object*) {
    isCancel_ = true;
    dismissWithAnimation(true);
}

bool BPPassLockViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    if (BPUtils::isIPad()) return true;
    return o == ui::InterfaceOrientation::Portrait;
}

unsigned BPPassLockViewController::supportedInterfaceOrientations() {
    return BPUtils::isIPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskPortrait;
}

void BPPassLockViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (tellsDelegateOfDismissal())
        if (auto d = delegate_.lock()) d->passLockWillDismiss(*this);
}

void BPPassLockViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (tellsDelegateOfDismissal())
        if (auto d = delegate_.lock()) d->passLockDidDismiss(*this);
}

bool BPPassLockViewController::delegateRefusesPasscode(const std::string& code) {
    auto d = delegate_.lock();
    if (!d) return false;
    auto answer = d->canSetPasscode(*this, code);
    // Only an explicit false refuses: a missing delegate or an empty answer lets the code through.
    return answer && !*answer;
}

void BPPassLockViewController::showAlert(const std::string& message) {
    auto alert = ns::make<ui::AlertView>("", text(message), ns::Weak<ui::AlertViewDelegate>(), text("OK"));
    alert->show();
}

std::string BPPassLockViewController::text(const std::string& key) { return ns::localized(key, "Trovane"); }

double BPPassLockViewController::systemVersion() { return ui::Device::currentDevice()->systemVersionNumber(); }

#include "shell/ZQAppEngine+Lifecycle.h"
#include "shell/ZQModuleServices.h"

#include "core/lock/BPPassLockFactory.h"
#include "core/lock/BPPassLockViewController.h"
#include "core/lock/BPPasscodeCheck.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/categories/UIActionSheet+category.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Perform.h"
#include "foundation/URL.h"
#include "shell/CallDelegate.h"
#include "shell/ZQTabBarController.h"
#include "uikit/NavigationController.h"

namespace {

// The lock screens hold their delegate weakly; the engine keeps this one.
class ZQLoginLockDelegate : public ns::Object, public BPPassLockViewControllerDelegate {
public:
    explicit ZQLoginLockDelegate(ns::Weak<ZQAppEngine> engine) : engine_(std::move(engine)) {}
    bool passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) override {
        auto e = engine_.lock();
        return e && e->passLockViewControllerPasscodeDidEnter(lock, code);
    }
    // As passLockViewControllerPasscodeDidEnter, with the digests worked out off the main thread.
    void checkPasscode(BPPassLockViewController&, const std::string& code, std::function<void(bool)> done) override {
        auto settings = MDSettings::instance();
        BPPasscodeCheck::matchInBackground(code, {settings->password(), settings->guestPassword()},
                                           [engine = engine_, code, done = std::move(done)](int index, bool outdated) {
                                               auto e = engine.lock();
                                               if (e && index < 0) e->loginFailed(code);
                                               if (e && index >= 0 && outdated) e->upgradePasscodeDigest(code, index == 1);
                                               done(e && index >= 0);
                                           });
    }
    void passLockWillDismiss(BPPassLockViewController& lock) override {
        if (auto e = engine_.lock()) e->passLockWillDismiss(lock);
    }
    void passLockDidDismiss(BPPassLockViewController& lock) override {
        if (auto e = engine_.lock()) e->passLockDidDismiss(lock);
    }

private:
    ns::Weak<ZQAppEngine> engine_;
};

} // namespace

void ZQAppEngine::applicationDidBecomeActive() {
    ZQModuleServices::shared()->socialsActivateApp();
    CallDelegate::applicationDidBecomeActive();
}

void ZQAppEngine::login() {
    if (maskView_) maskView_->setHidden(true);
    performLogin();
}

static void presentLock(ZQAppEngine& engine, ns::Ref<ns::Object>& holder, int type, int tag) {
    auto lock = BPPassLockFactory::createPassLockViewController(MDSettings::instance()->passLockType());
    if (!lock) lock = BPPassLockFactory::createPassLockViewController(BPPassLockFactory::KindPinCode);
    if (!lock) return;
    if (!holder) holder = ns::make<ZQLoginLockDelegate>(engine.self<ZQAppEngine>());
    lock->setType(type);
    lock->setTag(tag);
    lock->setPassLockDelegate(std::static_pointer_cast<ZQLoginLockDelegate>(holder));
    lock->presentWithAnimation(false);
}

void ZQAppEngine::performLogin() {
    isLoginVisible_ = true;
    UIActionSheetCategory::dismissVisibleActionSheetAnimated(false);
    presentLock(*this, lockDelegate_, BPPassLockViewController::TypeLogin, 1);
}

void ZQAppEngine::forceSetPassword() {
    isLoginVisible_ = true;
    presentLock(*this, lockDelegate_, BPPassLockViewController::TypeSetNewFullScreen, 2);
}

bool ZQAppEngine::passLockViewControllerPasscodeDidEnter(BPPassLockViewController&, const std::string& code) {
    auto settings = MDSettings::instance();
    bool outdated = false;
    if (BPUtils::passcodeMatches(code, settings->password(), &outdated)) {
        if (outdated) upgradePasscodeDigest(code, false);
        return true;
    }
    if (BPUtils::passcodeMatches(code, settings->guestPassword(), &outdated)) {
        if (outdated) upgradePasscodeDigest(code, true);
        return true;
    }
    loginFailed(code);
    return false;
}

void ZQAppEngine::passLockWillDismiss(BPPassLockViewController& lock) { loginSuccessWillDisappear(lock.currentString()); }

void ZQAppEngine::passLockDidDismiss(BPPassLockViewController& lock) {
    isLoginVisible_ = false;
    loginSuccessDidDisappear(lock.currentString());
}

void ZQAppEngine::upgradePasscodeDigest(const std::string& code, bool guest) {
    // A digest of an older version becomes the keyed one at its first right entry.
    std::string digest = BPUtils::hash(code);
    if (digest.empty()) return;
    auto settings = MDSettings::instance();
    if (guest) settings->setGuestPassword(digest);
    else settings->setPassword(digest);
    settings->save();
}

void ZQAppEngine::loginSuccessWillDisappear(const std::string& code) {
    auto settings = MDSettings::instance();
    if (!settings->passwordLock()) {
        // The screen set a new passcode while the lock was off.
        std::string digest = BPUtils::hash(code);
        if (digest.empty()) {
            ns::log("ZQAppEngine: the new passcode cannot be stored; the lock stays off");
            userName_ = "Admin";
            userDidLogin(userName_);
            return;
        }
        settings->setPasswordLock(1);
        settings->setPassword(digest);
        settings->setIsAdmin(1);
        settings->save();
        userName_ = "Admin";
        userDidLogin(userName_);
        return;
    }
    int previous = settings->isAdmin();
    settings->setIsAdmin(BPUtils::passcodeMatches(code, settings->password()) ? 1 : 0);
    if (settings->isAdmin() == previous) return;
    std::string name = "Admin";
    if (settings->isAdmin() == 0) {
        std::string guest = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "Guest");
        ns::Error error;
        if (!ns::FileManager::defaultManager().createDirectoryAtPath(guest, true, &error))
            ns::log("ZQAppEngine: cannot create {}: {}", guest, error.description());
        name = "Guest";
    }
    userName_ = name;
    userDidLogin(userName_);
    if (tabBarController_) {
        int index = tabBarController_->filesTabIndex();
        const auto& controllers = tabBarController_->viewControllers();
        if (index >= 0 && index < static_cast<int>(controllers.size()))
            if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(controllers[index]))
                nav->popToRootViewControllerAnimated(false);
    }
}

void ZQAppEngine::loginSuccessDidDisappear(const std::string&) {
    ZQModuleServices::shared()->setPlayerPassCodeMode(false);
    showPopupsIfPossible();
}

void ZQAppEngine::userDidLogin(const std::string& name) {
    ns::NotificationCenter::defaultCenter().post(APP_LOGIN_NOTIFICATION, ns::Value(name));
}

bool ZQAppEngine::openURL(const ns::Ref<ns::URL>& url, const std::string&, const ns::Value&) {
    if (!url) return false;
    if (url->scheme() + "://" == "file://") handleFileOpenIn(url->path());
    return true;
}

void ZQAppEngine::handleFileOpenIn(const std::string& path) {
    if (tabBarController_) tabBarController_->setSelectedIndex(tabBarController_->filesTabIndex());
    ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
    ns::performSelector(this, "openFileAfterDelay:", 2.5, [weak, path] {
        if (auto e = weak.lock()) e->openFileAfterDelay(path);
    });
}

void ZQAppEngine::openFileAfterDelay(const std::string& path) {
    ns::NotificationCenter::defaultCenter().post(handleFileOpenInNotification, ns::Value(),
                                                 ns::Value::dict({{"filePath", ns::Value(path)}}));
}

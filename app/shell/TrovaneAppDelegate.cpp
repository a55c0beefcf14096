#include "shell/TrovaneAppDelegate.h"

#include "foundation/URL.h"

#include "core/lock/BPPassLockViewController.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "shell/ZQShellModuleServices.h"
#include "uikit/Screen.h"

TrovaneAppDelegate::TrovaneAppDelegate() : window_(ns::make<ui::Window>(ui::Screen::mainScreen()->bounds())) {}

TrovaneAppDelegate::~TrovaneAppDelegate() {
    if (tabBarController_) tabBarController_->setDelegate({});
}

bool TrovaneAppDelegate::didFinishLaunchingWithOptions(ui::Application&, const ns::Value& options) {
    ZQAppEngine::rememberLaunchDateAndCount();
    ZQShellModuleServices::install();
    auto engine = appEngine();
    engine->setWindow(window_);
    ns::Weak<ZQAppEngine> weakEngine = engine;
    BPPassLockViewController::setWindowProvider([weakEngine]() -> ns::Ref<ui::Window> {
        auto e = weakEngine.lock();
        return e ? e->window() : nullptr;
    });
    tabBarController_ = engine->prepareTabBarController();
    tabBarController_->setDelegate(ns::Weak<ui::TabBarControllerDelegate>(tabBarController_));
    window_->setRootViewController(tabBarController_);
    window_->makeKeyAndVisible();
    return engine->didFinishLaunchingWithOptions(options);
}

void TrovaneAppDelegate::applicationDidEnterBackground(ui::Application&) { appEngine()->applicationDidEnterBackground(); }

void TrovaneAppDelegate::applicationWillEnterForeground(ui::Application&) {
    ZQAppEngine::rememberEnterForegroundDateAndCount();
    appEngine()->applicationWillEnterForeground();
}

void TrovaneAppDelegate::applicationDidBecomeActive(ui::Application&) { appEngine()->applicationDidBecomeActive(); }

void TrovaneAppDelegate::applicationWillTerminate(ui::Application&) { appEngine()->applicationWillTerminate(); }

ns::Ref<ZQAppEngine> AppDelegateNuvalk::appEngine() { return ZQAppEngine::instance<ZQAppEngineNuvalk>(); }

bool TrovaneAppDelegate::openURL(ui::Application&, const std::string& url, const std::string& sourceApplication,
                                 const ns::Value& annotation) {
    return appEngine()->openURL(ns::URL::URLWithString(url), sourceApplication, annotation);
}

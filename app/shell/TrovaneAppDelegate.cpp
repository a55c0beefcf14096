#include "shell/TrovaneAppDelegate.h"

#include "shell/ZQAppEngineNuvalk.h"
#include "uikit/Screen.h"

TrovaneAppDelegate::TrovaneAppDelegate() : window_(ns::make<ui::Window>(ui::Screen::mainScreen()->bounds())) {}

TrovaneAppDelegate::~TrovaneAppDelegate() {
    if (tabBarController_) tabBarController_->setDelegate({});
}

bool TrovaneAppDelegate::didFinishLaunchingWithOptions(ui::Application&, const ns::Value& options) {
    ZQAppEngine::rememberLaunchDateAndCount();
    auto engine = appEngine();
    engine->setWindow(window_);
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

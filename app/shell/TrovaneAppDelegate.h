#pragma once
// The application delegate: launches the engine with the window and the tab bar
// controller, and hands the lifecycle calls to the engine.
#include "foundation/Object.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQTabBarController.h"
#include "uikit/Application.h"
#include "uikit/Window.h"

class TrovaneAppDelegate : public ns::Object, public ui::ApplicationDelegate {
public:
    // A window of the main screen's size.
    TrovaneAppDelegate();
    ~TrovaneAppDelegate() override;

    virtual ns::Ref<ZQAppEngine> appEngine() { return ZQAppEngine::instance<ZQAppEngine>(); }

    bool didFinishLaunchingWithOptions(ui::Application& app, const ns::Value& options) override;
    void applicationDidEnterBackground(ui::Application&) override;
    void applicationWillEnterForeground(ui::Application&) override;
    void applicationDidBecomeActive(ui::Application&) override;
    void applicationWillTerminate(ui::Application&) override;
    bool openURL(ui::Application& app, const std::string& url, const std::string& sourceApplication,
                 const ns::Value& annotation) override;

    ns::Ref<ui::Window> window() const override { return window_; }
    void setWindow(const ns::Ref<ui::Window>& w) { window_ = w; }
    const ns::Ref<ZQTabBarController>& tabBarController() const { return tabBarController_; }

private:
    ns::Ref<ui::Window> window_;
    ns::Ref<ZQTabBarController> tabBarController_;
};

// The product's delegate: its engine is the product engine.
class AppDelegateNuvalk : public TrovaneAppDelegate {
public:
    ns::Ref<ZQAppEngine> appEngine() override;
};

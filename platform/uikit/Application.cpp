#include "uikit/Application.h"

#include <mutex>

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Properties.h"
#include "foundation/Singletons.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace ui {

bool ApplicationDelegate::openURL(Application& app, const std::string& url, const std::string&, const ns::Value&) {
    return handleOpenURL(app, url);
}

unsigned ApplicationDelegate::supportedInterfaceOrientationsForWindow(Application&, Window*) {
    return InterfaceOrientationMaskAll;
}

Application::Application() = default;
Application::~Application() = default;

ns::Ref<Application> Application::sharedApplication() { return ns::Singleton<Application>::get(); }

void Application::post(const char* name, const ns::Value& userInfo) {
    ns::NotificationCenter::defaultCenter().post(name, ns::Value(sharedApplication()), userInfo);
}

ns::Ref<Window> Application::keyWindow() const { return Window::keyWindow(); }

std::vector<ns::Ref<Window>> Application::windows() const { return Window::visibleWindows(); }

// --- background tasks ---

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    BackgroundTaskIdentifier id = nextTask_++;
    tasks_.push_back({id, std::move(handler)});
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier task) {
    std::erase_if(tasks_, [&](const Task& t) { return t.id == task; });
}

double Application::backgroundTimeRemaining() const {
    if (state_ != ApplicationState::Background) return BackgroundTimeRemainingUnlimited;
    return std::max(0.0, backgroundAllowance_ - (ns::Clock::monotonic() - backgroundSince_));
}

std::vector<BackgroundTaskIdentifier> Application::backgroundTasks() const {
    std::vector<BackgroundTaskIdentifier> ids;
    for (auto& t : tasks_) ids.push_back(t.id);
    return ids;
}

void Application::expireBackgroundTasks() {
    backgroundAllowance_ = std::max(0.0, ns::Clock::monotonic() - backgroundSince_);
    auto copy = tasks_;
    for (auto& t : copy)
        if (t.handler) t.handler();
}

// --- status bar ---

void Application::setStatusBarStyle(StatusBarStyle s, bool) { statusBarStyle_ = s; }

namespace {
struct StatusBarHookSlot : ns::Object {
    std::shared_ptr<Application::StatusBarHooks> hooks;
};
// A copy, so that a hook may replace the hooks while it runs.
std::shared_ptr<Application::StatusBarHooks> statusBarHooks() {
    auto slot = ns::Singleton<StatusBarHookSlot>::peek();
    return slot ? slot->hooks : nullptr;
}
} // namespace

void Application::setStatusBarHooks(StatusBarHooks hooks) {
    ns::Singleton<StatusBarHookSlot>::get()->hooks = std::make_shared<StatusBarHooks>(std::move(hooks));
}

bool Application::isStatusBarHidden() const {
    if (auto h = statusBarHooks(); h && h->isHidden) return h->isHidden(*this);
    return statusBarHidden_;
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
    if (auto h = statusBarHooks(); h && h->setHidden) {
        h->setHidden(*this, hidden, animation);
        return;
    }
    systemSetStatusBarHidden(hidden, animation);
}

void Application::systemSetStatusBarHidden(bool hidden, StatusBarAnimation) {
    if (hidden == statusBarHidden_) return;
    ns::Value old = ns::Value::dict({{ApplicationStatusBarFrameUserInfoKey, ns::Value(statusBarFrame().description())}});
    post(ApplicationWillChangeStatusBarFrameNotification, old);
    statusBarHidden_ = hidden;
    post(ApplicationDidChangeStatusBarFrameNotification,
         ns::Value::dict({{ApplicationStatusBarFrameUserInfoKey, ns::Value(statusBarFrame().description())}}));
}

void Application::postWillChangeStatusBarOrientation(InterfaceOrientation o, double duration) {
    if (delegate_) delegate_->willChangeStatusBarOrientation(*this, o, duration);
    post(ApplicationWillChangeStatusBarOrientationNotification,
         ns::Value::dict({{ApplicationStatusBarOrientationUserInfoKey, ns::Value(int(o))}}));
}

void Application::changeStatusBarOrientation(InterfaceOrientation o) {
    InterfaceOrientation old = statusBarOrientation_;
    statusBarOrientation_ = o;
    if (delegate_) delegate_->didChangeStatusBarOrientation(*this, old);
    post(ApplicationDidChangeStatusBarOrientationNotification,
         ns::Value::dict({{ApplicationStatusBarOrientationUserInfoKey, ns::Value(int(old))}}));
}

void Application::setStatusBarOrientation(InterfaceOrientation o, bool) {
    if (o == statusBarOrientation_) return;
    postWillChangeStatusBarOrientation(o, statusBarOrientationAnimationDuration());
    changeStatusBarOrientation(o);
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return Rect();
    Size s = Screen::mainScreen()->bounds().size;
    constexpr Float h = 20;
    switch (statusBarOrientation_) {
    case InterfaceOrientation::Portrait: return Rect(0, 0, s.width, h);
    case InterfaceOrientation::PortraitUpsideDown: return Rect(0, s.height - h, s.width, h);
    case InterfaceOrientation::LandscapeLeft: return Rect(0, 0, h, s.height);
    case InterfaceOrientation::LandscapeRight: return Rect(s.width - h, 0, h, s.height);
    }
    return Rect();
}

// --- URLs and local notifications ---

namespace {
std::mutex gOpenerMutex;
Application::URLOpener& urlOpener() {
    static Application::URLOpener opener;
    return opener;
}
Application::URLOpener currentOpener() {
    std::lock_guard l(gOpenerMutex);
    return urlOpener();
}
} // namespace

namespace {
std::function<void(bool)>& idleTimerHandler() {
    static std::function<void(bool)> handler;
    return handler;
}
} // namespace

void Application::setIdleTimerHandler(std::function<void(bool disabled)> handler) {
    std::lock_guard l(gOpenerMutex);
    idleTimerHandler() = std::move(handler);
}

void Application::setIdleTimerDisabled(bool on) {
    if (on == idleTimerDisabled_) return;
    idleTimerDisabled_ = on;
    std::function<void(bool)> handler;
    {
        std::lock_guard l(gOpenerMutex);
        handler = idleTimerHandler();
    }
    if (handler) handler(on);
}

void Application::setURLOpener(URLOpener opener) {
    std::lock_guard l(gOpenerMutex);
    urlOpener() = std::move(opener);
}

bool Application::canOpenURL(const std::string& url) const {
    auto o = currentOpener();
    return o.canOpen && o.canOpen(url);
}

bool Application::openURL(const std::string& url) {
    auto o = currentOpener();
    if (!o.open || !o.open(url)) return false;
    openedURLs_.push_back(url);
    return true;
}

void Application::scheduleLocalNotification(const ns::Ref<LocalNotification>& n) {
    if (n) scheduled_.push_back(n);
}

void Application::presentLocalNotificationNow(const ns::Ref<LocalNotification>& n) {
    if (n) presented_.push_back(n);
}

void Application::cancelLocalNotification(const ns::Ref<LocalNotification>& n) { std::erase(scheduled_, n); }

void Application::receiveLocalNotification(const ns::Ref<LocalNotification>& n) {
    if (delegate_ && n) delegate_->didReceiveLocalNotification(*this, n);
}

// --- actions and events ---

bool Application::sendAction(const std::string& selector, const ns::Ref<ns::Object>& target, ns::Object* sender) {
    std::vector<ns::Value> args;
    if (sender) args.emplace_back(sender->weak_from_this().lock());
    if (target) {
        if (!ns::Selectors::respondsTo(*target, selector)) return false;
        ns::Selectors::perform(*target, selector, args);
        return true;
    }
    for (Responder* r = currentFirstResponder().get(); r; r = r->nextResponder())
        if (ns::Selectors::respondsTo(*r, selector)) {
            ns::Selectors::perform(*r, selector, args);
            return true;
        }
    return false;
}

void Application::sendEvent(Event* event) {
    if (!event) return;
    if (event->type() == EventType::Touches) {
        if (isIgnoringInteractionEvents()) return;
        ns::Ref<Window> w;
        for (auto& t : event->allTouches())
            if ((w = t->window())) break;
        if (!w) w = keyWindow();
        if (w) w->sendEvent(event);
    }
}

void Application::sendRemoteControlEvent(EventSubtype subtype) {
    if (!remoteControl_) return;
    Event e(EventType::RemoteControl, subtype, ns::Clock::monotonic());
    Responder* target = currentFirstResponder().get();
    ns::Ref<Window> key = keyWindow();
    if (!target) target = key.get();
    if (target) target->remoteControlReceivedWithEvent(&e);
}

void Application::sendMotionEvent(EventSubtype subtype) {
    Event e(EventType::Motion, subtype, ns::Clock::monotonic());
    Responder* target = currentFirstResponder().get();
    ns::Ref<Window> key = keyWindow();
    if (!target) target = key.get();
    if (!target) return;
    target->motionBegan(subtype, &e);
    target->motionEnded(subtype, &e);
}

// --- the driver ---

bool Application::launch(const ns::Value& options) {
    if (launched_) return false;
    launched_ = true;
    state_ = ApplicationState::Inactive;
    ns::Ref<Application> keep = sharedApplication();
    bool ok = true;
    if (delegate_) {
        ok = delegate_->willFinishLaunchingWithOptions(*this, options);
        ok = delegate_->didFinishLaunchingWithOptions(*this, options) && ok;
    }
    post(ApplicationDidFinishLaunchingNotification, options);
    if (ok && delegate_ && options.contains(ApplicationLaunchOptionsURLKey))
        delegate_->openURL(*this, options[ApplicationLaunchOptionsURLKey].asString(),
                           options[ApplicationLaunchOptionsSourceApplicationKey].asString(),
                           options[ApplicationLaunchOptionsAnnotationKey]);
    becomeActive();
    followDesktopConditions();
    return ok;
}

void Application::setDesktopCondition(DesktopCondition condition, bool on) {
    unsigned before = desktopConditions_;
    if (on) desktopConditions_ |= unsigned(condition);
    else desktopConditions_ &= ~unsigned(condition);
    if (desktopConditions_ != before) followDesktopConditions();
}

void Application::followDesktopConditions() {
    if (!launched_) return;
    ns::Ref<Application> keep = sharedApplication();
    const unsigned away = unsigned(DesktopCondition::WindowHidden) | unsigned(DesktopCondition::SessionLocked);
    if (desktopConditions_ & away) {
        enterBackground();
        return;
    }
    if (state_ == ApplicationState::Background) enterForeground();
    // A delegate call above may have changed the conditions and followed them already.
    if (desktopConditions_ & away) return;
    if (desktopConditions_ & unsigned(DesktopCondition::WindowUnfocused)) resignActive();
    else becomeActive();
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(ApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(ApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background) return;
    resignActive();
    state_ = ApplicationState::Background;
    backgroundSince_ = ns::Clock::monotonic();
    backgroundAllowance_ = 600;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(ApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    post(ApplicationWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(*this);
    post(ApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    post(ApplicationDidReceiveMemoryWarningNotification);
    for (auto& vc : ViewController::allViewControllers()) vc->didReceiveMemoryWarning();
}

bool Application::openURLFromApplication(const std::string& url, const std::string& source,
                                         const ns::Value& annotation) {
    if (!delegate_) return false;
    return delegate_->openURL(*this, url, source, annotation);
}

} // namespace ui

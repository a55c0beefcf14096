#pragma once
// The application object: its state (active, inactive, background) and delegate,
// background tasks, the status bar, the icon badge, the idle timer, interaction
// ignoring, URL opening, local notifications and its windows.
//
// Nothing moves the application through its states by itself: the process entry
// (or a test) calls launch(), enterBackground(), enterForeground(), ... which send
// the delegate calls and post the notifications in the platform's order.
//
// Delegate methods whose selector starts with "application:" are named after
// their second segment: application:didFinishLaunchingWithOptions: is
// didFinishLaunchingWithOptions(app, options).
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/Geometry.h"
#include "uikit/LocalNotification.h"
#include "uikit/Orientation.h"
#include "uikit/Responder.h"

namespace ui {

class Window;

inline constexpr const char* ApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* ApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* ApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* ApplicationWillChangeStatusBarFrameNotification =
    "UIApplicationWillChangeStatusBarFrameNotification";
inline constexpr const char* ApplicationDidChangeStatusBarFrameNotification =
    "UIApplicationDidChangeStatusBarFrameNotification";
inline constexpr const char* ApplicationStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";
inline constexpr const char* ApplicationStatusBarFrameUserInfoKey = "UIApplicationStatusBarFrameUserInfoKey";
inline constexpr const char* ApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

// Launch option keys.
inline constexpr const char* ApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* ApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* ApplicationLaunchOptionsAnnotationKey = "UIApplicationLaunchOptionsAnnotationKey";
inline constexpr const char* ApplicationLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1, BlackTranslucent = 2, BlackOpaque = 3 };
enum class StatusBarAnimation { None, Fade, Slide };

using BackgroundTaskIdentifier = unsigned;
inline constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;
// backgroundTimeRemaining while the application is in the foreground (the platform's DBL_MAX).
inline constexpr double BackgroundTimeRemainingUnlimited = 1.7976931348623157e308;

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool willFinishLaunchingWithOptions(Application&, const ns::Value&) { return true; }
    virtual bool didFinishLaunchingWithOptions(Application&, const ns::Value&) { return true; }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
    virtual void applicationSignificantTimeChange(Application&) {}
    // The default hands the URL to handleOpenURL, as the platform does when the
    // delegate lacks the longer form.
    virtual bool openURL(Application& app, const std::string& url, const std::string& sourceApplication,
                         const ns::Value& annotation);
    virtual bool handleOpenURL(Application&, const std::string&) { return false; }
    virtual unsigned supportedInterfaceOrientationsForWindow(Application&, Window*);
    virtual void didReceiveLocalNotification(Application&, const ns::Ref<LocalNotification>&) {}
    virtual void didChangeStatusBarOrientation(Application&, InterfaceOrientation) {}
    virtual void willChangeStatusBarOrientation(Application&, InterfaceOrientation, double) {}
    // The delegate's window property.
    virtual ns::Ref<Window> window() const { return nullptr; }
};

class Application : public Responder {
public:
    Application();
    ~Application() override;

    static ns::Ref<Application> sharedApplication();

    ApplicationDelegate* delegate() const { return delegate_.get(); }
    const std::shared_ptr<ApplicationDelegate>& delegateRef() const { return delegate_; }
    // The application keeps its delegate.
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    ApplicationState applicationState() const { return state_; }

    // --- windows ---
    ns::Ref<Window> keyWindow() const;
    // Visible windows, lowest level first.
    std::vector<ns::Ref<Window>> windows() const;

    // --- background tasks ---
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier task);
    // Seconds left while in the background (from the moment it entered, 600 s by
    // default); unlimited in the foreground.
    double backgroundTimeRemaining() const;
    std::vector<BackgroundTaskIdentifier> backgroundTasks() const;

    // --- status bar ---
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    // Where the platform's status-bar setter and getter are exchanged at class
    // load: while set, the calls above go to these, which reach the system's own
    // through the two below. Empty hooks leave the default. Reset with the singletons.
    struct StatusBarHooks {
        std::function<void(Application&, bool hidden, StatusBarAnimation animation)> setHidden;
        std::function<bool(const Application&)> isHidden;
    };
    static void setStatusBarHooks(StatusBarHooks hooks);
    void systemSetStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    bool systemIsStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHiddenAnimated(bool hidden, bool animated) {
        setStatusBarHidden(hidden, animated ? StatusBarAnimation::Fade : StatusBarAnimation::None);
    }
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    // Posts the will/did change notifications (with the user-info key) when the value changes.
    void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
    double statusBarOrientationAnimationDuration() const { return 0.3; }
    // In screen coordinates; zero when hidden.
    Rect statusBarFrame() const;
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool on) { networkActivity_ = on; }

    // --- other application-wide switches ---
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    // A change reaches the idle-timer handler, which keeps the desktop awake.
    void setIdleTimerDisabled(bool on);
    // Process-wide; outlives the shared application. Empty: the switch is only kept.
    static void setIdleTimerHandler(std::function<void(bool disabled)> handler);
    // Counted: events are ignored until every begin has its end.
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() {
        if (ignoring_ > 0) --ignoring_;
    }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }
    void beginReceivingRemoteControlEvents() { remoteControl_ = true; }
    void endReceivingRemoteControlEvents() { remoteControl_ = false; }
    bool isReceivingRemoteControlEvents() const { return remoteControl_; }
    bool isProtectedDataAvailable() const { return true; }

    // --- URLs: handed to the desktop's opener (none set: nothing opens); the
    // addresses it took are recorded ---
    struct URLOpener {
        std::function<bool(const std::string& url)> canOpen, open;
    };
    // Process-wide; outlives the shared application.
    static void setURLOpener(URLOpener opener);
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // --- local notifications, recorded ---
    void scheduleLocalNotification(const ns::Ref<LocalNotification>& n);
    void presentLocalNotificationNow(const ns::Ref<LocalNotification>& n);
    void cancelLocalNotification(const ns::Ref<LocalNotification>& n);
    void cancelAllLocalNotifications() { scheduled_.clear(); }
    const std::vector<ns::Ref<LocalNotification>>& scheduledLocalNotifications() const { return scheduled_; }
    const std::vector<ns::Ref<LocalNotification>>& presentedLocalNotifications() const { return presented_; }

    // --- actions and events ---
    // Performs the selector on the target (ns::Selectors) with the sender; without a
    // target, on the first responder or the first responder up its chain that answers.
    bool sendAction(const std::string& selector, const ns::Ref<ns::Object>& target, ns::Object* sender);
    // Touch events go to their window; ignored while interaction events are ignored.
    void sendEvent(Event* event);
    // A remote-control event, delivered to the first responder and up its chain
    // (only while the application receives them).
    void sendRemoteControlEvent(EventSubtype subtype);
    void sendMotionEvent(EventSubtype subtype);

    // --- the driver: state changes with the delegate calls and notifications ---
    bool launch(const ns::Value& options = ns::Value());
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    void receiveMemoryWarning();

    // --- what the desktop says, each from its own source ---
    // The window hidden (iconified, unmapped), the window without the keyboard's
    // focus, the session locked. Together they move the state as the device's
    // would: hidden or locked is the background and the return is the foreground;
    // shown without the focus is inactive. Before launch they are only noted.
    enum class DesktopCondition : unsigned { WindowHidden = 1, WindowUnfocused = 2, SessionLocked = 4 };
    void setDesktopCondition(DesktopCondition condition, bool on);
    bool hasDesktopCondition(DesktopCondition condition) const {
        return (desktopConditions_ & unsigned(condition)) != 0;
    }
    // Another application hands over a URL; returns the delegate's answer.
    bool openURLFromApplication(const std::string& url, const std::string& sourceApplication,
                                const ns::Value& annotation = ns::Value());
    // The system's background time runs out: every outstanding task's expiration handler runs.
    void expireBackgroundTasks();
    void setBackgroundTimeAllowance(double seconds) { backgroundAllowance_ = seconds; }
    void receiveLocalNotification(const ns::Ref<LocalNotification>& n);

    Responder* nextResponder() const override { return nullptr; }

private:
    friend class Window;
    void post(const char* name, const ns::Value& userInfo = ns::Value());
    // The window's rotation moves the status bar in two steps around its callbacks.
    void postWillChangeStatusBarOrientation(InterfaceOrientation o, double duration);
    void changeStatusBarOrientation(InterfaceOrientation o);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    struct Task {
        BackgroundTaskIdentifier id;
        std::function<void()> handler;
    };
    std::vector<Task> tasks_;
    BackgroundTaskIdentifier nextTask_ = 1;
    double backgroundSince_ = 0;
    double backgroundAllowance_ = 600;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    bool networkActivity_ = false;
    int badge_ = 0;
    bool idleTimerDisabled_ = false;
    int ignoring_ = 0;
    bool remoteControl_ = false;
    bool launched_ = false;
    unsigned desktopConditions_ = 0;
    void followDesktopConditions();
    std::vector<std::string> openedURLs_;
    std::vector<ns::Ref<LocalNotification>> scheduled_, presented_;
};

} // namespace ui

#pragma once
// The in-house news module: downloads message lists (property-list arrays) from
// the configured URLs, filters them (already shown, date window, run counter,
// queues, a per-cycle gate) and shows them one after another as alerts, or as a
// web page through the popup presenter installed by the window code. Handled
// messages are remembered in Library so they do not come again.
//
// The lists are outside input: a body that is no property-list array, an entry
// of the wrong shape or a value of the wrong type is logged and skipped; a URL
// whose download fails or gives no readable list keeps the last good list read
// from it in this process. Links are opened only when they are http or https.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "foundation/URLConnection.h"
#include "foundation/Value.h"
#include "uikit/AlertView.h"

// Record keys of a message, as handed to the delegate.
inline constexpr const char* ZeltoNewsMessageStartDateKey = "ZeltoNewsMessageStartDateKey";
inline constexpr const char* ZeltoNewsMessageEndDateKey = "ZeltoNewsMessageEndDateKey";
inline constexpr const char* ZeltoNewsMessageTitleKey = "ZeltoNewsMessageTitleKey";
inline constexpr const char* ZeltoNewsMessageTextKey = "ZeltoNewsMessageTextKey";
inline constexpr const char* ZeltoNewsMessageUrlKey = "ZeltoNewsMessageUrlKey";
inline constexpr const char* ZeltoNewsMessageCancelKey = "ZeltoNewsMessageCancelKey";
inline constexpr const char* ZeltoNewsMessageActionKey = "ZeltoNewsMessageActionKey";
inline constexpr const char* ZeltoNewsMessageRepeatKey = "ZeltoNewsMessageRepeatKey";
inline constexpr const char* ZeltoNewsMessageAlwaysKey = "ZeltoNewsMessageAlwaysKey";
inline constexpr const char* ZeltoNewsMessageCounterKey = "ZeltoNewsMessageCounterKey";
inline constexpr const char* ZeltoNewsMessageTypeKey = "ZeltoNewsMessageTypeKey";
inline constexpr const char* ZeltoNewsMessageQueueKey = "ZeltoNewsMessageQueueKey";

class ZeltoNews;

// Every method optional.
class ZeltoNewsDelegate {
public:
    virtual ~ZeltoNewsDelegate() = default;
    // A download failed or a body was no property-list array.
    virtual void didCatchError(ZeltoNews&, const ns::Error&) {}
    // Answer true to take the loaded messages over: the module then marks them
    // all shown, hands them to didLoadMessages and shows nothing itself.
    virtual bool takesLoadedMessages() const { return false; }
    virtual void didLoadMessages(ZeltoNews&, const ns::Value::Array&) {}
    // A message was presented (alert null for a web message).
    virtual void didShowAlertView(ZeltoNews&, const ns::Ref<ui::AlertView>&) {}
    virtual void didCompleteMessageCycle(ZeltoNews&) {}
};

// The web popup of "web" messages (ZeltoNewsPopup, installed by load). It loads
// the page, shows it once loaded and reports the outcome through actionWasPressed,
// cancelWasPressed or nothingWasPressed (a failed load).
class ZeltoNewsPopupPresenter {
public:
    virtual ~ZeltoNewsPopupPresenter() = default;
    virtual void showWebMessage(ZeltoNews& news, const std::string& url) = 0;
    virtual void closeUserInterface(ZeltoNews& news, bool animated) = 0;
    virtual bool hasPopupWindow(const ZeltoNews& news) const = 0;
};

class ZeltoNews : public ns::Object, public ui::AlertViewDelegate {
public:
    using CanShowHandler = std::function<bool(ZeltoNews&)>;
    static constexpr std::uint32_t kNoGate = 0xFFFFFFFFu;
    static constexpr double kDefaultUpdateInterval = 86400;
    static constexpr double kMinUpdateInterval = 10;
    static constexpr double kTimeout = 7;
    static constexpr double kRetryDelay = 1.0;
    static constexpr double kAlertDelay = 0.1;
    // Bodies above this size are refused rather than parsed.
    static constexpr std::size_t kMaxBodySize = 4 * 1024 * 1024;
    // Entries of one list beyond this count are ignored.
    static constexpr std::size_t kMaxEntries = 1000;

    ZeltoNews();
    ~ZeltoNews() override;

    // The first instance made becomes the shared one; later ones show their
    // messages in list order without counter or queues.
    static ns::Ref<ZeltoNews> init();
    static ns::Ref<ZeltoNews> sharedNews();
    static void setCanIShowAlertViewRightNowHandler(CanShowHandler handler);
    // Whether another module's alert is up (the rating prompt installs this).
    static void setOtherModuleAlertQuery(std::function<bool()> query);
    static void setPopupPresenter(ns::Ref<ZeltoNewsPopupPresenter> presenter);
    static ns::Ref<ZeltoNewsPopupPresenter> popupPresenter();

    // The settings dictionary ("counter": the run counter), loaded once.
    static ns::Value settings();
    static void save();
    static std::string settingsPath();
    static void resetRunCounter();
    static std::uint64_t runCounter();

    static std::string cachePath();
    static void clearCache();
    static void setCacheValue(const ns::Value& record);
    static bool checkIfMessageWasAlreadyShown(const ns::Value& record);
    static std::string queuesInfoSavePath();
    // The module's observer of the application leaving for the background.
    static void load();

    // The record digest and the URL-list digest: 32 lowercase hex digits.
    // The record's digest is taken over its sorted keys and raw values (dates as
    // seconds since the reference date), the same in any time zone or language;
    // legacy gives the older form, whose dates were localized texts.
    static std::string digestOfRecord(const ns::Value& record, bool legacy = false);
    static std::string digestOfList(const std::vector<std::string>& list);

    void setUrls(const std::vector<std::string>& urls);
    std::vector<std::string> urls() const { return urls_; }
    void update();
    void _update();
    void clear();
    void clearAndHideAlert();
    void setAutomaticMode(bool on);
    bool automaticMode() const { return start_; }
    void setUpdateInterval(double seconds);
    double updateInterval() const { return updateInterval_; }
    ns::Weak<ZeltoNewsDelegate> delegate() const { return delegate_; }
    void setDelegate(const ns::Weak<ZeltoNewsDelegate>& d) { delegate_ = d; }
    bool isAlertShown() const { return alertView_ != nullptr; }
    bool isSharedInstance() const { return isShared_; }

    // Outcomes of the head message (the web popup reports through these too).
    void cancelWasPressed();
    void actionWasPressed();
    void nothingWasPressed();
    void skipThisMessageWithoutProcessing();

    void showNextMessage();
    void parse();
    bool pumpUrls();
    void timerUpdate();
    void restartTimerIfNeeded();
    void startTimerIfNeeded();
    void loadQueuesInfo();
    void saveQueuesInfo();
    bool isAnyOtherModuleShowingAlert() const;
    void UIApplicationDidEnterBackgroundNotification();

    // Builds the record of one list entry; null for an entry without title and text.
    ns::Value recordFromEntry(const ns::Value& entry) const;
    // The first present value among key_L_C_S, key_L_C, key_L_S, key_L, key_S, key.
    // lowercased: the language and the country in lower case (the rating prompt's form).
    static ns::Value localizedValue(const ns::Value& entry, const std::string& key, bool lowercased = false);
    static std::vector<std::string> localizedKeys(const std::string& key, bool lowercased = false);

    // Inspection.
    const ns::Value::Array& loadedNews() const { return loadedNews_; }
    const ns::Ref<ui::AlertView>& alertView() const { return alertView_; }
    std::uint32_t gate() const { return gate_; }
    const ns::Value& queuesInfo() const { return queuesInfo_; }
    bool isLoading() const { return connection_ != nullptr; }
    bool hasRetryTimer() const { return retryTimer_ != nullptr; }
    bool hasQueueTimer() const { return queueTimer_ != nullptr; }
    bool hasAutomaticTimer() const { return timer_ != nullptr; }

    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;
    void alertViewCancel(ui::AlertView& alert) override;

private:
    class Loader;
    friend class Loader;
    void didReceiveResponse();
    void didReceiveData(const ns::Bytes& data);
    void didFinish();
    void didFail(const ns::Error& error);
    void closeUserInterface(bool animated);
    void gateStep();
    void endCycle();
    void stopTimer(ns::Ref<ns::Timer>& t);
    ns::Ref<ns::Timer> schedule(double seconds, void (ZeltoNews::*step)());
    bool dropHeadIfNotDue();
    void present();
    void readSettingsEntry(const ns::Value& entry);
    ns::Ref<ZeltoNews> self();
    ns::Weak<ZeltoNews> weakSelf();

    ns::Ref<ns::Timer> timer_;
    bool start_ = false;
    ns::Ref<ns::URLConnection> connection_;
    ns::Ref<Loader> loader_;
    std::string currentUrl_;
    ns::Bytes currentData_;
    std::vector<std::pair<std::string, ns::Bytes>> newsData_;
    std::vector<std::string> currentUrls_;
    ns::Value::Array loadedNews_;
    ns::Ref<ui::AlertView> alertView_;
    std::uint32_t gate_ = kNoGate;
    std::optional<std::string> currentQueue_;
    ns::Value queuesInfo_;
    std::map<std::string, double> queuesTimeouts_;
    ns::Ref<ns::Timer> queueTimer_;
    ns::Ref<ns::Timer> retryTimer_;
    bool isFirst_ = true;
    ns::Weak<ZeltoNewsDelegate> delegate_;
    std::vector<std::string> urls_;
    bool urlsSet_ = false;
    double updateInterval_ = kDefaultUpdateInterval;
    bool isShared_ = false;
    // The last body of each URL that read as a list, used when a later load fails.
    std::map<std::string, ns::Bytes> lastGoodBodies_;
    // The web message on screen (a popup has no alert).
    bool webMessageUp_ = false;
};

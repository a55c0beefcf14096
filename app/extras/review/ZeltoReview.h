#pragma once
// The rate-this-application prompt. It counts launches, reads its rules from a
// settings property list on the maker's server, decides at activations whether
// the prompt is due and remembers the answer per short version: "Rate it!" and
// the dislike button silence it until the version changes, "Later" only puts it
// off. Never up together with a news alert. Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "extras/review/ZeltoReviewKeys.h"
#include "extras/review/ZeltoReviewReachability.h"
#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/AlertView.h"
#include "uikit/Color.h"


class ZeltoReview : public ns::Object, public ui::AlertViewDelegate {
public:
    using BoolBlock = std::function<bool()>;
    using Block = std::function<void()>;
    using AlertBlock = std::function<void(const ns::Ref<ui::AlertView>&)>;

    static constexpr double kTimeout = 7;
    static constexpr std::int64_t kMinInterval = 1, kMaxInterval = 2678400;
    static constexpr std::int64_t kMinDelay = 1, kMaxDelay = 600;
    // Settings files above this size are not read.
    static constexpr std::size_t kMaxSettingsSize = 256 * 1024;

    // --- class operations: configuration ---
    static void setUseIOS6LikeIOS7Style(bool on);
    static void setImagesColor(const ns::Ref<ui::Color>& color);
    static void setCanShowReviewBlock(BoolBlock block);
    // A different URL is kept and its settings are loaded at once.
    static void setSettingsURL(const std::string& url);
    static std::string settingsURL();
    static void setEnable(bool on);
    static bool isEnabled();
    static void setIsUpdatedManually();
    static void setIsUpdatedCustomReviewBlock(BoolBlock block);
    static void setDislikeActionBlock(Block block);
    static void setCancelActionBlock(Block block);
    static void setBeforeShowReviewBlock(AlertBlock block);
    static void setITunesId(const std::string& storeId);
    static std::string iTunesId();

    // Makes the shared instance, which observes the application's launch,
    // foreground, activation and background notifications.
    static void load();
    static ns::Ref<ZeltoReview> shared();
    static std::string reviewURL();
    static bool isAlertShown();
    static void show();

    ZeltoReview();
    ~ZeltoReview() override;

    // --- instance operations ---
    void parseSettingsData(const ns::Bytes& data);
    void updateSettings();
    void UIApplicationDidFinishLaunchingNotification();
    void UIApplicationWillEnterForegroundNotification();
    void UIApplicationDidBecomeActiveNotification();
    void UIApplicationDidEnterBackgroundNotification();
    bool canShowAlertView();
    bool isUpdated();
    // The prompt now, or after the drawn delay (interval mode).
    void showPrompt(bool delayed);
    void showPromptDelayed() { showPrompt(true); }
    // Shows the prompt when it is due and nothing stands in the way.
    void showIfDue();
    std::string instanceReviewURL() const;
    void okClicked();
    void dislikeClicked(bool runBlock);
    void cancelClicked();
    bool instanceIsAlertShown() const;
    bool isAnyOtherModuleShowingAlert() const;
    static bool isZeltoNewsShowingAlert();

    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    bool didEnteredBackground() const { return didEnteredBackground_; }
    void setDidEnteredBackground(bool on) { didEnteredBackground_ = on; }
    const ns::Ref<ui::AlertView>& alertView() const { return alertView_; }
    void setAlertView(const ns::Ref<ui::AlertView>& a) { alertView_ = a; }
    const ns::Ref<ZeltoReviewReachability>& reachability() const { return reachability_; }
    bool isLoadingSettings() const { return loading_; }

    // --- the rules' arithmetic ---
    // min + random % (max - min), or max when min > max, or min when equal.
    static std::int64_t generate(const ns::Value& settings, const char* minKey, const char* maxKey);
    static std::int64_t generateInterval(const ns::Value& settings);
    static std::int64_t generateDelay(const ns::Value& settings);
    // Whole calendar days between the days of the two dates (0 without a date).
    static std::int64_t calendarIntervalSinceDate(const ns::Date& date, const ns::Value& since);
    static ns::Value getKey(const ns::Value& settings, const std::string& key);
    static ns::Value makeKeysLowercase(const ns::Value& dict);
    static std::string shortVersion();

private:
    bool isIntervalMode() const;
    ns::Ref<ui::AlertView> makeIntervalAlert();
    void present(const ns::Ref<ui::AlertView>& alert, bool intervalMode, double delay);

    ns::Ref<ZeltoReviewReachability> reachability_;
    bool didEnteredBackground_ = false;
    ns::Ref<ui::AlertView> alertView_;
    bool loading_ = false;
};

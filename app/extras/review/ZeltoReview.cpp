#include "extras/review/ZeltoReview.h"

#include <cmath>

#include <fmt/format.h>

#include "core/BPUtils.h"
#include "core/ZQServiceHosts.h"
#include "extras/news/ZeltoNews.h"
#include "extras/review/ZeltoReviewAlertView.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/Random.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"

namespace {

// Process-wide configuration, dropped with the other singletons.
struct ReviewGlobals : ns::Object {
    bool useIOS6LikeIOS7Style = false;
    ns::Ref<ui::Color> imagesColor;
    ZeltoReview::BoolBlock canShow;
    std::string settingsURL;
    bool enabled = false;
    ZeltoReview::BoolBlock isUpdated;
    ZeltoReview::Block dislike;
    ZeltoReview::Block cancel;
    ZeltoReview::AlertBlock beforeShow;
    std::string storeId;
    bool launched = false;
    bool promptScheduled = false;
    std::vector<ns::NotificationCenter::Token> tokens;
    ~ReviewGlobals() override {
        for (auto t : tokens) ns::NotificationCenter::defaultCenter().removeObserver(t);
    }
};

ReviewGlobals& globals() { return *ns::Singleton<ReviewGlobals>::get(); }

ns::Ref<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

void store(const ns::Value& v, const char* key) {
    auto d = defaults();
    d->setObject(v, key);
    d->synchronize();
}

std::string text(const char* english) { return ns::localized(english, "ZeltoReview"); }

std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

// --- class operations ---

void ZeltoReview::setUseIOS6LikeIOS7Style(bool on) { globals().useIOS6LikeIOS7Style = on; }
void ZeltoReview::setImagesColor(const ns::Ref<ui::Color>& color) { globals().imagesColor = color; }
void ZeltoReview::setCanShowReviewBlock(BoolBlock block) { globals().canShow = std::move(block); }
void ZeltoReview::setEnable(bool on) { globals().enabled = on; }
bool ZeltoReview::isEnabled() { return globals().enabled; }
void ZeltoReview::setIsUpdatedCustomReviewBlock(BoolBlock block) { globals().isUpdated = std::move(block); }
void ZeltoReview::setDislikeActionBlock(Block block) { globals().dislike = std::move(block); }
void ZeltoReview::setCancelActionBlock(Block block) { globals().cancel = std::move(block); }
void ZeltoReview::setBeforeShowReviewBlock(AlertBlock block) { globals().beforeShow = std::move(block); }
void ZeltoReview::setITunesId(const std::string& storeId) { globals().storeId = storeId; }
std::string ZeltoReview::iTunesId() { return globals().storeId; }
std::string ZeltoReview::settingsURL() { return globals().settingsURL; }

void ZeltoReview::setSettingsURL(const std::string& url) {
    auto& g = globals();
    if (g.settingsURL == url) return;
    g.settingsURL = url;
    shared()->updateSettings();
}

void ZeltoReview::setIsUpdatedManually() { store(ns::Value(true), ZeltoReviewAlwaysUpdateKey); }

void ZeltoReview::load() {
    auto review = shared();
    auto& g = globals();
    if (!g.tokens.empty()) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZeltoReview> weak = review;
    auto on = [&](const char* name, void (ZeltoReview::*handler)()) {
        g.tokens.push_back(center.addObserver(name, ns::Value(), [weak, handler](const ns::Notification&) {
            if (auto r = weak.lock()) (r.get()->*handler)();
        }));
    };
    on(ui::ApplicationDidFinishLaunchingNotification, &ZeltoReview::UIApplicationDidFinishLaunchingNotification);
    on(ui::ApplicationWillEnterForegroundNotification, &ZeltoReview::UIApplicationWillEnterForegroundNotification);
    on(ui::ApplicationDidBecomeActiveNotification, &ZeltoReview::UIApplicationDidBecomeActiveNotification);
    on(ui::ApplicationDidEnterBackgroundNotification, &ZeltoReview::UIApplicationDidEnterBackgroundNotification);
    // The news module keeps quiet while the prompt is up or scheduled.
    ZeltoNews::setOtherModuleAlertQuery([] { return ZeltoReview::isAlertShown(); });
}

ns::Ref<ZeltoReview> ZeltoReview::shared() { return ns::Singleton<ZeltoReview>::get(); }
std::string ZeltoReview::reviewURL() { return shared()->instanceReviewURL(); }
bool ZeltoReview::isAlertShown() {
    auto r = ns::Singleton<ZeltoReview>::peek();
    return r && r->instanceIsAlertShown();
}
void ZeltoReview::show() { shared()->showIfDue(); }

std::string ZeltoReview::shortVersion() { return ns::Bundle::mainBundle()->shortVersion(); }

// --- instance ---

ZeltoReview::ZeltoReview() {
    reachability_ = ZeltoReviewReachability::reachabilityForInternetConnection();
    reachability_->startNotifier();
}

ZeltoReview::~ZeltoReview() {
    if (reachability_) reachability_->stopNotifier();
    if (alertView_) alertView_->setDelegate({});
}

void ZeltoReview::UIApplicationDidFinishLaunchingNotification() {
    auto d = defaults();
    if (d->objectForKey(ZeltoReviewFirstShownForVersionKey).isNull())
        d->setObject(ns::Value(shortVersion()), ZeltoReviewFirstShownForVersionKey);
    if (d->objectForKey(ZeltoReviewFirstLaunchDateKey).isNull())
        d->setObject(ns::Value(ns::Date::now()), ZeltoReviewFirstLaunchDateKey);
    d->setInteger(d->integerForKey(ZeltoReviewLaunchCounterKey) + 1, ZeltoReviewLaunchCounterKey);
    d->synchronize();
    globals().launched = true;
}

void ZeltoReview::UIApplicationWillEnterForegroundNotification() {
    auto d = defaults();
    d->setInteger(d->integerForKey(ZeltoReviewLaunchCounterKey) + 1, ZeltoReviewLaunchCounterKey);
    d->synchronize();
}

void ZeltoReview::UIApplicationDidBecomeActiveNotification() {
    auto keep = self<ZeltoReview>();
    auto& g = globals();
    if (didEnteredBackground_) {
        didEnteredBackground_ = false;
        showIfDue();
    } else if (g.launched) {
        g.launched = false;
        showIfDue();
    }
    updateSettings();
}

void ZeltoReview::UIApplicationDidEnterBackgroundNotification() {
    globals().promptScheduled = false;
    didEnteredBackground_ = true;
}

// --- settings ---

void ZeltoReview::updateSettings() {
    const std::string& s = globals().settingsURL;
    if (s.empty()) return;
    auto url = ns::URL::URLWithString(s);
    if (!url) {
        ns::log("Review: the settings address is no URL; not loaded");
        return;
    }
    auto request = ns::URLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalAndRemoteCacheData, kTimeout);
    ns::Weak<ZeltoReview> weak = self<ZeltoReview>();
    loading_ = ns::URLConnection::sendAsynchronousRequest(
        request, [weak](const ns::Ref<ns::URLResponse>& response, std::optional<ns::Bytes> body, const ns::Error& error) {
            auto r = weak.lock();
            if (!r) return;
            r->loading_ = false;
            if (!body) {
                ns::log("Review: settings not loaded: {}", error.description());
                return;
            }
            auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
            if (http && http->statusCode() != 200) {
                ns::log("Review: settings answered {}; kept the stored ones", http->statusCode());
                return;
            }
            if (body->empty()) return;
            r->parseSettingsData(*body);
        });
}

ns::Value ZeltoReview::makeKeysLowercase(const ns::Value& dict) {
    ns::Value::Dictionary out;
    if (dict.isDict())
        for (auto& [k, v] : dict.asDict()) out[ns::strings::lowercase(k)] = v;
    return ns::Value(std::move(out));
}

void ZeltoReview::parseSettingsData(const ns::Bytes& data) {
    if (data.size() > kMaxSettingsSize) {
        ns::log("Review: settings of {} bytes are too large; kept the stored ones", data.size());
        return;
    }
    const std::string temp = ns::Container::temporaryDirectory() + "/zltmp";
    if (!ns::DataIO::writeFile(temp, data)) {
        ns::log("Review: cannot write {}", temp);
        return;
    }
    ns::Value read = ns::PropertyList::readFile(temp);
    ns::FileManager::defaultManager().removeItemAtPath(temp);
    if (!read.isDict()) {
        ns::log("Review: settings are no property-list dictionary; kept the stored ones");
        return;
    }
    ns::Value settings = makeKeysLowercase(read);
    auto d = defaults();
    ns::Value before = d->objectForKey(ZeltoReviewSettingsKey);
    bool changed = before.isNull() || before != settings;
    d->setObject(settings, ZeltoReviewSettingsKey);
    ns::Value mode = getKey(settings, "mode");
    if (mode.isString()) d->setObject(mode, ZeltoReviewModeKey);
    else d->removeObjectForKey(ZeltoReviewModeKey);
    if (changed) d->setInteger(generateInterval(settings), ZeltoReviewIntervalKey);
    d->synchronize();
}

ns::Value ZeltoReview::getKey(const ns::Value& settings, const std::string& key) {
    return ZeltoNews::localizedValue(settings, key, true);
}

std::int64_t ZeltoReview::generate(const ns::Value& settings, const char* minKey, const char* maxKey) {
    auto whole = [&](const char* key) -> std::int64_t {
        const ns::Value& v = settings[key];
        if (!v.isNumber()) return 0;
        double x = v.asDouble();
        if (!std::isfinite(x)) return 0;
        return std::int64_t(std::llround(std::max(-1e15, std::min(x, 1e15))));
    };
    std::int64_t lo = whole(minKey), hi = whole(maxKey);
    if (lo > hi) return hi;
    if (lo == hi) return lo;
    return lo + std::int64_t(ns::Random::next() % std::uint64_t(hi - lo));
}

std::int64_t ZeltoReview::generateInterval(const ns::Value& s) { return generate(s, "mininterval", "maxinterval"); }
std::int64_t ZeltoReview::generateDelay(const ns::Value& s) { return generate(s, "mindelay", "maxdelay"); }

std::int64_t ZeltoReview::calendarIntervalSinceDate(const ns::Date& date, const ns::Value& since) {
    if (!since.isDate()) return 0;
    auto cal = ns::Calendar::currentCalendar();
    double diff = cal.startOfDayForDate(date).timeIntervalSince(cal.startOfDayForDate(since.asDate()));
    return std::int64_t(std::fabs(diff) / 86400);
}

// --- the decision ---

bool ZeltoReview::isIntervalMode() const {
    auto d = defaults();
    return d->objectForKey(ZeltoReviewSettingsKey).isDict() && d->stringForKey(ZeltoReviewModeKey) == "interval";
}

bool ZeltoReview::canShowAlertView() {
    if (!reachability_ || reachability_->currentReachabilityStatus() == net::NotReachable) return false;
    auto& g = globals();
    if (g.canShow && !g.canShow()) return false;
    auto d = defaults();
    if (d->boolForKey(ZeltoReviewShownKey)) {
        if (d->stringForKey(ZeltoReviewShownForVersionKey) == shortVersion()) return false;
        d->removeObjectForKey(ZeltoReviewShownKey);
        d->removeObjectForKey(ZeltoReviewShownForVersionKey);
        d->synchronize();
    }
    ns::Value first = d->objectForKey(ZeltoReviewFirstLaunchDateKey);
    if (!first.isDate()) return false;
    ns::Date now = ns::Date::now();
    ns::Value last = d->objectForKey(ZeltoReviewDateKey);
    if (isIntervalMode()) {
        ns::Value settings = d->objectForKey(ZeltoReviewSettingsKey);
        ns::Value runs = getKey(settings, "apprunscount");
        if (runs.isNumber() && runs.asDouble() >= double(d->integerForKey(ZeltoReviewLaunchCounterKey))) return false;
        ns::Value days = getKey(settings, "firstshowinterval");
        if (days.isNumber() && double(calendarIntervalSinceDate(now, first)) < days.asDouble()) return false;
        if (!last.isDate()) return true;
        std::int64_t interval = clamp(d->integerForKey(ZeltoReviewIntervalKey), kMinInterval, kMaxInterval);
        return std::fabs(now.timeIntervalSince(last.asDate())) >= double(interval);
    }
    if (calendarIntervalSinceDate(now, first) == 0) return false;
    if (!last.isDate()) return true;
    return calendarIntervalSinceDate(now, last) != 0;
}

bool ZeltoReview::isUpdated() {
    auto d = defaults();
    if (d->boolForKey(ZeltoReviewAlwaysUpdateKey)) return true;
    bool updated;
    auto& g = globals();
    if (g.isUpdated) {
        updated = g.isUpdated();
    } else {
        ns::Value first = d->objectForKey(ZeltoReviewFirstShownForVersionKey);
        updated = first.isString() && first.asString() != shortVersion();
    }
    if (updated) store(ns::Value(true), ZeltoReviewAlwaysUpdateKey);
    return updated;
}

void ZeltoReview::showIfDue() {
    if (globals().storeId.empty() || isAnyOtherModuleShowingAlert() || !isEnabled() || !canShowAlertView()) return;
    showPromptDelayed();
}

// --- the prompt ---

ns::Ref<ui::AlertView> ZeltoReview::makeIntervalAlert() {
    ns::Value settings = defaults()->objectForKey(ZeltoReviewSettingsKey);
    bool updated = isUpdated();
    auto pick = [&](const std::string& key) -> std::optional<std::string> {
        if (updated) {
            ns::Value v = getKey(settings, "updated_" + key);
            if (v.isString()) return v.asString();
        }
        ns::Value v = getKey(settings, key);
        if (v.isString()) return v.asString();
        return std::nullopt;
    };
    std::string title = pick("title").value_or(text("Like this app?"));
    std::string message = pick("message").value_or(text("Please rate it on the App Store!"));
    std::string cancel = pick("cancel").value_or(text("Later"));
    std::string ok = pick("ok").value_or(text("Rate it!"));
    // An empty button text would make a blank button.
    if (cancel.empty()) cancel = text("Later");
    if (ok.empty()) ok = text("Rate it!");
    auto dislike = pick("dislike");
    auto dislikeURLText = pick("dislike_url");
    // The page comes from the server's settings: only a web page is opened.
    ns::Ref<ns::URL> dislikeURL;
    if (dislikeURLText && BPUtils::isWebURL(*dislikeURLText)) dislikeURL = ns::URL::URLWithString(*dislikeURLText);
    else if (dislikeURLText) ns::log("Review: the dislike page \"{}\" is no web address; not used", *dislikeURLText);
    auto& g = globals();
    if (dislike && !dislike->empty() && (dislikeURL || g.dislike)) {
        ns::Weak<ZeltoReview> weak = self<ZeltoReview>();
        std::string opened = dislikeURL ? dislikeURL->absoluteString() : "";
        return ZeltoReviewAlertView::alertViewWithTitle(
            title, message, ok, dislike, cancel,
            [weak, opened](ZeltoReviewAlertView::Kind kind) {
                auto r = weak.lock();
                if (!r) return;
                switch (kind) {
                case ZeltoReviewAlertView::Like: r->okClicked(); break;
                case ZeltoReviewAlertView::Dislike:
                    if (!opened.empty()) {
                        r->dislikeClicked(false);
                        // Nothing takes the address: the person hears so.
                        if (!ui::Application::sharedApplication()->openURL(opened))
                            ns::make<ui::AlertView>("", ns::localized("No program is set up to open this address.", "Trovane"),
                                                    ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"))
                                ->show();
                    } else {
                        r->dislikeClicked(true);
                    }
                    break;
                case ZeltoReviewAlertView::Cancel: r->cancelClicked(); break;
                }
                r->alertView_ = nullptr;
            },
            g.useIOS6LikeIOS7Style, g.imagesColor);
    }
    return ns::make<ui::AlertView>(title, message, ns::Weak<ui::AlertViewDelegate>(self<ZeltoReview>()), cancel,
                                   std::vector<std::string>{ok});
}

void ZeltoReview::showPrompt(bool delayed) {
    if (alertView_) return;
    if (isIntervalMode()) {
        auto alert = makeIntervalAlert();
        double delay = 0;
        if (delayed)
            delay = double(clamp(generateDelay(defaults()->objectForKey(ZeltoReviewSettingsKey)), kMinDelay, kMaxDelay));
        present(alert, true, delay);
    } else {
        auto alert = ns::make<ui::AlertView>(text("Like this app?"), text("Please rate it on the App Store!"),
                                             ns::Weak<ui::AlertViewDelegate>(self<ZeltoReview>()), text("Later"),
                                             std::vector<std::string>{text("Rate it!")});
        present(alert, false, -1);
    }
}

void ZeltoReview::present(const ns::Ref<ui::AlertView>& alert, bool intervalMode, double delay) {
    alertView_ = alert;
    globals().promptScheduled = true;
    auto show = [alert, intervalMode] {
        if (auto& before = globals().beforeShow) before(alert);
        alert->show();
        auto d = defaults();
        if (intervalMode)
            d->setInteger(generateInterval(d->objectForKey(ZeltoReviewSettingsKey)), ZeltoReviewIntervalKey);
        d->setObject(ns::Value(ns::Date::now()), ZeltoReviewDateKey);
        d->synchronize();
    };
    if (delay < 0) {
        show();
        return;
    }
    ns::Weak<ZeltoReview> weak = self<ZeltoReview>();
    ns::dispatch::after(delay, ns::dispatch::mainQueue(), [weak, alert, show] {
        auto r = weak.lock();
        // A prompt that was dropped meanwhile stays down.
        if (r && r->alertView_ == alert) show();
    });
}

std::string ZeltoReview::instanceReviewURL() const {
    const std::string& id = globals().storeId;
    double system = ui::Device::currentDevice()->systemVersionNumber();
    const std::string reviews = fmt::format(
        "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id={}", id);
    if (system < 7.0)
        return "itms-apps://" + ZQServiceHosts::setting("ZQStoreReviewHost", "reviews.store.example") + reviews;
    if (system < 7.1)
        return "http://" + ZQServiceHosts::setting("ZQAppStoreHost", "apps.store.example") + "/app/id" + id;
    return "itms-apps://" + ZQServiceHosts::setting("ZQStoreMainHost", "store.example") + reviews;
}

void ZeltoReview::okClicked() {
    if (!reachability_ || reachability_->currentReachabilityStatus() == net::NotReachable) return;
    if (!ui::Application::sharedApplication()->openURL(instanceReviewURL()))
        ns::make<ui::AlertView>("", ns::localized("No program is set up to open this address.", "Trovane"),
                                ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"))
            ->show();
    auto d = defaults();
    d->setObject(ns::Value(shortVersion()), ZeltoReviewShownForVersionKey);
    d->setBool(true, ZeltoReviewShownKey);
    d->synchronize();
}

void ZeltoReview::dislikeClicked(bool runBlock) {
    auto d = defaults();
    d->setObject(ns::Value(shortVersion()), ZeltoReviewShownForVersionKey);
    d->setBool(true, ZeltoReviewShownKey);
    d->synchronize();
    if (runBlock)
        if (auto& block = globals().dislike) block();
}

void ZeltoReview::cancelClicked() {
    if (auto& block = globals().cancel) block();
}

void ZeltoReview::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (index == alert.cancelButtonIndex()) cancelClicked();
    else okClicked();
}

void ZeltoReview::didDismissWithButtonIndex(ui::AlertView& alert, int) {
    if (alertView_.get() == &alert) alertView_ = nullptr;
}

bool ZeltoReview::instanceIsAlertShown() const { return alertView_ != nullptr || globals().promptScheduled; }

bool ZeltoReview::isAnyOtherModuleShowingAlert() const { return isZeltoNewsShowingAlert(); }

bool ZeltoReview::isZeltoNewsShowingAlert() {
    auto news = ns::Singleton<ZeltoNews>::peek();
    return news && news->isAlertShown();
}

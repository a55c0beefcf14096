#include "extras/news/ZeltoNews.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "core/BPUtils.h"
#include "extras/news/UIApplication+ZeltoNews.h"
#include "extras/news/ZeltoNewsPopup.h"
#include "core/remote/BPConnectionForwarder.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/Digest.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/LogAddress.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

namespace {

// Process-wide state, dropped with the other singletons.
struct NewsGlobals : ns::Object {
    bool settingsLoaded = false;
    ns::Value settings;
    ZeltoNews::CanShowHandler canShow;
    std::function<bool()> otherAlertQuery;
    ns::Ref<ZeltoNewsPopupPresenter> presenter;
    ns::NotificationCenter::Token backgroundToken;
    bool observing = false;
    ~NewsGlobals() override {
        if (observing) ns::NotificationCenter::defaultCenter().removeObserver(backgroundToken);
    }
};

NewsGlobals& globals() { return *ns::Singleton<NewsGlobals>::get(); }

std::string libraryFile(const char* name) { return ns::Container::libraryDirectory() + "/" + name; }

// Text of a value for the digests: strings as they are, numbers in decimal,
// dates as their seconds since the reference date, so that the digest of a
// message is the same in every time zone and language; anything else adds
// nothing. The legacy form wrote dates in the full styles of the current
// locale; it is only read, for the cache lines written that way.
std::string digestText(const ns::Value& v, bool legacy) {
    if (v.isString()) return v.asString();
    if (v.isDate()) {
        if (legacy)
            return ns::DateFormatter::localizedStringFromDate(v.asDate(), ns::DateFormatterStyle::Full,
                                                              ns::DateFormatterStyle::Full);
        return fmt::format("{}", v.asDate().timeIntervalSinceReferenceDate());
    }
    if (v.isBool()) return v.asBool() ? "1" : "0";
    if (v.isInteger()) return std::to_string(v.asInt());
    if (v.isReal()) return fmt::format("{}", v.asDouble());
    return {};
}

std::string describe(const ns::Value& record) {
    auto title = record[ZeltoNewsMessageTitleKey].asString();
    return title.empty() ? record[ZeltoNewsMessageTextKey].asString() : title;
}

} // namespace

// Reports only the module's current download; see BPConnectionForwarder.
class ZeltoNews::Loader : public BPConnectionForwarder<ZeltoNews> {
public:
    explicit Loader(ns::Weak<ZeltoNews> owner)
        : BPConnectionForwarder(std::move(owner),
                                {&ZeltoNews::connection_,
                                 [](ZeltoNews& o, const ns::Ref<ns::URLResponse>&) { o.didReceiveResponse(); },
                                 &ZeltoNews::didReceiveData, &ZeltoNews::didFinish, &ZeltoNews::didFail}) {}
};

// --- class level ---

ZeltoNews::ZeltoNews() = default;

ZeltoNews::~ZeltoNews() {
    for (auto* t : {&timer_, &queueTimer_, &retryTimer_})
        if (*t) (*t)->invalidate();
    if (connection_) connection_->cancel();
    if (alertView_) alertView_->setDelegate({});
}

ns::Ref<ZeltoNews> ZeltoNews::init() {
    auto news = ns::make<ZeltoNews>();
    if (!ns::Singleton<ZeltoNews>::peek()) {
        news->isShared_ = true;
        ns::Singleton<ZeltoNews>::set(news);
    }
    settings();
    if (news->isShared_) news->loadQueuesInfo();
    return news;
}

ns::Ref<ZeltoNews> ZeltoNews::sharedNews() {
    if (!ns::isMainThread()) ns::assertionFailed(__FILE__, __LINE__, "Should be called from main thread only!");
    if (auto s = ns::Singleton<ZeltoNews>::peek()) return s;
    return init();
}

void ZeltoNews::setCanIShowAlertViewRightNowHandler(CanShowHandler handler) { globals().canShow = std::move(handler); }
void ZeltoNews::setOtherModuleAlertQuery(std::function<bool()> query) { globals().otherAlertQuery = std::move(query); }
void ZeltoNews::setPopupPresenter(ns::Ref<ZeltoNewsPopupPresenter> p) { globals().presenter = std::move(p); }
ns::Ref<ZeltoNewsPopupPresenter> ZeltoNews::popupPresenter() { return globals().presenter; }

std::string ZeltoNews::settingsPath() { return libraryFile("ZeltoNewsCacheSettings.plist"); }
std::string ZeltoNews::cachePath() { return libraryFile("ZeltoNewsCache.txt"); }
std::string ZeltoNews::queuesInfoSavePath() { return libraryFile("ZeltoNewsQueuesSettings.plist"); }

ns::Value ZeltoNews::settings() {
    auto& g = globals();
    if (!g.settingsLoaded) {
        g.settingsLoaded = true;
        if (ns::FileManager::defaultManager().fileExistsAtPath(settingsPath())) {
            ns::Error error;
            g.settings = ns::PropertyList::readFile(settingsPath(), &error);
            if (!g.settings.isDict()) {
                ns::log("News: settings file {} unreadable, starting empty: {}", settingsPath(), error.description());
                g.settings = ns::Value(ns::Value::Dictionary());
            }
        } else {
            g.settings = ns::Value(ns::Value::Dictionary());
        }
    }
    return g.settings;
}

void ZeltoNews::save() {
    settings();
    ns::Error error;
    if (!ns::PropertyList::writeFile(globals().settings, settingsPath(), ns::PropertyList::Format::XML, &error))
        ns::log("News: cannot write {}: {}", settingsPath(), error.description());
}

std::uint64_t ZeltoNews::runCounter() {
    auto v = settings()["counter"];
    return v.isNumber() ? std::uint64_t(v.asInt()) : 0;
}

void ZeltoNews::resetRunCounter() {
    settings();
    globals().settings["counter"] = ns::Value(0);
    save();
}

void ZeltoNews::clearCache() {
    ns::assertMainThread();
    // Nothing to clear when no news was cached yet.
    (void)ns::FileManager::defaultManager().removeItemAtPath(cachePath());
}

void ZeltoNews::setCacheValue(const ns::Value& record) {
    std::ofstream out(cachePath(), std::ios::app | std::ios::binary);
    out << digestOfRecord(record) << "\n";
    if (!out) ns::log("News: cannot append to {}", cachePath());
}

bool ZeltoNews::checkIfMessageWasAlreadyShown(const ns::Value& record) {
    std::ifstream in(cachePath(), std::ios::binary);
    if (!in) return false;
    const std::string digest = digestOfRecord(record);
    // A line written before dates were digested as numbers still counts.
    const std::string legacy = digestOfRecord(record, true);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first 127 characters of a line count, as the cache was always read.
        if (line.size() > 127) line.resize(127);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() == 32 && (line == digest || line == legacy)) return true;
    }
    return false;
}

void ZeltoNews::load() {
    auto& g = globals();
    if (g.observing) return;
    g.observing = true;
    g.backgroundToken = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidEnterBackgroundNotification, ns::Value(), [](const ns::Notification&) {
            if (auto s = ns::Singleton<ZeltoNews>::peek()) s->UIApplicationDidEnterBackgroundNotification();
        });
    // Web messages show in the popup window, with the status bar hidden meanwhile.
    if (!g.presenter) g.presenter = ns::make<ZeltoNewsPopup>();
    UIApplicationZeltoNews::install();
}

std::string ZeltoNews::digestOfRecord(const ns::Value& record, bool legacy) {
    ns::Digest d(ns::Digest::Algorithm::MD5);
    // The dictionary keeps its keys sorted: the order does not depend on the list.
    if (record.isDict())
        for (auto& [key, value] : record.asDict()) {
            d.update(key);
            d.update(digestText(value, legacy));
        }
    return d.finishHex();
}

std::string ZeltoNews::digestOfList(const std::vector<std::string>& list) {
    ns::Digest d(ns::Digest::Algorithm::MD5);
    for (auto& s : list) d.update(s);
    return d.finishHex();
}

// --- localized keys and records ---

std::vector<std::string> ZeltoNews::localizedKeys(const std::string& key, bool lowercased) {
    auto langs = ns::Locale::preferredLanguages();
    std::string lang = langs.empty() ? ns::Locale::currentLocale().languageCode() : langs.front();
    std::replace(lang.begin(), lang.end(), '-', '_');
    std::string country = ns::Locale::currentLocale().countryCode();
    if (lowercased) {
        lang = ns::strings::lowercase(lang);
        country = ns::strings::lowercase(country);
    }
    auto screen = ui::Screen::mainScreen();
    double scale = screen && screen->scale() > 0 ? screen->scale() : 1;
    auto b = screen ? screen->bounds() : ui::Rect();
    std::string size = fmt::format("{}x{}", int(b.size.width * scale), int(b.size.height * scale));
    return {key + "_" + lang + "_" + country + "_" + size, key + "_" + lang + "_" + country,
            key + "_" + lang + "_" + size, key + "_" + lang, key + "_" + size, key};
}

ns::Value ZeltoNews::localizedValue(const ns::Value& entry, const std::string& key, bool lowercased) {
    if (!entry.isDict()) return {};
    for (auto& k : localizedKeys(key, lowercased)) {
        auto& v = entry[k];
        if (!v.isNull()) return v;
    }
    return {};
}

ns::Value ZeltoNews::recordFromEntry(const ns::Value& entry) const {
    if (!entry.isDict()) return {};
    ns::Value::Dictionary r;
    auto take = [&](const char* key, const char* recordKey, bool (ns::Value::*accepts)() const) {
        ns::Value v = localizedValue(entry, key);
        if (!v.isNull() && (v.*accepts)()) r[recordKey] = v;
    };
    take("start", ZeltoNewsMessageStartDateKey, &ns::Value::isDate);
    take("end", ZeltoNewsMessageEndDateKey, &ns::Value::isDate);
    take("title", ZeltoNewsMessageTitleKey, &ns::Value::isString);
    take("text", ZeltoNewsMessageTextKey, &ns::Value::isString);
    take("link", ZeltoNewsMessageUrlKey, &ns::Value::isString);
    take("cancel", ZeltoNewsMessageCancelKey, &ns::Value::isString);
    take("ok", ZeltoNewsMessageActionKey, &ns::Value::isString);
    take("repeat", ZeltoNewsMessageRepeatKey, &ns::Value::isNumber);
    take("always", ZeltoNewsMessageAlwaysKey, &ns::Value::isNumber);
    take("type", ZeltoNewsMessageTypeKey, &ns::Value::isString);
    if (isShared_) {
        take("counter", ZeltoNewsMessageCounterKey, &ns::Value::isNumber);
        ns::Value q = localizedValue(entry, "queue");
        if (q.isString()) {
            std::string name = ns::strings::trimmingWhitespaceAndNewlines(q.asString());
            if (!name.empty()) r[ZeltoNewsMessageQueueKey] = ns::Value(name);
        }
    }
    if (!r.count(ZeltoNewsMessageTitleKey) && !r.count(ZeltoNewsMessageTextKey)) return {};
    return ns::Value(std::move(r));
}

void ZeltoNews::readSettingsEntry(const ns::Value& entry) {
    if (!entry.isDict()) return;
    ns::Value gate = localizedValue(entry, "gate");
    if (gate.isNumber()) gate_ = std::uint32_t(gate.asInt());
    if (!isShared_) return;
    ns::Value queues = localizedValue(entry, "queues");
    if (!queues.isArray()) return;
    for (auto& q : queues.asArray()) {
        if (!q.isDict() || !q["name"].isString() || !q["timeout"].isNumber()) {
            ns::log("News: skipping a queue setting of the wrong shape");
            continue;
        }
        queuesTimeouts_[q["name"].asString()] = q["timeout"].asDouble();
    }
}

// --- instance ---

ns::Ref<ZeltoNews> ZeltoNews::self() { return std::static_pointer_cast<ZeltoNews>(shared_from_this()); }
ns::Weak<ZeltoNews> ZeltoNews::weakSelf() { return self(); }

void ZeltoNews::setUrls(const std::vector<std::string>& urls) {
    ns::assertMainThread();
    if (urlsSet_ && urls == urls_) return;
    urlsSet_ = true;
    urls_ = urls;
    if (isShared_) {
        std::string digest = digestOfList(urls_);
        if (std::as_const(queuesInfo_)["URLS"].asString() != digest &&
            ns::FileManager::defaultManager().fileExistsAtPath(queuesInfoSavePath())) {
            ns::Error error;
            if (!ns::FileManager::defaultManager().removeItemAtPath(queuesInfoSavePath(), &error))
                ns::log("News: cannot remove {}: {}", queuesInfoSavePath(), error.description());
            queuesInfo_ = ns::Value(ns::Value::Dictionary());
        }
        if (!queuesInfo_.isDict()) queuesInfo_ = ns::Value(ns::Value::Dictionary());
        queuesInfo_["URLS"] = ns::Value(digest);
        saveQueuesInfo();
    }
    if (start_) restartTimerIfNeeded();
}

void ZeltoNews::loadQueuesInfo() {
    queuesInfo_ = ns::Value(ns::Value::Dictionary());
    if (!ns::FileManager::defaultManager().fileExistsAtPath(queuesInfoSavePath())) return;
    ns::Value read = ns::PropertyList::readFile(queuesInfoSavePath());
    if (!read.isDict()) {
        ns::log("News: queue state {} unreadable, starting empty", queuesInfoSavePath());
        return;
    }
    queuesInfo_ = read;
    if (!queuesInfo_["indexes"].isDict()) queuesInfo_["indexes"] = ns::Value(ns::Value::Dictionary());
}

void ZeltoNews::saveQueuesInfo() {
    if (urls_.empty()) return;
    auto& fm = ns::FileManager::defaultManager();
    // The first save finds no file to replace; a failed write is reported below.
    (void)fm.removeItemAtPath(queuesInfoSavePath());
    ns::Error error;
    if (!ns::PropertyList::writeFile(queuesInfo_, queuesInfoSavePath(), ns::PropertyList::Format::XML, &error))
        ns::log("News: cannot write {}: {}", queuesInfoSavePath(), error.description());
}

void ZeltoNews::update() {
    if (alertView_) return;
    if (isShared_) {
        settings();
        globals().settings["counter"] = ns::Value(std::int64_t(runCounter() + 1));
        save();
    }
    _update();
}

void ZeltoNews::_update() {
    ns::assertMainThread();
    if (alertView_) return;
    stopTimer(timer_);
    if (connection_) {
        connection_->cancel();
        connection_ = nullptr;
    }
    currentUrls_ = urls_;
    newsData_.clear();
    if (!pumpUrls()) restartTimerIfNeeded();
}

bool ZeltoNews::pumpUrls() {
    ns::assertMainThread();
    NS_ASSERT(connection_ == nullptr);
    while (!currentUrls_.empty()) {
        std::string s = currentUrls_.front();
        currentUrls_.erase(currentUrls_.begin());
        auto url = ns::URL::URLWithString(s);
        if (!url) {
            ns::log("News: skipping the list URL \"{}\": not a URL", ns::addressForLog(s));
            continue;
        }
        auto request = ns::URLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalAndRemoteCacheData, kTimeout);
        if (!loader_) loader_ = ns::make<Loader>(weakSelf());
        currentUrl_ = s;
        currentData_.clear();
        connection_ = ns::URLConnection::connectionWithRequest(request, loader_, false);
        if (!connection_) continue;
        connection_->start();
        return true;
    }
    return false;
}

void ZeltoNews::didReceiveResponse() { currentData_.clear(); }

void ZeltoNews::didReceiveData(const ns::Bytes& data) {
    if (currentData_.size() + data.size() > kMaxBodySize) {
        ns::log("News: list {} is larger than {} bytes; dropped", ns::addressForLog(currentUrl_), kMaxBodySize);
        connection_->cancel();
        didFail(ns::Error("ZeltoNews", -1, "List too large"));
        return;
    }
    currentData_.insert(currentData_.end(), data.begin(), data.end());
}

void ZeltoNews::didFinish() {
    connection_ = nullptr;
    newsData_.emplace_back(currentUrl_, std::move(currentData_));
    currentData_.clear();
    if (!pumpUrls()) parse();
}

void ZeltoNews::didFail(const ns::Error& error) {
    connection_ = nullptr;
    currentData_.clear();
    ns::log("News: download of {} failed: {}", ns::addressForLog(currentUrl_), error.description());
    auto it = lastGoodBodies_.find(currentUrl_);
    if (it != lastGoodBodies_.end()) newsData_.emplace_back(currentUrl_, it->second);
    if (auto d = delegate_.lock()) d->didCatchError(*this, error);
    if (!pumpUrls()) parse();
}

void ZeltoNews::parse() {
    queuesTimeouts_.clear();
    stopTimer(retryTimer_);
    stopTimer(queueTimer_);
    loadedNews_.clear();
    gate_ = kNoGate;
    currentQueue_.reset();
    isFirst_ = true;
    auto keep = self();

    const std::string temp = ns::Container::temporaryDirectory() + "/ZeltoNewsTempFile.tmp";
    const bool oldSystem = ui::Device::currentDevice()->systemVersionNumber() < 6.0;
    for (auto& [url, body] : newsData_) {
        ns::Value list;
        if (ns::DataIO::writeFile(temp, body)) {
            list = ns::PropertyList::readFile(temp);
            ns::Error error;
            if (!ns::FileManager::defaultManager().removeItemAtPath(temp, &error))
                ns::log("News: cannot remove {}: {}", temp, error.description());
        }
        if (!list.isArray()) {
            ns::log("News: {} gave no property-list array ({} bytes); skipped", ns::addressForLog(url), body.size());
            ns::Error e("ZeltoNews", -1, "Invalid PLIST format");
            if (auto d = delegate_.lock()) d->didCatchError(*this, e);
            auto it = lastGoodBodies_.find(url);
            if (it == lastGoodBodies_.end()) continue;
            list = ns::PropertyList::read(it->second);
            if (!list.isArray()) continue;
            ns::log("News: using the last good list of {}", ns::addressForLog(url));
        } else {
            lastGoodBodies_[url] = body;
        }
        const auto& entries = list.asArray();
        if (entries.size() > kMaxEntries)
            ns::log("News: {} lists {} entries; only the first {} are read", ns::addressForLog(url), entries.size(), kMaxEntries);
        for (std::size_t i = 0; i < std::min(entries.size(), kMaxEntries); ++i) {
            const auto& entry = entries[i];
            if (!entry.isDict()) {
                ns::log("News: entry {} of {} is no dictionary; skipped", i, ns::addressForLog(url));
                continue;
            }
            ns::Value record = recordFromEntry(entry);
            if (record.isNull()) {
                readSettingsEntry(entry);
                continue;
            }
            if (checkIfMessageWasAlreadyShown(record)) continue;
            if (std::as_const(record)[ZeltoNewsMessageTypeKey].asString() == "web" && oldSystem) continue;
            loadedNews_.push_back(std::move(record));
        }
    }
    if (isShared_) {
        std::stable_sort(loadedNews_.begin(), loadedNews_.end(), [](const ns::Value& a, const ns::Value& b) {
            bool qa = a[ZeltoNewsMessageQueueKey].isString(), qb = b[ZeltoNewsMessageQueueKey].isString();
            if (qa != qb) return !qa;
            if (!qa) return false;
            return ns::strings::caseInsensitiveCompare(a[ZeltoNewsMessageQueueKey].asString(),
                                                       b[ZeltoNewsMessageQueueKey].asString()) < 0;
        });
    }
    newsData_.clear();
    if (loadedNews_.empty()) {
        restartTimerIfNeeded();
        return;
    }
    auto d = delegate_.lock();
    if (d && d->takesLoadedMessages()) {
        for (auto& r : loadedNews_) setCacheValue(r);
        auto copy = loadedNews_;
        d->didLoadMessages(*this, copy);
        restartTimerIfNeeded();
        return;
    }
    showNextMessage();
}

bool ZeltoNews::dropHeadIfNotDue() {
    const ns::Value& head = loadedNews_.front();
    ns::Date now = ns::Date::now();
    const char* why = nullptr;
    if (head[ZeltoNewsMessageStartDateKey].isDate() && head[ZeltoNewsMessageStartDateKey].asDate() > now)
        why = "starts later";
    else if (head[ZeltoNewsMessageEndDateKey].isDate() && head[ZeltoNewsMessageEndDateKey].asDate() <= now)
        why = "has ended";
    else if (isShared_ && runCounter() != 0 && head[ZeltoNewsMessageCounterKey].isNumber()) {
        auto c = head[ZeltoNewsMessageCounterKey].asInt();
        if (c != 0 && std::uint64_t(c) > runCounter()) why = "waits for a later run";
    }
    if (!why) return false;
    ns::log("News: message \"{}\" {}; not shown in this cycle", describe(head), why);
    loadedNews_.erase(loadedNews_.begin());
    return true;
}

void ZeltoNews::showNextMessage() {
    auto presenter = globals().presenter;
    if (presenter && presenter->hasPopupWindow(*this)) return;
    stopTimer(retryTimer_);
    stopTimer(queueTimer_);
    auto keep = self();
    if (isShared_ && isAnyOtherModuleShowingAlert()) {
        currentQueue_.reset();
        loadedNews_.clear();
        endCycle();
        return;
    }
    for (;;) {
        while (!loadedNews_.empty() && dropHeadIfNotDue()) {
        }
        if (loadedNews_.empty()) {
            endCycle();
            return;
        }
        const ns::Value& head = loadedNews_.front();
        if (!isShared_ || !head[ZeltoNewsMessageQueueKey].isString() ||
            (currentQueue_ && *currentQueue_ == head[ZeltoNewsMessageQueueKey].asString()))
            break;
        std::string queue = head[ZeltoNewsMessageQueueKey].asString();
        currentQueue_ = queue;
        std::size_t count = 0;
        while (count < loadedNews_.size() && std::as_const(loadedNews_)[count][ZeltoNewsMessageQueueKey].asString() == queue) ++count;
        if (!queuesInfo_.isDict()) queuesInfo_ = ns::Value(ns::Value::Dictionary());
        if (!queuesInfo_["indexes"].isDict()) queuesInfo_["indexes"] = ns::Value(ns::Value::Dictionary());
        std::int64_t index = std::as_const(queuesInfo_)["indexes"][queue].asInt(0);
        if (index < 0 || std::size_t(index) >= count) index = 0;
        ns::Value chosen = loadedNews_[std::size_t(index)];
        loadedNews_.erase(loadedNews_.begin(), loadedNews_.begin() + std::ptrdiff_t(count));
        loadedNews_.insert(loadedNews_.begin(), std::move(chosen));
        queuesInfo_["indexes"][queue] = ns::Value(index + 1);
        saveQueuesInfo();
        auto delay = queuesTimeouts_.find(queue);
        if (delay != queuesTimeouts_.end()) {
            queueTimer_ = schedule(isFirst_ ? 0.001 : delay->second, &ZeltoNews::showNextMessage);
            return;
        }
        // No delay: the chosen record is filtered and presented at once.
        if (!dropHeadIfNotDue()) break;
    }
    present();
}

void ZeltoNews::present() {
    stopTimer(queueTimer_);
    if (loadedNews_.empty()) {
        endCycle();
        return;
    }
    auto keep = self();
    auto& g = globals();
    if (g.canShow && !g.canShow(*this)) {
        retryTimer_ = schedule(kRetryDelay, &ZeltoNews::showNextMessage);
        return;
    }
    isFirst_ = false;
    const ns::Value head = loadedNews_.front();
    if (head[ZeltoNewsMessageTypeKey].asString() == "web") {
        std::string url = head[ZeltoNewsMessageTextKey].asString();
        if (!g.presenter || !BPUtils::isWebURL(url)) {
            ns::log("News: web message \"{}\" cannot be shown; skipped", ns::addressForLog(url));
            skipThisMessageWithoutProcessing();
            return;
        }
        g.presenter->closeUserInterface(*this, false);
        webMessageUp_ = true;
        g.presenter->showWebMessage(*this, url);
        if (auto d = delegate_.lock()) d->didShowAlertView(*this, nullptr);
        return;
    }
    std::string cancel = head[ZeltoNewsMessageCancelKey].isString() ? head[ZeltoNewsMessageCancelKey].asString()
                                                                    : ns::localized("Cancel");
    std::vector<std::string> others;
    if (head[ZeltoNewsMessageUrlKey].isString())
        others.push_back(head[ZeltoNewsMessageActionKey].isString() ? head[ZeltoNewsMessageActionKey].asString()
                                                                    : ns::localized("Ok"));
    alertView_ = ns::make<ui::AlertView>(head[ZeltoNewsMessageTitleKey].asString(),
                                         head[ZeltoNewsMessageTextKey].asString(),
                                         ns::Weak<ui::AlertViewDelegate>(keep), cancel, others);
    ns::Weak<ui::AlertView> alert = alertView_;
    ns::dispatch::after(kAlertDelay, ns::dispatch::mainQueue(), [alert] {
        if (auto a = alert.lock(); a && a->delegate()) a->show();
    });
    if (auto d = delegate_.lock()) d->didShowAlertView(*this, alertView_);
}

void ZeltoNews::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    if (alertView_.get() != &alert) return;
    alert.setDelegate({});
    if (index == alert.cancelButtonIndex()) cancelWasPressed();
    else actionWasPressed();
}

void ZeltoNews::alertViewCancel(ui::AlertView& alert) {
    if (alertView_.get() != &alert) return;
    alert.setDelegate({});
    nothingWasPressed();
}

void ZeltoNews::closeUserInterface(bool animated) {
    if (auto a = std::move(alertView_)) {
        a->setDelegate({});
        if (a->isVisible()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), animated);
    }
    alertView_ = nullptr;
    if (webMessageUp_) {
        webMessageUp_ = false;
        if (auto p = globals().presenter) p->closeUserInterface(*this, animated);
    }
}

void ZeltoNews::cancelWasPressed() {
    auto keep = self();
    closeUserInterface(true);
    if (loadedNews_.empty()) return;
    const ns::Value& head = loadedNews_.front();
    if (!head[ZeltoNewsMessageAlwaysKey].asBool() && !head[ZeltoNewsMessageRepeatKey].asBool()) setCacheValue(head);
    loadedNews_.erase(loadedNews_.begin());
    gateStep();
}

void ZeltoNews::actionWasPressed() {
    auto keep = self();
    closeUserInterface(true);
    if (loadedNews_.empty()) return;
    const ns::Value head = loadedNews_.front();
    if (!head[ZeltoNewsMessageAlwaysKey].asBool()) setCacheValue(head);
    if (head[ZeltoNewsMessageTypeKey].asString() != "web" && head[ZeltoNewsMessageUrlKey].isString()) {
        std::string link = head[ZeltoNewsMessageUrlKey].asString();
        if (BPUtils::isWebURL(link)) {
            if (!ui::Application::sharedApplication()->openURL(ns::URL::URLWithString(link)->absoluteString()))
                ns::make<ui::AlertView>("", ns::localized("No program is set up to open this address.", "Trovane"),
                                        ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"))
                    ->show();
        } else ns::log("News: link \"{}\" is no http or https URL; not opened", ns::addressForLog(link));
    }
    loadedNews_.erase(loadedNews_.begin());
    gateStep();
}

void ZeltoNews::nothingWasPressed() {
    auto keep = self();
    closeUserInterface(false);
    if (loadedNews_.empty()) return;
    loadedNews_.erase(loadedNews_.begin());
    gateStep();
}

void ZeltoNews::skipThisMessageWithoutProcessing() {
    auto keep = self();
    if (alertView_) alertView_->setDelegate({});
    alertView_ = nullptr;
    webMessageUp_ = false;
    if (!loadedNews_.empty()) loadedNews_.erase(loadedNews_.begin());
    gateStep();
}

void ZeltoNews::gateStep() {
    std::uint32_t before = gate_;
    --gate_;
    if (before == 1) {
        loadedNews_.clear();
        endCycle();
    } else {
        showNextMessage();
    }
}

void ZeltoNews::endCycle() {
    restartTimerIfNeeded();
    if (auto d = delegate_.lock()) d->didCompleteMessageCycle(*this);
}

void ZeltoNews::clear() {
    stopTimer(retryTimer_);
    stopTimer(queueTimer_);
    currentQueue_.reset();
    loadedNews_.clear();
    queuesTimeouts_.clear();
}

void ZeltoNews::clearAndHideAlert() {
    clear();
    closeUserInterface(false);
}

void ZeltoNews::UIApplicationDidEnterBackgroundNotification() {
    closeUserInterface(false);
    queuesTimeouts_.clear();
    stopTimer(retryTimer_);
    stopTimer(queueTimer_);
    newsData_.clear();
    loadedNews_.clear();
}

bool ZeltoNews::isAnyOtherModuleShowingAlert() const {
    auto& q = globals().otherAlertQuery;
    return q && q();
}

// --- timers ---

void ZeltoNews::stopTimer(ns::Ref<ns::Timer>& t) {
    if (t) t->invalidate();
    t = nullptr;
}

ns::Ref<ns::Timer> ZeltoNews::schedule(double seconds, void (ZeltoNews::*step)()) {
    ns::Weak<ZeltoNews> weak = weakSelf();
    return ns::Timer::scheduledTimer(seconds, false, [weak, step](ns::Timer&) {
        if (auto s = weak.lock()) (s.get()->*step)();
    });
}

void ZeltoNews::setAutomaticMode(bool on) {
    ns::assertMainThread();
    start_ = on;
    if (on) restartTimerIfNeeded();
    else stopTimer(timer_);
}

void ZeltoNews::setUpdateInterval(double seconds) {
    ns::assertMainThread();
    updateInterval_ = std::max(seconds, kMinUpdateInterval);
}

void ZeltoNews::restartTimerIfNeeded() {
    stopTimer(timer_);
    startTimerIfNeeded();
}

void ZeltoNews::startTimerIfNeeded() {
    if (start_ && !timer_) timer_ = schedule(updateInterval_, &ZeltoNews::timerUpdate);
}

void ZeltoNews::timerUpdate() {
    timer_ = nullptr;
    _update();
}

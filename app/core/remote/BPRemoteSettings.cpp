/*
 * Downloads one settings body at a time, decodes it and publishes the result. load() opens a
 * connection whose calls come back through Loader to the did... methods: a response resets the
 * buffer, data fills it, and finish or failure ends the transfer with one notification.
 * connection_ decides which transfer counts, so it is cleared before the outcome is announced.
 * Only settings_ is guarded by the mutex; the other members rely on staying on one thread.
 */
#include "core/remote/BPRemoteSettings.h"

#include "core/remote/BPConnectionForwarder.h"
#include "core/remote/BPDataEncryptor.h"
#include "core/remote/NSDictionary+Settings.h"
#include "foundation/Log.h"
#include "foundation/LogAddress.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

// Reports only the current transfer; see BPConnectionForwarder.
class BPRemoteSettings::Loader : public BPConnectionForwarder<BPRemoteSettings> {
public:
    // The initializers follow the field order of Routes. The response route is a plain function
    // pointer, so it takes a captureless lambda, while the other calls are member pointers.
    explicit Loader(const ns::Ref<BPRemoteSettings>& owner)
        : BPConnectionForwarder(owner, {&BPRemoteSettings::connection_,
                                        [](BPRemoteSettings& o, const ns::Ref<ns::URLResponse>& r) {
                                            o.didReceiveResponse(r);
                                        },
                                        &BPRemoteSettings::didReceiveData, &BPRemoteSettings::didFinish,
                                        &BPRemoteSettings::didFail}) {}
};

BPRemoteSettings::~BPRemoteSettings() {
    // The weak owner in the forwarder can no longer be locked at this point, so a late call from
    // the connection finds no object to reach.
    if (connection_) connection_->cancel();
}

ns::Ref<BPRemoteSettings> BPRemoteSettings::instance() { return ns::Singleton<BPRemoteSettings>::get(); }

// Returns by value while the lock is held, so a reader on another thread never meets a
// half-replaced value.
ns::Value BPRemoteSettings::settings() const {
    std::lock_guard l(mutex_);
    return settings_;
}

void BPRemoteSettings::setSettings(ns::Value settings) {
    std::lock_guard l(mutex_);
    settings_ = std::move(settings);
}

// Resets everything that belongs to one transfer but leaves settings_ alone, so readers keep the
// previous dictionary while the new one is on its way.
void BPRemoteSettings::load(const ns::Ref<ns::URL>& url) {
    if (!url) return;
    if (connection_) {
        // Once connection_ changes, the forwarder ignores whatever the old transfer still
        // delivers.
        connection_->cancel();
        connection_ = nullptr;
    }
    tmpData_.clear();
    lastError_.reset();
    statusCode_ = 0;
    currentURL_ = url;
    auto request = ns::URLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalAndRemoteCacheData, kTimeout);
    // shared_from_this() needs an object already owned by a shared reference, as instance() gives;
    // load() cannot run on a stack object or inside the constructor.
    loader_ = ns::make<Loader>(std::static_pointer_cast<BPRemoteSettings>(shared_from_this()));
    // connection_ must be set before start(): the forwarder compares each call with it and would
    // drop calls that came earlier.
    connection_ = ns::URLConnection::connectionWithRequest(request, loader_, false);
    connection_->start();
}

void BPRemoteSettings::didReceiveResponse(const ns::Ref<ns::URLResponse>& response) {
    // A redirect or a second response discards what came before.
    tmpData_.clear();
    lastError_.reset();
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    // A response that is not HTTP has no status, so it counts as 200 and its body is judged by
    // content alone.
    statusCode_ = http ? http->statusCode() : 200;
}

void BPRemoteSettings::didReceiveData(const ns::Bytes& data) {
    // Checked before appending, so the buffer never passes the limit: exactly 1048576 bytes are
    // accepted, one more ends the transfer.
    if (tmpData_.size() + data.size() > kMaxBodySize) {
        ns::log("Remote settings: {} is larger than {} bytes; dropped",
                ns::addressForLog(currentURL_ ? currentURL_->absoluteString() : ""), kMaxBodySize);
        // The cancel has to come before didFail, which drops the reference to the connection.
        if (connection_) connection_->cancel();
        tmpData_.clear();
        didFail(ns::Error(BPRemoteSettingsErrorDomain, BPRemoteSettingsTooLargeError, "Settings too large"));
        return;
    }
    lastError_.reset();
    tmpData_.insert(tmpData_.end(), data.begin(), data.end());
}

// Also used by didReceiveData for an oversized body. The state is final before the notification
// goes out, so an observer sees isLoading() false and may call load() again from its handler.
void BPRemoteSettings::didFail(const ns::Error& error) {
    connection_ = nullptr;
    lastError_ = error;
    ns::log("Remote settings: load of {} failed: {}", ns::addressForLog(currentURL_ ? currentURL_->absoluteString() : ""),
            error.description());
    ns::NotificationCenter::defaultCenter().post(R_M_S_D_E, ns::Value(shared_from_this()));
}

// Tries the body as a plain property list first and as a scrambled message second; both must end
// in a dictionary to count.
void BPRemoteSettings::didFinish() {
    connection_ = nullptr;
    lastError_.reset();
    ns::Value read;
    if (statusCode_ == 200) {
        read = NSDictionarySettings::fromData(tmpData_);
        if (!read.isDict()) {
            // A property list of another kind, such as an array, is discarded here so that it
            // cannot pass for a result if decryption fails too.
            read = ns::Value();
            if (auto plain = BPDataEncryptor::decrypt(tmpData_)) read = NSDictionarySettings::fromData(*plain);
        }
    }
    if (read.isDict()) {
        // Stored before posting, so an observer that calls settings() gets the new dictionary.
        setSettings(std::move(read));
        ns::NotificationCenter::defaultCenter().post(R_M_S_D_L, ns::Value(shared_from_this()));
        return;
    }
    // An error page or an unreadable body: the last good settings stay.
    ns::Value info;
    // A 404 gives {"statusCode": 404}; with status 200 the info stays null, which tells an
    // unreadable body from a refused request.
    if (statusCode_ != 200) info = ns::Value::dict({{"statusCode", ns::Value(statusCode_)}});
    lastError_ = ns::Error(BPRemoteSettingsErrorDomain, BPRemoteSettingsUnreadableError, info);
    ns::log("Remote settings: {} gave no readable settings (status {})",
            ns::addressForLog(currentURL_ ? currentURL_->absoluteString() : ""), statusCode_);
    ns::NotificationCenter::defaultCenter().post(R_M_S_D_E, ns::Value(shared_from_this()));
}

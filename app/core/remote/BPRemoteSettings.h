#pragma once
// The small settings file that the maker's server publishes per version
// ("tutorial.faq"): downloaded when asked, read as a property-list dictionary or
// in the scrambled form (BPDataEncryptor), kept for any reader and announced.
//
// Only a 200 answer whose body reads as a dictionary replaces the settings; an
// error page, an unreadable body or a failed transfer keeps the last good ones.
// A new load cancels the one still running. Main thread; settings() from any.
#include <mutex>
#include <optional>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/Value.h"

// Posted with the BPRemoteSettings object when a dictionary was read.
inline constexpr const char* R_M_S_D_L = "R_M_S_D_L";
// Posted with the BPRemoteSettings object when the load failed.
inline constexpr const char* R_M_S_D_E = "R_M_S_D_E";

inline constexpr const char* BPRemoteSettingsErrorDomain = "com.trovane";
// The body was no property-list dictionary, or the answer was no 200.
inline constexpr std::int64_t BPRemoteSettingsUnreadableError = 1234;
// The body grew past kMaxBodySize; the transfer was cut.
inline constexpr std::int64_t BPRemoteSettingsTooLargeError = 1235;

class BPRemoteSettings : public ns::Object {
public:
    static constexpr double kTimeout = 10;
    // A settings file is a few kilobytes; anything near this is not one.
    static constexpr std::size_t kMaxBodySize = 1024 * 1024;

    BPRemoteSettings() = default;
    ~BPRemoteSettings() override;
    static ns::Ref<BPRemoteSettings> instance();

    // Starts a download of url and returns at once; null does nothing.
    void load(const ns::Ref<ns::URL>& url);

    // The last successfully read dictionary, or null.
    ns::Value settings() const;
    void setSettings(ns::Value settings);
    ns::Ref<ns::URL> currentURL() const { return currentURL_; }
    const std::optional<ns::Error>& lastError() const { return lastError_; }
    const ns::Bytes& tmpData() const { return tmpData_; }
    // Whether a transfer is running.
    bool isLoading() const { return connection_ != nullptr; }

private:
    class Loader;
    friend class Loader;
    void didReceiveResponse(const ns::Ref<ns::URLResponse>& response);
    void didReceiveData(const ns::Bytes& data);
    void didFinish();
    void didFail(const ns::Error& error);

    mutable std::mutex mutex_;
    ns::Value settings_;
    ns::Ref<ns::URL> currentURL_;
    std::optional<ns::Error> lastError_;
    ns::Bytes tmpData_;
    int statusCode_ = 0;
    ns::Ref<ns::URLConnection> connection_;
    ns::Ref<Loader> loader_;
};

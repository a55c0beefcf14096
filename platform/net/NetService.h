#pragma once
// Publishing a network service over Bonjour (DNS-SD) through Avahi's dns_sd
// compatibility API; the registration's socket is watched by the main run loop.
// Without a running Avahi daemon publishing fails, and the delegate hears so.
#include <cstdint>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"

namespace net {

class NetService;

inline constexpr const char* NetServicesErrorDomain = "NSNetServicesErrorDomain";
// Keys of the error dictionary handed to netServiceDidNotPublish.
inline constexpr const char* NetServicesErrorCode = "NSNetServicesErrorCode";
inline constexpr const char* NetServicesErrorDomainKey = "NSNetServicesErrorDomain";

enum NetServicesError : std::int64_t {
    NetServicesUnknownError = -72000,
    NetServicesCollisionError = -72001,
    NetServicesNotFoundError = -72002,
    NetServicesActivityInProgress = -72003,
    NetServicesBadArgumentError = -72004,
    NetServicesCancelledError = -72005,
    NetServicesInvalidError = -72006,
    NetServicesTimeoutError = -72007,
};

class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceDidPublish(NetService&) {}
    // errorDict: {NSNetServicesErrorCode, NSNetServicesErrorDomain}.
    virtual void netServiceDidNotPublish(NetService&, const ns::Value& /*errorDict*/) {}
    virtual void netServiceDidStop(NetService&) {}
};

class NetService : public ns::Object {
public:
    // type "_http._tcp.", domain "local." ("" for the default); an empty name
    // publishes under the machine's name.
    NetService(std::string domain, std::string type, std::string name, int port);
    ~NetService() override;

    const std::string& domain() const { return domain_; }
    const std::string& type() const { return type_; }
    // After publishing, the name actually registered (renamed on a conflict).
    const std::string& name() const { return name_; }
    int port() const { return port_; }

    void setDelegate(ns::Weak<NetServiceDelegate> delegate) { delegate_ = std::move(delegate); }
    ns::Weak<NetServiceDelegate> delegate() const { return delegate_; }

    // Publishes; the outcome reaches the delegate on a later run-loop pass.
    void publish();
    void stop();
    bool isPublished() const { return published_; }
    // The error of the last failed publish (code and description).
    const ns::Error& lastError() const { return lastError_; }

    bool setTXTRecordData(const ns::Bytes& data);
    const ns::Bytes& TXTRecordData() const { return txt_; }
    // {"key": string or data} to the TXT wire form and back.
    static ns::Bytes dataFromTXTRecordDictionary(const ns::Value& dict);
    static ns::Value dictionaryFromTXTRecordData(const ns::Bytes& data);

private:
    friend struct NetServiceCallbacks;
    void fail(std::int64_t code, const std::string& why);

    std::string domain_, type_, name_;
    int port_;
    ns::Bytes txt_;
    ns::Weak<NetServiceDelegate> delegate_;
    void* ref_ = nullptr; // DNSServiceRef
    ns::RunLoop::SourceId source_ = 0;
    bool published_ = false;
    ns::Error lastError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace net

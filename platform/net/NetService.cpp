#include "net/NetService.h"

#include <dns_sd.h>
#include <netinet/in.h>

#include <cstdlib>

#include "foundation/Log.h"

namespace net {

struct NetServiceCallbacks {
    static void registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name,
                           const char*, const char*, void* context) {
        auto* self = static_cast<NetService*>(context);
        if (error != kDNSServiceErr_NoError) {
            self->fail(error == kDNSServiceErr_NameConflict ? NetServicesCollisionError : NetServicesUnknownError,
                       "registration failed (DNS-SD error " + std::to_string(error) + ")");
            return;
        }
        if (name) self->name_ = name;
        self->published_ = true;
        if (auto d = self->delegate_.lock()) d->netServiceDidPublish(*self);
    }
};

namespace {
NetServicesError mapError(DNSServiceErrorType e) {
    switch (e) {
    case kDNSServiceErr_NameConflict: return NetServicesCollisionError;
    case kDNSServiceErr_BadParam: return NetServicesBadArgumentError;
    case kDNSServiceErr_Invalid: return NetServicesInvalidError;
    default: return NetServicesUnknownError;
    }
}
} // namespace

NetService::NetService(std::string domain, std::string type, std::string name, int port)
    : domain_(std::move(domain)), type_(std::move(type)), name_(std::move(name)), port_(port) {}

NetService::~NetService() {
    *alive_ = false;
    stop();
}

void NetService::publish() {
    stop();
    DNSServiceRef ref = nullptr;
    DNSServiceErrorType err = DNSServiceRegister(
        &ref, 0, 0, name_.empty() ? nullptr : name_.c_str(), type_.c_str(), domain_.empty() ? nullptr : domain_.c_str(),
        nullptr, htons(std::uint16_t(port_)), std::uint16_t(txt_.size()), txt_.empty() ? nullptr : txt_.data(),
        &NetServiceCallbacks::registered, this);
    if (err != kDNSServiceErr_NoError || !ref) {
        if (ref) DNSServiceRefDeallocate(ref);
        std::int64_t code = mapError(err);
        std::string why = err == kDNSServiceErr_Unknown
                              ? "the DNS-SD daemon is not available"
                              : "DNS-SD error " + std::to_string(err);
        // As the platform does, the failure arrives through the delegate later.
        std::weak_ptr<bool> token = alive_;
        ns::RunLoop::main().performBlock([this, token, code, why] {
            if (auto a = token.lock(); a && *a) fail(code, why);
        });
        return;
    }
    ref_ = ref;
    int fd = DNSServiceRefSockFD(ref);
    if (fd >= 0) {
        std::weak_ptr<bool> token = alive_;
        source_ = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [this, token](std::uint32_t) {
            auto a = token.lock();
            if (!a || !*a || !ref_) return;
            DNSServiceErrorType e = DNSServiceProcessResult(static_cast<DNSServiceRef>(ref_));
            if (e != kDNSServiceErr_NoError) fail(mapError(e), "DNS-SD error " + std::to_string(e));
        });
    }
}

void NetService::fail(std::int64_t code, const std::string& why) {
    bool wasRunning = ref_ != nullptr;
    if (source_) ns::RunLoop::main().removeFd(source_);
    source_ = 0;
    if (ref_) DNSServiceRefDeallocate(static_cast<DNSServiceRef>(ref_));
    ref_ = nullptr;
    published_ = false;
    (void)wasRunning;
    lastError_ = ns::Error(NetServicesErrorDomain, code, "Could not publish " + type_ + " in " + domain_ + ": " + why);
    ns::Value dict;
    dict[NetServicesErrorCode] = code;
    dict[NetServicesErrorDomainKey] = std::int64_t(10); // the platform's mach/DNS-SD domain number
    if (auto d = delegate_.lock()) d->netServiceDidNotPublish(*this, dict);
}

void NetService::stop() {
    bool was = ref_ != nullptr;
    if (source_) ns::RunLoop::main().removeFd(source_);
    source_ = 0;
    if (ref_) DNSServiceRefDeallocate(static_cast<DNSServiceRef>(ref_));
    ref_ = nullptr;
    published_ = false;
    if (was && *alive_)
        if (auto d = delegate_.lock()) d->netServiceDidStop(*this);
}

bool NetService::setTXTRecordData(const ns::Bytes& data) {
    txt_ = data;
    if (!ref_) return true;
    return DNSServiceUpdateRecord(static_cast<DNSServiceRef>(ref_), nullptr, 0, std::uint16_t(txt_.size()),
                                  txt_.data(), 0) == kDNSServiceErr_NoError;
}

ns::Bytes NetService::dataFromTXTRecordDictionary(const ns::Value& dict) {
    ns::Bytes out;
    if (!dict.isDict()) return out;
    for (const auto& [key, value] : dict.asDict()) {
        std::string entry = key;
        if (value.isData()) {
            entry += '=';
            entry.append(value.asData().begin(), value.asData().end());
        } else if (!value.isNull()) {
            entry += '=' + value.asString();
        }
        if (entry.size() > 255 || key.empty() || key.find('=') != std::string::npos) continue;
        out.push_back(std::uint8_t(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

ns::Value NetService::dictionaryFromTXTRecordData(const ns::Bytes& data) {
    ns::Value dict = ns::Value::dict();
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t len = data[i++];
        if (i + len > data.size()) break;
        std::string entry(data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + len));
        i += len;
        std::size_t eq = entry.find('=');
        std::string key = entry.substr(0, eq);
        if (key.empty() || dict.contains(key)) continue;
        std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        dict[key] = ns::Bytes(value.begin(), value.end());
    }
    return dict;
}

} // namespace net

#include "foundation/URLProtocol.h"

#include <algorithm>

#include "foundation/Singletons.h"

namespace ns {
namespace {

// A singleton, so that every test case starts without registrations.
struct ProtocolRegistry {
    std::mutex mutex;
    std::vector<Ref<URLProtocolClass>> classes; // most recently registered first
};

template <class F> auto withRegistry(F f) {
    auto registry = Singleton<ProtocolRegistry>::get();
    std::lock_guard l(registry->mutex);
    return f(registry->classes);
}

} // namespace

URLProtocol::URLProtocol(Ref<URLRequest> request, Ref<CachedURLResponse> cachedResponse,
                         Ref<URLProtocolClient> client)
    : request_(std::move(request)), cachedResponse_(std::move(cachedResponse)), client_(std::move(client)) {}

bool URLProtocol::requestIsCacheEquivalent(const Ref<URLRequest>& a, const Ref<URLRequest>& b) {
    if (!a || !b) return false;
    return isEqual(a->URL(), b->URL());
}

bool URLProtocol::registerClass(const Ref<URLProtocolClass>& protocolClass) {
    if (!protocolClass) return false;
    return withRegistry([&](std::vector<Ref<URLProtocolClass>>& r) {
        for (const auto& c : r)
            if (c == protocolClass || c->type() == protocolClass->type()) return false;
        r.insert(r.begin(), protocolClass);
        return true;
    });
}

void URLProtocol::unregisterClass(const Ref<URLProtocolClass>& protocolClass) {
    withRegistry([&](std::vector<Ref<URLProtocolClass>>& r) {
        r.erase(std::remove(r.begin(), r.end(), protocolClass), r.end());
        return 0;
    });
}

void URLProtocol::unregisterType(std::type_index type) {
    withRegistry([&](std::vector<Ref<URLProtocolClass>>& r) {
        r.erase(std::remove_if(r.begin(), r.end(), [&](const Ref<URLProtocolClass>& c) { return c->type() == type; }),
                r.end());
        return 0;
    });
}

std::vector<Ref<URLProtocolClass>> URLProtocol::registeredClasses() {
    return withRegistry([](std::vector<Ref<URLProtocolClass>>& r) { return r; });
}

Ref<URLProtocolClass> URLProtocol::classForRequest(const Ref<URLRequest>& request) {
    if (!request) return nullptr;
    // Asked outside the lock: canInitWithRequest may take locks of its own.
    for (const auto& c : registeredClasses())
        if (c->canInitWithRequest(request)) return c;
    return nullptr;
}

void URLProtocol::unregisterAll() {
    withRegistry([](std::vector<Ref<URLProtocolClass>>& r) {
        r.clear();
        return 0;
    });
}

Value URLProtocol::propertyForKey(const std::string& key, const URLRequest& request) {
    return request.propertyForKey(key);
}

void URLProtocol::setProperty(const Value& value, const std::string& key, MutableURLRequest& request) {
    request.properties_[key] = value;
}

void URLProtocol::removePropertyForKey(const std::string& key, MutableURLRequest& request) {
    request.properties_.erase(key);
}

} // namespace ns

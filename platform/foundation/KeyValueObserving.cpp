#include "foundation/KeyValueObserving.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "foundation/Properties.h"

namespace ns {
namespace {

struct Observation {
    KVO::Token token;
    const Object* observed;
    Weak<const Object> observedWeak;
    bool observedOwned;
    std::string key;
    bool hasObserver;
    const Object* observerPtr;
    Weak<Object> observer;
    KVO::Callback callback;
    std::atomic<bool> alive{true};
};
using ObservationRef = std::shared_ptr<Observation>;

std::mutex gMutex;
KVO::Token gNext = 1;
std::multimap<std::pair<const Object*, std::string>, ObservationRef>& table() {
    static auto* t = new std::multimap<std::pair<const Object*, std::string>, ObservationRef>();
    return *t;
}
std::atomic<std::size_t> gCount{0};

// Pending old values of open brackets, per thread.
thread_local std::vector<std::tuple<const Object*, std::string, Value>> tOpen;

KVO::Token add(const Object* observed, const std::string& key, const Weak<Object>* observer, KVO::Callback cb) {
    if (!observed || !cb) return 0;
    auto o = std::make_shared<Observation>();
    o->observed = observed;
    o->observedWeak = observed->weak_from_this();
    o->observedOwned = !o->observedWeak.expired();
    o->key = key;
    o->hasObserver = observer != nullptr;
    if (observer) {
        o->observer = *observer;
        o->observerPtr = observer->lock().get();
    }
    o->callback = std::move(cb);
    std::lock_guard l(gMutex);
    o->token = gNext++;
    table().emplace(std::make_pair(observed, key), o);
    gCount = table().size();
    return o->token;
}

template <class Pred> void removeIf(Pred pred) {
    std::vector<ObservationRef> dropped;
    std::lock_guard l(gMutex);
    for (auto it = table().begin(); it != table().end();) {
        if (pred(*it->second)) {
            it->second->alive = false;
            dropped.push_back(std::move(it->second));
            it = table().erase(it);
        } else {
            ++it;
        }
    }
    gCount = table().size();
}

} // namespace

KVO::Token KVO::addObserver(const Object* observed, const std::string& key, const Weak<Object>& observer,
                            Callback callback) {
    return add(observed, key, &observer, std::move(callback));
}

KVO::Token KVO::addObserver(const Object* observed, const std::string& key, Callback callback) {
    return add(observed, key, nullptr, std::move(callback));
}

void KVO::removeObserver(Token token) {
    removeIf([token](const Observation& o) { return o.token == token; });
}

void KVO::removeObserver(const Object* observed, const Object* observer, const std::string& key) {
    removeIf([&](const Observation& o) {
        return o.observed == observed && o.hasObserver && o.observerPtr == observer && (key.empty() || o.key == key);
    });
}

void KVO::removeAllObservers(const Object* observed) {
    removeIf([observed](const Observation& o) { return o.observed == observed; });
}

bool KVO::hasObservers(const Object* observed, const std::string& key) {
    if (gCount == 0) return false;
    std::lock_guard l(gMutex);
    return table().count(std::make_pair(observed, key)) != 0;
}

void KVO::willChange(const Object* observed, const std::string& key) {
    if (!observed) return;
    Value old = hasObservers(observed, key) ? Properties::valueForKey(*observed, key) : Value();
    tOpen.emplace_back(observed, key, std::move(old));
}

void KVO::didChange(const Object* observed, const std::string& key) {
    if (!observed) return;
    for (auto it = tOpen.rbegin(); it != tOpen.rend(); ++it) {
        if (std::get<0>(*it) != observed || std::get<1>(*it) != key) continue;
        Value old = std::move(std::get<2>(*it));
        tOpen.erase(std::next(it).base());
        if (hasObservers(observed, key)) notify(observed, key, old, Properties::valueForKey(*observed, key));
        return;
    }
}

void KVO::notify(const Object* observed, const std::string& key, const Value& oldValue, const Value& newValue) {
    if (!observed || gCount == 0) return;
    std::vector<ObservationRef> list;
    {
        std::lock_guard l(gMutex);
        auto [b, e] = table().equal_range(std::make_pair(observed, key));
        for (auto it = b; it != e; ++it) list.push_back(it->second);
    }
    std::sort(list.begin(), list.end(), [](const ObservationRef& a, const ObservationRef& b) { return a->token < b->token; });
    for (const auto& o : list) {
        if (!o->alive) continue;
        // A dead object's address may have been reused by the one changing now.
        if (o->observedOwned && o->observedWeak.expired()) {
            removeObserver(o->token);
            continue;
        }
        Ref<Object> observer;
        if (o->hasObserver) {
            observer = o->observer.lock();
            if (!observer) {
                removeObserver(o->token);
                continue;
            }
        }
        o->callback(oldValue, newValue);
    }
}

void KVO::reset() {
    removeIf([](const Observation&) { return true; });
}

} // namespace ns

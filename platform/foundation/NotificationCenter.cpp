#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "foundation/Notification.h"

namespace ns {

namespace {

// What an observation matches as sender: nothing given, a Value, or an object by identity.
struct SenderMatch {
    bool any = true;
    bool isObject = false;
    Value value;
    const Object* ptr = nullptr;
    Weak<Object> weak;

    static SenderMatch from(const Value& v) {
        SenderMatch s;
        if (v.isNull()) return s;
        s.any = false;
        if (v.isObject()) {
            s.isObject = true;
            Ref<Object> o = v.asObject();
            s.ptr = o.get();
            s.weak = o;
        } else {
            s.value = v;
        }
        return s;
    }
    bool matches(const Value& sender) const {
        if (any) return true;
        if (!isObject) return value == sender;
        return sender.isObject() && sender.asObject().get() == ptr && !weak.expired();
    }
    // The same sender as given to removeObserver.
    bool same(const Value& v) const {
        SenderMatch o = from(v);
        if (o.any || any) return o.any == any;
        if (o.isObject != isObject) return false;
        return isObject ? o.ptr == ptr : o.value == value;
    }
};

} // namespace

struct NotificationCenter::Impl {
    struct Entry {
        Token token;
        std::string name;
        SenderMatch sender;
        bool hasTarget = false;
        const Object* targetPtr = nullptr;
        Weak<Object> target;
        Block block;
        std::atomic<bool> alive{true};
    };
    using EntryRef = std::shared_ptr<Entry>;

    mutable std::mutex m;
    Token next = 1;
    std::map<Token, EntryRef> all;
    std::unordered_map<std::string, std::vector<EntryRef>> byName; // "" observes every name

    Token add(EntryRef e) {
        std::lock_guard l(m);
        e->token = next++;
        all[e->token] = e;
        byName[e->name].push_back(e);
        return e->token;
    }

    // m held; the entry is returned so that its block dies outside the lock.
    EntryRef take(Token t) {
        auto it = all.find(t);
        if (it == all.end()) return nullptr;
        EntryRef e = std::move(it->second);
        all.erase(it);
        e->alive = false;
        auto bit = byName.find(e->name);
        if (bit != byName.end()) {
            auto& v = bit->second;
            v.erase(std::remove(v.begin(), v.end(), e), v.end());
            if (v.empty()) byName.erase(bit);
        }
        return e;
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: threads may post while the process exits.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const Value& object, Block block) {
    auto e = std::make_shared<Impl::Entry>();
    e->name = name;
    e->sender = SenderMatch::from(object);
    e->block = std::move(block);
    return impl_->add(std::move(e));
}

NotificationCenter::Token NotificationCenter::addObserver(const Weak<Object>& target, const std::string& name,
                                                          const Value& object, Block block) {
    auto e = std::make_shared<Impl::Entry>();
    e->name = name;
    e->sender = SenderMatch::from(object);
    e->hasTarget = true;
    e->target = target;
    e->targetPtr = target.lock().get();
    e->block = std::move(block);
    return impl_->add(std::move(e));
}

void NotificationCenter::removeObserver(Token token) {
    Impl::EntryRef dropped;
    std::lock_guard l(impl_->m);
    dropped = impl_->take(token);
}

void NotificationCenter::removeObserver(const Object* target, const std::string& name, const Value& object) {
    if (!target) return;
    std::vector<Impl::EntryRef> dropped;
    std::lock_guard l(impl_->m);
    std::vector<Token> tokens;
    for (const auto& [t, e] : impl_->all) {
        if (!e->hasTarget || e->targetPtr != target) continue;
        if (!name.empty() && e->name != name) continue;
        if (!object.isNull() && !e->sender.same(object)) continue;
        tokens.push_back(t);
    }
    for (Token t : tokens) dropped.push_back(impl_->take(t));
}

void NotificationCenter::post(const Notification& n) {
    std::vector<Impl::EntryRef> list;
    {
        std::lock_guard l(impl_->m);
        auto named = impl_->byName.find(n.name);
        auto every = n.name.empty() ? impl_->byName.end() : impl_->byName.find(std::string());
        const std::vector<Impl::EntryRef> none;
        const auto& a = named != impl_->byName.end() ? named->second : none;
        const auto& b = every != impl_->byName.end() ? every->second : none;
        if (a.empty() && b.empty()) return;
        // Both lists are in registration order; merge them by token.
        list.reserve(a.size() + b.size());
        std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(list),
                   [](const Impl::EntryRef& x, const Impl::EntryRef& y) { return x->token < y->token; });
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Impl::EntryRef& e) { return !e->sender.matches(n.object); }),
                   list.end());
    }
    for (const auto& e : list) {
        if (!e->alive) continue;
        Ref<Object> target;
        if (e->hasTarget) {
            target = e->target.lock();
            if (!target) {
                removeObserver(e->token);
                continue;
            }
        }
        if (e->block) e->block(n);
    }
}

void NotificationCenter::post(const std::string& name, const Value& object, const Value& userInfo) {
    post(Notification{name, object, userInfo});
}

bool NotificationCenter::hasObserver(const std::string& name, const Value& object) const {
    std::lock_guard l(impl_->m);
    auto matches = [&](const std::string& key) {
        auto it = impl_->byName.find(key);
        if (it == impl_->byName.end()) return false;
        for (const auto& e : it->second)
            if (e->alive && e->sender.matches(object)) return true;
        return false;
    };
    return matches(name) || (!name.empty() && matches(std::string()));
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard l(impl_->m);
    return impl_->all.size();
}

void NotificationCenter::reset() {
    std::map<Token, Impl::EntryRef> dropped;
    std::unordered_map<std::string, std::vector<Impl::EntryRef>> droppedByName;
    std::lock_guard l(impl_->m);
    for (auto& [t, e] : impl_->all) e->alive = false;
    dropped.swap(impl_->all);
    droppedByName.swap(impl_->byName);
}

} // namespace ns

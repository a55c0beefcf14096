#include "foundation/URLCredentialStorage.h"

#include "foundation/Singletons.h"

namespace ns {

Ref<URLCredentialStorage> URLCredentialStorage::sharedCredentialStorage() {
    return Singleton<URLCredentialStorage>::get();
}

std::map<std::string, Ref<URLCredential>> URLCredentialStorage::credentialsForProtectionSpace(
    const Ref<URLProtectionSpace>& space) const {
    if (!space) return {};
    std::lock_guard l(mutex_);
    auto it = spaces_.find(space->key());
    return it == spaces_.end() ? std::map<std::string, Ref<URLCredential>>() : it->second.byUser;
}

std::vector<std::pair<Ref<URLProtectionSpace>, std::map<std::string, Ref<URLCredential>>>>
URLCredentialStorage::allCredentials() const {
    std::lock_guard l(mutex_);
    std::vector<std::pair<Ref<URLProtectionSpace>, std::map<std::string, Ref<URLCredential>>>> out;
    for (const auto& [key, e] : spaces_)
        if (!e.byUser.empty()) out.emplace_back(e.space, e.byUser);
    return out;
}

void URLCredentialStorage::setCredential(const Ref<URLCredential>& credential, const Ref<URLProtectionSpace>& space) {
    if (!credential || !space || credential->persistence() == URLCredentialPersistenceNone) return;
    std::lock_guard l(mutex_);
    Entry& e = spaces_[space->key()];
    if (!e.space) e.space = space;
    e.byUser[credential->user()] = credential;
    if (e.defaultUser.empty() || !e.byUser.count(e.defaultUser)) e.defaultUser = credential->user();
}

void URLCredentialStorage::removeCredential(const Ref<URLCredential>& credential,
                                            const Ref<URLProtectionSpace>& space) {
    if (!credential || !space) return;
    std::lock_guard l(mutex_);
    auto it = spaces_.find(space->key());
    if (it == spaces_.end()) return;
    it->second.byUser.erase(credential->user());
    if (it->second.defaultUser == credential->user()) it->second.defaultUser.clear();
    if (it->second.byUser.empty()) spaces_.erase(it);
}

Ref<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(
    const Ref<URLProtectionSpace>& space) const {
    if (!space) return nullptr;
    std::lock_guard l(mutex_);
    auto it = spaces_.find(space->key());
    if (it == spaces_.end()) return nullptr;
    auto u = it->second.byUser.find(it->second.defaultUser);
    return u == it->second.byUser.end() ? nullptr : u->second;
}

void URLCredentialStorage::setDefaultCredential(const Ref<URLCredential>& credential,
                                                const Ref<URLProtectionSpace>& space) {
    if (!credential || !space || credential->persistence() == URLCredentialPersistenceNone) return;
    std::lock_guard l(mutex_);
    Entry& e = spaces_[space->key()];
    if (!e.space) e.space = space;
    e.byUser[credential->user()] = credential;
    e.defaultUser = credential->user();
}

} // namespace ns

#include "foundation/UserDefaults.h"

#include <sys/stat.h>

#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"

namespace ns {
namespace {

constexpr const char* kFallbackIdentifier = "org.trovane.Trovane";

bool sameKindAndValue(const Value& a, const Value& b) { return a.type() == b.type() && a == b; }

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

Ref<UserDefaults> UserDefaults::standardUserDefaults() {
    return Singleton<UserDefaults>::get([] {
        std::string id = Bundle::mainBundle()->bundleIdentifier();
        if (id.empty()) id = kFallbackIdentifier;
        return make<UserDefaults>(Container::preferencesDirectory() + "/" + id + ".plist");
    });
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

void UserDefaults::load() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return;
    Error error;
    Value stored = PropertyList::readFile(path_, &error);
    if (stored.isDict()) {
        values_ = stored.asDict();
        return;
    }
    if (error.code() == 0) error = Error(CocoaErrorDomain, PropertyListReadCorruptError, std::string("not a dictionary"));
    // Keep the unreadable file for a later look, and start afresh.
    std::string aside = path_ + ".corrupt";
    for (int n = 1; ::stat(aside.c_str(), &st) == 0 && n < 1000; ++n) aside = path_ + ".corrupt." + std::to_string(n);
    Error moveError;
    bool moved = FileManager::defaultManager().moveItemAtPath(path_, aside, &moveError);
    log("user defaults: cannot read {} ({}); {}", path_, error.description(),
        moved ? "moved it to " + aside : "could not move it aside: " + moveError.description());
}

bool UserDefaults::writeLocked(Error* error) {
    FileManager::defaultManager().createDirectoryAtPath(parentOf(path_), true);
    bool ok = PropertyList::writeFile(Value(values_), path_, PropertyList::Format::Binary, error);
    dirty_ = !ok;
    return ok;
}

bool UserDefaults::writeThrough(Error* error) {
    if (changesUnderWay_ == 0) return writeLocked(error);
    dirty_ = true;
    return true;
}

void UserDefaults::beginChanges() {
    std::lock_guard l(mutex_);
    ++changesUnderWay_;
}

bool UserDefaults::endChanges() {
    std::lock_guard l(mutex_);
    if (changesUnderWay_ == 0 || --changesUnderWay_ > 0 || !dirty_) return true;
    Error error;
    if (writeLocked(&error)) return true;
    log("user defaults: cannot write {}: {}", path_, error.description());
    return false;
}

void UserDefaults::changed() {
    NotificationCenter::defaultCenter().post(UserDefaultsDidChangeNotification, Value(weak_from_this().lock()));
}

Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard l(mutex_);
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    auto reg = registered_.find(key);
    return reg == registered_.end() ? Value() : reg->second;
}

std::string UserDefaults::stringForKey(const std::string& key) const { return objectForKey(key).asString(); }
std::int64_t UserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).asInt(); }
bool UserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).asBool(); }
double UserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).asDouble(); }
Value::Array UserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).asArray(); }
Value::Dictionary UserDefaults::dictionaryForKey(const std::string& key) const { return objectForKey(key).asDict(); }
Bytes UserDefaults::dataForKey(const std::string& key) const { return objectForKey(key).asData(); }

void UserDefaults::setObject(const Value& value, const std::string& key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    if (!PropertyList::isValid(value)) {
        log("user defaults: refusing a value for \"{}\" that is not a property list: {}", key, value.description());
        return;
    }
    {
        std::lock_guard l(mutex_);
        auto it = values_.find(key);
        if (it != values_.end() && sameKindAndValue(it->second, value)) return;
        values_[key] = value;
        Error error;
        if (!writeThrough(&error)) log("user defaults: cannot write {}: {}", path_, error.description());
    }
    changed();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    {
        std::lock_guard l(mutex_);
        if (values_.erase(key) == 0) return;
        Error error;
        if (!writeThrough(&error)) log("user defaults: cannot write {}: {}", path_, error.description());
    }
    changed();
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
    std::lock_guard l(mutex_);
    for (const auto& [k, v] : defaults) registered_[k] = v;
}

bool UserDefaults::synchronize() {
    std::lock_guard l(mutex_);
    // Changes under way reach the file together, at their end.
    if (!dirty_ || changesUnderWay_ > 0) return true;
    Error error;
    if (writeLocked(&error)) return true;
    log("user defaults: cannot write {}: {}", path_, error.description());
    return false;
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard l(mutex_);
    Value::Dictionary all = registered_;
    for (const auto& [k, v] : values_) all[k] = v;
    return all;
}

} // namespace ns

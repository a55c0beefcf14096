#pragma once
// User defaults (the platform's NSUserDefaults): a dictionary of property-list
// values kept in <container>/Library/Preferences/<bundle id>.plist, looked up
// before the registered defaults. Every change is written through at once
// (atomically), so nothing is lost when the process ends abruptly; synchronize()
// is there for callers that ask for it. Thread-safe.
//
// A preferences file that cannot be read is logged, moved aside (".corrupt"
// added to its name) and replaced by empty defaults.
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

inline constexpr const char* UserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

class UserDefaults : public Object {
public:
    static Ref<UserDefaults> standardUserDefaults();

    // Defaults kept in the file at path (created on the first change).
    explicit UserDefaults(std::string path);

    // Null when missing.
    Value objectForKey(const std::string& key) const;
    // Strings as they are, numbers in their string form, otherwise "".
    std::string stringForKey(const std::string& key) const;
    // Numbers and numeric strings; 0, false or 0.0 otherwise.
    std::int64_t integerForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }
    // An empty array, dictionary or data when missing or of another kind.
    Value::Array arrayForKey(const std::string& key) const;
    Value::Dictionary dictionaryForKey(const std::string& key) const;
    Bytes dataForKey(const std::string& key) const;

    // A null value removes the key. Values must be property-list values (no
    // objects, no nulls inside); others are refused with a log line.
    void setObject(const Value& value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
    void setFloat(float value, const std::string& key) { setObject(Value(value), key); }
    void removeObjectForKey(const std::string& key);

    // The changes made from beginChanges to the matching endChanges reach the
    // file in one write at the end, all of them or none; endChanges is false
    // when that write fails (the changes stay pending for synchronize).
    void beginChanges();
    bool endChanges();

    // Looked up after the stored values; never written to the file.
    void registerDefaults(const Value::Dictionary& defaults);
    // Writes pending changes (there are none after a successful write-through);
    // false when the file cannot be written.
    bool synchronize();
    // Registered defaults overlaid with the stored values.
    Value::Dictionary dictionaryRepresentation() const;

    const std::string& path() const { return path_; }

private:
    void load();
    bool writeLocked(Error* error);
    // A change's write: at once, or at the end of the changes under way.
    bool writeThrough(Error* error);
    void changed();

    std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
    Value::Dictionary registered_;
    bool dirty_ = false;
    int changesUnderWay_ = 0;
};

} // namespace ns

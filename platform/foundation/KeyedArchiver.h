#pragma once
// Keyed archives in the platform's format (NSKeyedArchiver): a property list with
// "$archiver" "NSKeyedArchiver", "$version" 100000, "$objects" (index 0 is
// "$null") and "$top" {"root": UID}. Written as a binary property list unless
// asked otherwise.
//
// Values map to the platform's classes: strings, numbers and data are stored
// inline in "$objects"; dates as NSDate, arrays as NSArray, dictionaries as
// NSDictionary; the null Value as nil where a key holds it and as NSNull inside
// arrays and dictionaries; ns::URL objects as NSURL. Other object references
// must adopt ns::Coding; one object reached twice is written once, and cycles
// between objects are kept.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Error.h"
#include "foundation/PropertyList.h"
#include "foundation/Value.h"

namespace ns {

// The platform's NSCoderInvalidValueError: a value that cannot be archived.
inline constexpr std::int64_t CoderInvalidValueError = 4866;

class KeyedArchiver {
public:
    static Bytes archivedData(const Value& root, Error* error = nullptr,
                              PropertyList::Format format = PropertyList::Format::Binary);
    // Writes the archive atomically to path.
    static bool archiveRootObject(const Value& root, const std::string& path, Error* error = nullptr);

    // For encodeWithCoder(): each stores one field of the object being encoded.
    void encodeObject(const Value& value, const std::string& key);
    void encodeBool(bool value, const std::string& key);
    void encodeInt(std::int64_t value, const std::string& key);
    void encodeInteger(std::int64_t value, const std::string& key) { encodeInt(value, key); }
    void encodeInt32(std::int32_t value, const std::string& key) { encodeInt(value, key); }
    void encodeInt64(std::int64_t value, const std::string& key) { encodeInt(value, key); }
    void encodeDouble(double value, const std::string& key);
    void encodeFloat(float value, const std::string& key) { encodeDouble(value, key); }
    // Raw bytes, stored inline (the platform's encodeBytes:length:forKey:).
    void encodeBytes(const Bytes& value, const std::string& key);

    // Ends the archive with this error (a field that cannot be encoded).
    void failWithError(const Error& error);

    KeyedArchiver();

private:
    Value uidOf(const Value& v, int depth);
    Value uidForObject(const Ref<Object>& obj, int depth);
    Value uidForClass(const std::string& name);
    Value nullUid();
    std::int64_t append(Value v);
    Value finish(const Value& root);

    Value::Array objects_;
    std::unordered_map<const Object*, std::int64_t> objectUids_;
    // Holds what was encoded so that no address is reused while the archive is built.
    std::vector<Ref<Object>> keepAlive_;
    std::int64_t nullIndex_ = 0;
    std::map<std::string, std::int64_t> stringUids_;
    std::map<std::string, std::int64_t> classUids_;
    // The field dictionary of the object whose encodeWithCoder() is running.
    Value::Dictionary* current_ = nullptr;
    int depth_ = 0;
    bool failed_ = false;
    Error error_;
};

} // namespace ns

#pragma once
// Reads keyed archives (see KeyedArchiver.h) back into Values and coded objects.
//
// Strings, numbers, data, NSDate, NSArray/NSMutableArray, NSSet, NSOrderedSet
// (as arrays), NSDictionary/NSMutableDictionary, NSNull, NSMutableString,
// NSMutableData, NSURL (as an ns::URL) and NSUUID (as its string) decode without
// registration; other classes must be registered with ns::Coding. An unknown
// class, a dangling or ill-typed reference, a cycle through arrays or
// dictionaries, or nesting deeper than kMaxDepth gives an error in
// NSCocoaErrorDomain with code CoderReadCorruptError (4864); data that is not a
// property list gives PropertyListReadCorruptError (3840). Never a crash.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

class KeyedUnarchiver {
public:
    static constexpr int kMaxDepth = 512;

    static Value unarchiveObject(const Bytes& data, Error* error = nullptr);
    static Value unarchiveObjectWithFile(const std::string& path, Error* error = nullptr);

    // For initWithCoder(): each reads one field of the object being decoded.
    // A missing key gives null, 0, false or empty.
    bool containsValueForKey(const std::string& key) const;
    Value decodeObject(const std::string& key);
    Value decodeValue(const std::string& key) { return decodeObject(key); }
    template <class T> Ref<T> decodeObjectOfClass(const std::string& key) {
        return std::dynamic_pointer_cast<T>(decodeObject(key).asObject());
    }
    bool decodeBool(const std::string& key);
    std::int64_t decodeInt(const std::string& key);
    std::int64_t decodeInteger(const std::string& key) { return decodeInt(key); }
    std::int32_t decodeInt32(const std::string& key) { return static_cast<std::int32_t>(decodeInt(key)); }
    std::int64_t decodeInt64(const std::string& key) { return decodeInt(key); }
    double decodeDouble(const std::string& key);
    float decodeFloat(const std::string& key) { return static_cast<float>(decodeDouble(key)); }
    // The string at key; empty when missing or not a string.
    std::string decodeString(const std::string& key);
    Bytes decodeBytes(const std::string& key);

    // Ends decoding with this error; unarchiveObject then returns null.
    void failWithError(const Error& error);
    bool hasFailed() const { return failed_; }

    explicit KeyedUnarchiver(Value::Array objects);

private:
    Value decodeReference(const Value& ref, int depth);
    Value decodeIndex(std::int64_t index, int depth);
    Value decodeBuiltin(const std::string& cls, const Value& fields, int depth, bool& known);
    Value decodeList(const Value& fields, int depth);
    Value decodeDictionary(const Value& fields, int depth);
    const Value& field(const std::string& key) const;
    void fail(const std::string& reason);
    bool charge(std::size_t nodes);

    Value::Array objects_;
    Value top_;
    std::vector<Value> memo_;
    std::vector<std::size_t> memoCost_;
    std::vector<bool> decoded_;
    std::set<std::int64_t> inProgress_;
    // The fields of the object whose initWithCoder() is running ($top at first).
    const Value* current_ = nullptr;
    int depth_ = 0;
    std::size_t budget_ = 0;
    bool failed_ = false;
    Error error_;
};

} // namespace ns

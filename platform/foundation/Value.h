#pragma once
// The dynamic value of the system (the platform's id for property-list, JSON,
// user-info and user-default values): null, bool, integer, real, string, data,
// date, array, dictionary or an object reference.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace ns {

using Bytes = std::vector<std::uint8_t>;

// Where NSNotFound is stored (user defaults, archives) it is this value.
inline constexpr std::int64_t NotFound = 2147483647;

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Object };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    template <class T, std::enable_if_t<std::is_base_of_v<Object, T>, int> = 0>
    Value(Ref<T> o) {
        if (o) v_ = std::static_pointer_cast<Object>(std::move(o));
    }

    // Builders: Value::array({1, "a"}), Value::dict({{"k", 1}}).
    static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
    static Value dict(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
        return Value(Dictionary(items));
    }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Conversions with the platform's lenient semantics: numbers convert to each
    // other, strings parse as numbers ("12", "YES", "true"); anything else gives def.
    bool asBool(bool def = false) const;
    std::int64_t asInt(std::int64_t def = 0) const;
    double asDouble(double def = 0) const;
    // Strings as they are, numbers in their string form; otherwise def.
    std::string asString(const std::string& def = "") const;
    const Bytes& asData() const;
    Date asDate(Date def = Date()) const;
    const Array& asArray() const;
    const Dictionary& asDict() const;
    Ref<Object> asObject() const;
    template <class T> Ref<T> as() const { return std::dynamic_pointer_cast<T>(asObject()); }

    // Mutable access; a null value becomes an empty array or dictionary first.
    Array& mutableArray();
    Dictionary& mutableDict();

    // Dictionary lookup: a missing key (or a non-dictionary) gives null.
    const Value& operator[](const std::string& key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string(key)]; }
    Value& operator[](const std::string& key) { return mutableDict()[key]; }
    Value& operator[](const char* key) { return mutableDict()[std::string(key)]; }
    bool contains(const std::string& key) const;
    void remove(const std::string& key);
    // Array element, null when out of range.
    const Value& at(std::size_t i) const;
    void push(Value v) { mutableArray().push_back(std::move(v)); }
    // Count of an array, dictionary, string (bytes) or data; 0 otherwise.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Equality as isEqual: numbers compare by value across kinds, objects by identity.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Readable form for logs (the old-style property-list notation).
    std::string description() const;

    const auto& variant() const { return v_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary,
                 Ref<Object>>
        v_;
};

} // namespace ns

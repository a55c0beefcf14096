#include "coredata/AttributeDescription.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace cd {
namespace {
struct TypeName {
    AttributeType type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {Integer16AttributeType, "integer16"}, {Integer32AttributeType, "integer32"}, {Integer64AttributeType, "integer64"},
    {DoubleAttributeType, "double"},       {FloatAttributeType, "float"},         {StringAttributeType, "string"},
    {BooleanAttributeType, "boolean"},     {DateAttributeType, "date"},           {BinaryDataAttributeType, "binary"},
    {TransformableAttributeType, "transformable"},
};

std::int64_t toInt64(const ns::Value& v) {
    if (v.isReal()) {
        double d = v.asDouble();
        if (!std::isfinite(d)) return 0;
        if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return v.asInt();
}
} // namespace

ns::Value AttributeDescription::coerce(const ns::Value& v) const {
    if (v.isNull()) return v;
    switch (type_) {
    case Integer16AttributeType:
        if (v.isNumber()) return ns::Value(static_cast<std::int64_t>(static_cast<std::int16_t>(toInt64(v))));
        return v;
    case Integer32AttributeType:
        if (v.isNumber()) return ns::Value(static_cast<std::int64_t>(static_cast<std::int32_t>(toInt64(v))));
        return v;
    case Integer64AttributeType:
        if (v.isNumber()) return ns::Value(toInt64(v));
        return v;
    case DoubleAttributeType:
        if (v.isNumber()) return ns::Value(v.asDouble());
        return v;
    case FloatAttributeType:
        // Rounded once here so that memory and the store hold the same number.
        if (v.isNumber()) return ns::Value(static_cast<double>(static_cast<float>(v.asDouble())));
        return v;
    case BooleanAttributeType:
        if (v.isNumber()) return ns::Value(v.asBool());
        return v;
    case DateAttributeType:
        if (v.isNumber()) return ns::Value(ns::Date::fromReference(v.asDouble()));
        return v;
    default: return v;
    }
}

bool AttributeDescription::accepts(const ns::Value& v) const {
    if (v.isNull()) return true;
    switch (type_) {
    case Integer16AttributeType:
    case Integer32AttributeType:
    case Integer64AttributeType: return v.isInteger();
    case DoubleAttributeType:
    case FloatAttributeType: return v.isReal();
    case BooleanAttributeType: return v.isBool();
    case StringAttributeType: return v.isString();
    case DateAttributeType: return v.isDate();
    case BinaryDataAttributeType: return v.isData();
    case TransformableAttributeType: return true;
    default: return false;
    }
}

AttributeType AttributeDescription::typeNamed(const std::string& name) {
    for (const auto& t : kTypeNames)
        if (name == t.name) return t.type;
    if (name == "int16") return Integer16AttributeType;
    if (name == "int32") return Integer32AttributeType;
    if (name == "int64" || name == "integer") return Integer64AttributeType;
    if (name == "bool") return BooleanAttributeType;
    if (name == "data") return BinaryDataAttributeType;
    return UndefinedAttributeType;
}

const char* AttributeDescription::nameOfType(AttributeType type) {
    for (const auto& t : kTypeNames)
        if (type == t.type) return t.name;
    return "undefined";
}

} // namespace cd

#pragma once
// A typed attribute of an entity, with its default value.
#include <string>

#include "coredata/PropertyDescription.h"
#include "foundation/Value.h"

namespace cd {

enum AttributeType {
    UndefinedAttributeType = 0,
    Integer16AttributeType = 100,
    Integer32AttributeType = 200,
    Integer64AttributeType = 300,
    DoubleAttributeType = 500,
    FloatAttributeType = 600,
    StringAttributeType = 700,
    BooleanAttributeType = 800,
    DateAttributeType = 900,
    BinaryDataAttributeType = 1000,
    // Any value, stored as a keyed archive.
    TransformableAttributeType = 1800,
};

class AttributeDescription : public PropertyDescription {
public:
    AttributeDescription() = default;
    AttributeDescription(std::string name, AttributeType type) : type_(type) { setName(std::move(name)); }

    AttributeType attributeType() const { return type_; }
    void setAttributeType(AttributeType type) { type_ = type; }
    // The value a new object starts with (null: nil).
    const ns::Value& defaultValue() const { return default_; }
    void setDefaultValue(ns::Value v) { default_ = coerce(v); }

    // Brings a value to the attribute's kind: integers truncated to their width, floats
    // rounded to single precision, numbers of a date attribute read as reference-date
    // seconds, texts of a number attribute left alone (they fail validation instead).
    ns::Value coerce(const ns::Value& v) const;
    // True when v (already coerced) fits the attribute's kind; nil always fits.
    bool accepts(const ns::Value& v) const;

    // "string", "integer16" ... as the model files write them; nullopt-like Undefined otherwise.
    static AttributeType typeNamed(const std::string& name);
    static const char* nameOfType(AttributeType type);

private:
    AttributeType type_ = UndefinedAttributeType;
    ns::Value default_;
};

} // namespace cd

#pragma once
// Typed values of dictionaries (the settings additions): reading a property list
// from bytes, writing a dictionary as a binary property list, and BOOL and
// integer values stored as numbers.
#include <cstdint>
#include <string>

#include "foundation/Value.h"

class NSDictionarySettings {
public:
    // The property list read from the bytes, or null for empty bytes and bytes
    // that are no property list.
    static ns::Value fromData(const ns::Bytes& data);
    // The dictionary as a binary property list.
    static ns::Bytes toData(const ns::Value& dictionary);
    // The number under key; false / 0 when missing or no number.
    static bool boolForKey(const ns::Value& dictionary, const std::string& key);
    static std::int64_t integerForKey(const ns::Value& dictionary, const std::string& key);
    static void setBool(ns::Value::Dictionary& dictionary, bool value, const std::string& key);
    static void setInteger(ns::Value::Dictionary& dictionary, std::int64_t value, const std::string& key);
};

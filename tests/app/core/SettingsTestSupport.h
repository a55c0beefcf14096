#pragma once
// Test doubles shared by the settings kit's tests.
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace support {

// A settings object that keeps any key.
class DictionaryObject : public ns::Object {
public:
    ns::Value::Dictionary values;
    bool kvcGet(const std::string& key, ns::Value& out) const override {
        auto it = values.find(key);
        out = it == values.end() ? ns::Value() : it->second;
        return true;
    }
    bool kvcSet(const std::string& key, const ns::Value& v) override {
        values[key] = v;
        return true;
    }
};

} // namespace support

/*
 * Converts between property-list bytes and values, and reads numbers out of dictionaries without
 * failing on missing or wrongly typed entries. Both typed getters go through numberFor and turn
 * its null into false or 0, so a caller cannot tell a missing key from a stored zero.
 */
#include "core/remote/NSDictionary+Settings.h"

#include "foundation/PropertyList.h"

ns::Value NSDictionarySettings::fromData(const ns::Bytes& data) {
    if (data.empty()) return {};
    ns::Error error;
    ns::Value v = ns::PropertyList::read(data, &error);
    // An error is recognised by its domain: it stays empty when the read succeeds.
    if (!error.domain().empty()) return {};
    return v;
}

ns::Bytes NSDictionarySettings::toData(const ns::Value& dictionary) {
    return ns::PropertyList::write(dictionary, ns::PropertyList::Format::Binary);
}

namespace {
// The pointer leads into the dictionary passed in, so it is valid only while that dictionary lives
// unchanged.
const ns::Value* numberFor(const ns::Value& dictionary, const std::string& key) {
    if (!dictionary.isDict()) return nullptr;
    auto& d = dictionary.asDict();
    auto it = d.find(key);
    if (it == d.end() || !it->second.isNumber()) return nullptr;
    return &it->second;
}
} // namespace

bool NSDictionarySettings::boolForKey(const ns::Value& dictionary, const std::string& key) {
    auto* v = numberFor(dictionary, key);
    return v ? v->asBool() : false;
}

// A number kept as text, such as "5", is not converted and gives 0.
std::int64_t NSDictionarySettings::integerForKey(const ns::Value& dictionary, const std::string& key) {
    auto* v = numberFor(dictionary, key);
    return v ? v->asInt() : 0;
}

void NSDictionarySettings::setBool(ns::Value::Dictionary& dictionary, bool value, const std::string& key) {
    dictionary[key] = ns::Value(value);
}

void NSDictionarySettings::setInteger(ns::Value::Dictionary& dictionary, std::int64_t value, const std::string& key) {
    dictionary[key] = ns::Value(value);
}

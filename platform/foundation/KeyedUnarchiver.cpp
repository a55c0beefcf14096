#include "foundation/KeyedUnarchiver.h"

#include <cstdio>

#include "foundation/Coding.h"
#include "foundation/DataIO.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListCodecs.h"
#include "foundation/URL.h"

namespace ns {
namespace {

Error corrupt(const std::string& reason) {
    Value info;
    info[LocalizedDescriptionKey] = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    info["NSDebugDescription"] = reason;
    return Error(CocoaErrorDomain, CoderReadCorruptError, info);
}

bool isOneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

std::string uuidString(const Bytes& b) {
    if (b.size() != 16) return "";
    char buf[37];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

} // namespace

KeyedUnarchiver::KeyedUnarchiver(Value::Array objects)
    : objects_(std::move(objects)), memo_(objects_.size()), memoCost_(objects_.size()),
      decoded_(objects_.size(), false) {
    // Values are copied where an archive shares them; this bounds what a small
    // hostile archive can expand into.
    budget_ = (std::size_t(1) << 18) + 4 * objects_.size();
}

Value KeyedUnarchiver::unarchiveObject(const Bytes& data, Error* error) {
    Value plist = PropertyList::read(data, error);
    if (plist.isNull()) return Value();
    if (!plist.isDict() || plist["$archiver"].asString() != "NSKeyedArchiver" || !plist["$objects"].isArray() ||
        !plist["$top"].isDict()) {
        setError(error, corrupt("not a keyed archive"));
        return Value();
    }
    if (plist.contains("$version") && !plist["$version"].isInteger()) {
        setError(error, corrupt("bad archive version"));
        return Value();
    }
    KeyedUnarchiver u(plist["$objects"].asArray());
    u.top_ = plist["$top"];
    u.current_ = &u.top_;
    if (u.top_.contains("root") && !plist::isUID(u.top_["root"])) {
        setError(error, corrupt("the root is not an object reference"));
        return Value();
    }
    if (!u.top_.contains("root")) {
        setError(error, Error(CocoaErrorDomain, CoderValueNotFoundError, std::string("The archive has no root object.")));
        return Value();
    }
    Value root = u.decodeObject("root");
    if (u.failed_) {
        setError(error, u.error_);
        return Value();
    }
    return root;
}

Value KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path, Error* error) {
    auto data = DataIO::readFile(path, error);
    if (!data) return Value();
    Error e;
    Value v = unarchiveObject(*data, &e);
    if (e.code() != 0) {
        e.userInfo()[FilePathErrorKey] = path;
        setError(error, e);
    }
    return v;
}

void KeyedUnarchiver::failWithError(const Error& error) {
    if (failed_) return;
    failed_ = true;
    error_ = error;
}

void KeyedUnarchiver::fail(const std::string& reason) { failWithError(corrupt(reason)); }

bool KeyedUnarchiver::charge(std::size_t nodes) {
    if (nodes > budget_) {
        fail("archive expands beyond its size limits");
        return false;
    }
    budget_ -= nodes;
    return true;
}

const Value& KeyedUnarchiver::field(const std::string& key) const {
    static const Value kNull;
    return current_ ? (*current_)[key] : kNull;
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const { return current_ && current_->contains(key); }

Value KeyedUnarchiver::decodeObject(const std::string& key) {
    const Value& f = field(key);
    if (f.isNull() || failed_) return Value();
    if (plist::isUID(f)) return decodeReference(f, depth_ + 1);
    // A scalar stored inline (encodeInt and friends).
    if (f.isDict() || f.isArray()) {
        fail("field \"" + key + "\" is not a reference");
        return Value();
    }
    return f;
}

bool KeyedUnarchiver::decodeBool(const std::string& key) { return decodeObject(key).asBool(); }
std::int64_t KeyedUnarchiver::decodeInt(const std::string& key) { return decodeObject(key).asInt(); }
double KeyedUnarchiver::decodeDouble(const std::string& key) { return decodeObject(key).asDouble(); }

std::string KeyedUnarchiver::decodeString(const std::string& key) {
    Value v = decodeObject(key);
    return v.isString() ? v.asString() : "";
}

Bytes KeyedUnarchiver::decodeBytes(const std::string& key) { return decodeObject(key).asData(); }

Value KeyedUnarchiver::decodeReference(const Value& ref, int depth) {
    std::uint64_t index;
    if (!plist::isUID(ref, &index)) {
        fail("expected an object reference");
        return Value();
    }
    if (index >= objects_.size()) {
        fail("reference to object " + std::to_string(index) + " beyond the " + std::to_string(objects_.size()) +
             " objects");
        return Value();
    }
    return decodeIndex(static_cast<std::int64_t>(index), depth);
}

Value KeyedUnarchiver::decodeIndex(std::int64_t index, int depth) {
    if (failed_ || index == 0) return Value();
    if (depth > kMaxDepth) {
        fail("nesting too deep");
        return Value();
    }
    auto i = static_cast<std::size_t>(index);
    if (decoded_[i]) {
        if (!charge(memoCost_[i])) return Value();
        return memo_[i];
    }
    const Value& obj = objects_[i];
    switch (obj.type()) {
    case Value::Type::String:
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Data:
    case Value::Type::Date:
        if (!charge(1)) return Value();
        return obj;
    case Value::Type::Dictionary: break;
    default: fail("object " + std::to_string(index) + " has a type archives do not use"); return Value();
    }
    if (plist::isUID(obj)) {
        fail("object " + std::to_string(index) + " is a bare reference");
        return Value();
    }
    std::uint64_t classIndex;
    if (!plist::isUID(obj["$class"], &classIndex) || classIndex >= objects_.size() ||
        !objects_[classIndex]["$classname"].isString()) {
        fail("object " + std::to_string(index) + " has no valid class");
        return Value();
    }
    std::string cls = objects_[classIndex]["$classname"].asString();
    if (!charge(1)) return Value();

    if (auto factory = Coding::factoryForClassName(cls)) {
        Ref<Object> made = factory();
        auto* coding = dynamic_cast<Coding*>(made.get());
        if (!coding) {
            fail("class " + cls + " is registered without a coding object");
            return Value();
        }
        // Known before its fields are read, so fields that lead back here get this object.
        memo_[i] = Value(made);
        memoCost_[i] = 1;
        decoded_[i] = true;
        const Value* savedFields = current_;
        int savedDepth = depth_;
        current_ = &obj;
        depth_ = depth;
        try {
            coding->initWithCoder(*this);
        } catch (const std::exception& e) {
            fail("decoding " + cls + " failed: " + e.what());
        }
        current_ = savedFields;
        depth_ = savedDepth;
        return failed_ ? Value() : memo_[i];
    }

    if (inProgress_.count(index)) {
        fail("object " + std::to_string(index) + " (" + cls + ") contains itself");
        return Value();
    }
    inProgress_.insert(index);
    std::size_t before = budget_;
    bool known = true;
    Value v = decodeBuiltin(cls, obj, depth, known);
    inProgress_.erase(index);
    if (!known) {
        fail("cannot decode object of class " + cls);
        return Value();
    }
    if (failed_) return Value();
    memo_[i] = v;
    memoCost_[i] = before - budget_ + 1;
    decoded_[i] = true;
    return v;
}

Value KeyedUnarchiver::decodeList(const Value& fields, int depth) {
    Value::Array items;
    if (fields.contains("NS.objects")) {
        const Value& refs = fields["NS.objects"];
        if (!refs.isArray()) {
            fail("NS.objects is not an array");
            return Value();
        }
        items.reserve(refs.size());
        for (const auto& r : refs.asArray()) {
            items.push_back(decodeReference(r, depth + 1));
            if (failed_) return Value();
        }
    } else {
        // Older archives number their elements.
        for (std::size_t k = 0;; ++k) {
            std::string key = "NS.object." + std::to_string(k);
            if (!fields.contains(key)) break;
            items.push_back(decodeReference(fields[key], depth + 1));
            if (failed_) return Value();
        }
    }
    return Value(std::move(items));
}

Value KeyedUnarchiver::decodeDictionary(const Value& fields, int depth) {
    Value::Dictionary dict;
    std::vector<std::pair<Value, Value>> refs;
    if (fields.contains("NS.keys") || fields.contains("NS.objects")) {
        const Value& keys = fields["NS.keys"];
        const Value& values = fields["NS.objects"];
        if (!keys.isArray() || !values.isArray() || keys.size() != values.size()) {
            fail("NS.keys and NS.objects do not match");
            return Value();
        }
        for (std::size_t k = 0; k < keys.size(); ++k) refs.emplace_back(keys.at(k), values.at(k));
    } else {
        for (std::size_t k = 0;; ++k) {
            std::string key = "NS.key." + std::to_string(k);
            if (!fields.contains(key)) break;
            refs.emplace_back(fields[key], fields["NS.object." + std::to_string(k)]);
        }
    }
    for (const auto& [kr, vr] : refs) {
        Value key = decodeReference(kr, depth + 1);
        if (failed_) return Value();
        // Number keys become their text; other kinds cannot key a Value dictionary.
        if (!key.isString() && !(key.isNumber() && !key.isBool())) {
            fail("dictionary key is not a string");
            return Value();
        }
        Value item = decodeReference(vr, depth + 1);
        if (failed_) return Value();
        dict[key.asString()] = std::move(item);
    }
    return Value(std::move(dict));
}

Value KeyedUnarchiver::decodeBuiltin(const std::string& cls, const Value& fields, int depth, bool& known) {
    known = true;
    if (isOneOf(cls, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet", "NSMutableOrderedSet",
                      "NSCountedSet"}))
        return decodeList(fields, depth);
    if (isOneOf(cls, {"NSDictionary", "NSMutableDictionary"})) return decodeDictionary(fields, depth);
    if (cls == "NSNull") return Value();
    if (cls == "NSDate") {
        const Value& t = fields["NS.time"];
        if (!t.isNumber() && !t.isNull()) {
            fail("NS.time is not a number");
            return Value();
        }
        return Value(Date::fromReference(t.asDouble()));
    }
    if (isOneOf(cls, {"NSString", "NSMutableString"})) {
        const Value& s = fields["NS.string"];
        if (s.isString()) return s;
        if (fields["NS.bytes"].isData()) {
            const Bytes& b = fields["NS.bytes"].asData();
            std::string text(b.begin(), b.end());
            if (plist::isValidUTF8(text)) return Value(std::move(text));
        }
        fail("string object without text");
        return Value();
    }
    if (isOneOf(cls, {"NSData", "NSMutableData"})) {
        const Value& d = fields.contains("NS.data") ? fields["NS.data"] : fields["NS.bytes"];
        if (d.isData()) return d;
        if (plist::isUID(d)) {
            Value inner = decodeReference(d, depth + 1);
            if (inner.isData()) return inner;
        }
        fail("data object without bytes");
        return Value();
    }
    if (cls == "NSURL") {
        Value base = fields.contains("NS.base") ? decodeReference(fields["NS.base"], depth + 1) : Value();
        Value relative = decodeReference(fields["NS.relative"], depth + 1);
        if (failed_) return Value();
        Ref<URL> baseURL = base.as<URL>();
        if (!relative.isString() || !(base.isNull() || baseURL)) {
            fail("URL object without a string");
            return Value();
        }
        // A string that is no valid URL stays a string rather than being lost.
        if (Ref<URL> url = URL::URLWithString(relative.asString(), baseURL)) return Value(url);
        return relative;
    }
    if (cls == "NSUUID") {
        std::string s = uuidString(fields["NS.uuidbytes"].asData());
        if (s.empty()) fail("UUID object without its 16 bytes");
        return Value(s);
    }
    known = false;
    return Value();
}

} // namespace ns

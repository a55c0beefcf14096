#include "foundation/KeyedArchiver.h"

#include "foundation/Coding.h"
#include "foundation/DataIO.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PropertyListCodecs.h"
#include "foundation/URL.h"

namespace ns {
namespace {

Value uid(std::int64_t index) { return plist::makeUID(static_cast<std::uint64_t>(index)); }

Error invalidValue(const std::string& reason) {
    Value info;
    info[LocalizedDescriptionKey] = "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    info["NSDebugDescription"] = reason;
    return Error(CocoaErrorDomain, CoderInvalidValueError, info);
}

} // namespace

KeyedArchiver::KeyedArchiver() { objects_.push_back(Value("$null")); }

Bytes KeyedArchiver::archivedData(const Value& root, Error* error, PropertyList::Format format) {
    KeyedArchiver archiver;
    Value plist = archiver.finish(root);
    if (archiver.failed_) {
        setError(error, archiver.error_);
        return {};
    }
    return PropertyList::write(plist, format, error);
}

bool KeyedArchiver::archiveRootObject(const Value& root, const std::string& path, Error* error) {
    Error e;
    Bytes data = archivedData(root, &e);
    if (e.code() != 0) {
        e.userInfo()[FilePathErrorKey] = path;
        setError(error, e);
        return false;
    }
    return DataIO::writeFile(path, data, true, error);
}

Value KeyedArchiver::finish(const Value& root) {
    Value::Dictionary top;
    current_ = &top;
    encodeObject(root, "root");
    current_ = nullptr;
    Value plist;
    plist["$archiver"] = "NSKeyedArchiver";
    plist["$version"] = 100000;
    plist["$top"] = Value(std::move(top));
    plist["$objects"] = Value(std::move(objects_));
    return plist;
}

void KeyedArchiver::failWithError(const Error& error) {
    if (failed_) return;
    failed_ = true;
    error_ = error;
}

std::int64_t KeyedArchiver::append(Value v) {
    objects_.push_back(std::move(v));
    return static_cast<std::int64_t>(objects_.size() - 1);
}

void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
    if (!current_) return;
    Value ref = uidOf(value, depth_ + 1);
    (*current_)[key] = std::move(ref);
}

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
    if (current_) (*current_)[key] = Value(value);
}

void KeyedArchiver::encodeInt(std::int64_t value, const std::string& key) {
    if (current_) (*current_)[key] = Value(value);
}

void KeyedArchiver::encodeDouble(double value, const std::string& key) {
    if (current_) (*current_)[key] = Value(value);
}

void KeyedArchiver::encodeBytes(const Bytes& value, const std::string& key) {
    if (current_) (*current_)[key] = Value(value);
}

Value KeyedArchiver::uidForClass(const std::string& name) {
    auto it = classUids_.find(name);
    if (it != classUids_.end()) return uid(it->second);
    Value cls;
    cls["$classname"] = name;
    Value::Array chain;
    for (const auto& c : Coding::classChain(name)) chain.emplace_back(c);
    cls["$classes"] = Value(std::move(chain));
    std::int64_t index = append(std::move(cls));
    classUids_[name] = index;
    return uid(index);
}

Value KeyedArchiver::uidOf(const Value& v, int depth) {
    if (failed_) return uid(0);
    if (depth > KeyedUnarchiver::kMaxDepth) {
        failWithError(invalidValue("nesting too deep"));
        return uid(0);
    }
    switch (v.type()) {
    case Value::Type::Null: return uid(0);
    case Value::Type::String: {
        auto it = stringUids_.find(v.asString());
        if (it != stringUids_.end()) return uid(it->second);
        if (!plist::isValidUTF8(v.asString())) {
            failWithError(invalidValue("string is not valid UTF-8"));
            return uid(0);
        }
        std::int64_t index = append(v);
        stringUids_[v.asString()] = index;
        return uid(index);
    }
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Data: return uid(append(v));
    case Value::Type::Date: {
        Value d;
        d["NS.time"] = v.asDate().timeIntervalSinceReferenceDate();
        d["$class"] = uidForClass("NSDate");
        return uid(append(std::move(d)));
    }
    case Value::Type::Array: {
        std::int64_t index = append(Value());
        Value::Array refs;
        refs.reserve(v.size());
        for (const auto& item : v.asArray()) refs.push_back(item.isNull() ? nullUid() : uidOf(item, depth + 1));
        Value a;
        a["NS.objects"] = Value(std::move(refs));
        a["$class"] = uidForClass("NSArray");
        objects_[static_cast<std::size_t>(index)] = std::move(a);
        return uid(index);
    }
    case Value::Type::Dictionary: {
        std::int64_t index = append(Value());
        Value::Array keys, values;
        for (const auto& [k, item] : v.asDict()) {
            keys.push_back(uidOf(Value(k), depth + 1));
            values.push_back(item.isNull() ? nullUid() : uidOf(item, depth + 1));
        }
        Value d;
        d["NS.keys"] = Value(std::move(keys));
        d["NS.objects"] = Value(std::move(values));
        d["$class"] = uidForClass("NSDictionary");
        objects_[static_cast<std::size_t>(index)] = std::move(d);
        return uid(index);
    }
    case Value::Type::Object: return uidForObject(v.asObject(), depth);
    }
    return uid(0);
}

Value KeyedArchiver::nullUid() {
    if (nullIndex_ == 0) {
        Value n;
        n["$class"] = uidForClass("NSNull");
        nullIndex_ = append(std::move(n));
    }
    return uid(nullIndex_);
}

Value KeyedArchiver::uidForObject(const Ref<Object>& obj, int depth) {
    if (!obj) return uid(0);
    auto known = objectUids_.find(obj.get());
    if (known != objectUids_.end()) return uid(known->second);
    auto* coding = dynamic_cast<const Coding*>(obj.get());
    if (auto* url = dynamic_cast<const URL*>(obj.get()); url && !coding) {
        // URLs are archived as the platform's NSURL: no base, the absolute string.
        std::int64_t index = append(Value());
        objectUids_[obj.get()] = index;
        keepAlive_.push_back(obj);
        Value u;
        u["NS.base"] = uid(0);
        u["NS.relative"] = uidOf(Value(url->absoluteString()), depth + 1);
        u["$class"] = uidForClass("NSURL");
        objects_[static_cast<std::size_t>(index)] = std::move(u);
        return uid(index);
    }
    if (!coding) {
        failWithError(invalidValue("objects of class " + obj->className() + " cannot be archived"));
        return uid(0);
    }
    // Known before its fields are encoded, so a field that leads back here refers to it.
    std::int64_t index = append(Value());
    objectUids_[obj.get()] = index;
    keepAlive_.push_back(obj);
    Value::Dictionary fields;
    Value::Dictionary* saved = current_;
    int savedDepth = depth_;
    current_ = &fields;
    depth_ = depth;
    coding->encodeWithCoder(*this);
    current_ = saved;
    depth_ = savedDepth;
    fields["$class"] = uidForClass(Coding::archivedClassName(*obj));
    objects_[static_cast<std::size_t>(index)] = Value(std::move(fields));
    return uid(index);
}

} // namespace ns

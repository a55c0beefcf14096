#include "foundation/JSON.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/PropertyListCodecs.h"

namespace ns {
namespace {

constexpr const char* kDebugDescriptionKey = "NSDebugDescription";

Error jsonError(const std::string& reason, bool reading) {
    Value info;
    info[LocalizedDescriptionKey] = reading ? "The data couldn\u2019t be read because it isn\u2019t in the correct format."
                                            : "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    info[kDebugDescriptionKey] = reason;
    return Error(CocoaErrorDomain, reading ? PropertyListReadCorruptError : PropertyListWriteInvalidError, info);
}

// Builds Values straight from the parser's events: no intermediate document,
// and nesting is bounded before it can exhaust the stack.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return put(Value()); }
    bool boolean(bool b) override { return put(Value(b)); }
    bool number_integer(number_integer_t i) override { return put(Value(static_cast<std::int64_t>(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u > static_cast<number_unsigned_t>(INT64_MAX)) return put(Value(static_cast<double>(u)));
        return put(Value(static_cast<std::int64_t>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
    bool string(string_t& s) override { return put(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value(Value::Dictionary{})); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Value::Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." → the part after the tag.
        auto bracket = what.find("] ");
        reason_ = (bracket == std::string::npos ? what : what.substr(bracket + 2)) + " (byte " +
                  std::to_string(position) + ")";
        return false;
    }

    Value result;
    std::string reason_;

private:
    bool fail(std::string why) {
        reason_ = std::move(why);
        return false;
    }
    bool put(Value v) {
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.isArray()) top.push(std::move(v));
        else top.mutableDict()[keys_.back()] = std::move(v);
        return true;
    }
    bool open(Value container) {
        if (stack_.size() >= static_cast<std::size_t>(JSON::kMaxDepth))
            return fail("nesting deeper than " + std::to_string(JSON::kMaxDepth) + " levels");
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
};

Value parseText(const std::string& text, Error* error, unsigned options) {
    Builder b;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &b, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        b.reason_ = e.what();
        ok = false;
    }
    if (!ok) {
        setError(error, jsonError(b.reason_.empty() ? "malformed JSON" : b.reason_, true));
        return Value();
    }
    if (!(options & JSON::ReadingAllowFragments) && !b.result.isArray() && !b.result.isDict()) {
        setError(error, jsonError("the top level is not an array or an object", true));
        return Value();
    }
    return std::move(b.result);
}

bool toJSON(const Value& v, nlohmann::json& out, std::string& reason, int depth) {
    if (depth > JSON::kMaxDepth) {
        reason = "nesting too deep";
        return false;
    }
    switch (v.type()) {
    case Value::Type::Null: out = nullptr; return true;
    case Value::Type::Bool: out = v.asBool(); return true;
    case Value::Type::Integer: out = v.asInt(); return true;
    case Value::Type::Real:
        if (!std::isfinite(v.asDouble())) {
            reason = "non-finite number";
            return false;
        }
        out = v.asDouble();
        return true;
    case Value::Type::String:
        if (!plist::isValidUTF8(v.asString())) {
            reason = "string is not valid UTF-8";
            return false;
        }
        out = v.asString();
        return true;
    case Value::Type::Array:
        out = nlohmann::json::array();
        for (const auto& item : v.asArray()) {
            nlohmann::json j;
            if (!toJSON(item, j, reason, depth + 1)) return false;
            out.push_back(std::move(j));
        }
        return true;
    case Value::Type::Dictionary:
        out = nlohmann::json::object();
        for (const auto& [k, item] : v.asDict()) {
            if (!plist::isValidUTF8(k)) {
                reason = "key is not valid UTF-8";
                return false;
            }
            nlohmann::json j;
            if (!toJSON(item, j, reason, depth + 1)) return false;
            out[k] = std::move(j);
        }
        return true;
    case Value::Type::Data: reason = "data is not a JSON value"; return false;
    case Value::Type::Date: reason = "dates are not JSON values"; return false;
    case Value::Type::Object: reason = "object references are not JSON values"; return false;
    }
    return false;
}

} // namespace

Value JSON::parse(const Bytes& data, Error* error, unsigned options) {
    std::string text;
    if (!plist::decodeText(data.data(), data.size(), text, true)) {
        setError(error, jsonError("text is not valid in its encoding", true));
        return Value();
    }
    return parseText(text, error, options);
}

Value JSON::parse(const std::string& text, Error* error, unsigned options) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return parseText(text.substr(3), error, options);
    return parseText(text, error, options);
}

std::string JSON::write(const Value& value, bool pretty, Error* error, bool allowFragments) {
    if (!allowFragments && !value.isArray() && !value.isDict()) {
        setError(error, jsonError("the top level is not an array or an object", false));
        return "";
    }
    nlohmann::json j;
    std::string reason;
    if (!toJSON(value, j, reason, 0)) {
        setError(error, jsonError(reason, false));
        return "";
    }
    try {
        return j.dump(pretty ? 2 : -1);
    } catch (const std::exception& e) {
        setError(error, jsonError(e.what(), false));
        return "";
    }
}

Bytes JSON::writeData(const Value& value, bool pretty, Error* error, bool allowFragments) {
    std::string s = write(value, pretty, error, allowFragments);
    return Bytes(s.begin(), s.end());
}

bool JSON::isValidJSONObject(const Value& value) {
    if (!value.isArray() && !value.isDict()) return false;
    nlohmann::json j;
    std::string reason;
    return toJSON(value, j, reason, 0);
}

} // namespace ns

#include "foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "foundation/ASCII.h"

namespace ns {
namespace {
const Value kNull;
const Bytes kNoBytes;
const Value::Array kNoArray;
const Value::Dictionary kNoDict;

std::string formatReal(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    std::ostringstream o;
    o.precision(17);
    o << d;
    return o.str();
}
} // namespace

bool Value::asBool(bool def) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<std::int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0;
    case Type::String: {
        // As the platform's boolValue: leading Y/y/T/t or a non-zero digit.
        std::string s = ascii::trimmed(std::get<std::string>(v_));
        std::size_t i = 0;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        while (i < s.size() && s[i] == '0') ++i;
        if (i >= s.size()) return false;
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return def;
    }
}

std::int64_t Value::asInt(std::int64_t def) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        if (!std::isfinite(d)) return def;
        return static_cast<std::int64_t>(d);
    }
    case Type::String: {
        std::string s = ascii::trimmed(std::get<std::string>(v_));
        std::int64_t out = 0;
        const char* b = s.data();
        if (!s.empty() && s[0] == '+') ++b;
        auto r = std::from_chars(b, s.data() + s.size(), out);
        if (r.ec != std::errc()) return 0;
        return out;
    }
    default: return def;
    }
}

double Value::asDouble(double def) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    case Type::String: {
        std::string s = ascii::trimmed(std::get<std::string>(v_));
        if (s.empty()) return 0;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        return end == s.c_str() ? 0 : d;
    }
    default: return def;
    }
}

std::string Value::asString(const std::string& def) const {
    switch (type()) {
    case Type::String: return std::get<std::string>(v_);
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
    case Type::Real: return formatReal(std::get<double>(v_));
    default: return def;
    }
}

const Bytes& Value::asData() const { return isData() ? std::get<Bytes>(v_) : kNoBytes; }
Date Value::asDate(Date def) const { return isDate() ? std::get<Date>(v_) : def; }
const Value::Array& Value::asArray() const { return isArray() ? std::get<Array>(v_) : kNoArray; }
const Value::Dictionary& Value::asDict() const { return isDict() ? std::get<Dictionary>(v_) : kNoDict; }
Ref<Object> Value::asObject() const { return isObject() ? std::get<Ref<Object>>(v_) : nullptr; }

Value::Array& Value::mutableArray() {
    if (!isArray()) v_ = Array{};
    return std::get<Array>(v_);
}

Value::Dictionary& Value::mutableDict() {
    if (!isDict()) v_ = Dictionary{};
    return std::get<Dictionary>(v_);
}

const Value& Value::operator[](const std::string& key) const {
    if (!isDict()) return kNull;
    const auto& d = std::get<Dictionary>(v_);
    auto it = d.find(key);
    return it == d.end() ? kNull : it->second;
}

bool Value::contains(const std::string& key) const {
    return isDict() && std::get<Dictionary>(v_).count(key) > 0;
}

void Value::remove(const std::string& key) {
    if (isDict()) std::get<Dictionary>(v_).erase(key);
}

const Value& Value::at(std::size_t i) const {
    if (!isArray()) return kNull;
    const auto& a = std::get<Array>(v_);
    return i < a.size() ? a[i] : kNull;
}

std::size_t Value::size() const {
    switch (type()) {
    case Type::Array: return std::get<Array>(v_).size();
    case Type::Dictionary: return std::get<Dictionary>(v_).size();
    case Type::String: return std::get<std::string>(v_).size();
    case Type::Data: return std::get<Bytes>(v_).size();
    default: return 0;
    }
}

bool Value::operator==(const Value& o) const {
    if (isNumber() && o.isNumber()) {
        if ((isReal() || o.isReal())) return asDouble() == o.asDouble();
        return asInt() == o.asInt();
    }
    if (type() != o.type()) return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::String: return std::get<std::string>(v_) == std::get<std::string>(o.v_);
    case Type::Data: return std::get<Bytes>(v_) == std::get<Bytes>(o.v_);
    case Type::Date: return std::get<Date>(v_) == std::get<Date>(o.v_);
    case Type::Array: return std::get<Array>(v_) == std::get<Array>(o.v_);
    case Type::Dictionary: return std::get<Dictionary>(v_) == std::get<Dictionary>(o.v_);
    case Type::Object: return std::get<Ref<Object>>(v_) == std::get<Ref<Object>>(o.v_);
    default: return false;
    }
}

namespace {
void describe(const Value& v, std::ostringstream& o, int indent) {
    std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    switch (v.type()) {
    case Value::Type::Null: o << "<null>"; break;
    case Value::Type::Bool: o << (v.asBool() ? "1" : "0"); break;
    case Value::Type::Integer:
    case Value::Type::Real: o << v.asString(); break;
    case Value::Type::String: {
        const std::string& s = std::get<std::string>(v.variant());
        bool plain = !s.empty();
        for (char c : s) {
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/')) plain = false;
        }
        if (plain) {
            o << s;
        } else {
            o << '"';
            for (char c : s) {
                if (c == '"' || c == '\\') o << '\\';
                if (c == '\n') {
                    o << "\\n";
                    continue;
                }
                o << c;
            }
            o << '"';
        }
        break;
    }
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        o << '<';
        const Bytes& b = v.asData();
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i && i % 4 == 0) o << ' ';
            o << hex[b[i] >> 4] << hex[b[i] & 15];
        }
        o << '>';
        break;
    }
    case Value::Type::Date: o << v.asDate().description(); break;
    case Value::Type::Array: {
        o << "(\n";
        const auto& a = v.asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            o << pad << "    ";
            describe(a[i], o, indent + 1);
            o << (i + 1 < a.size() ? ",\n" : "\n");
        }
        o << pad << ')';
        break;
    }
    case Value::Type::Dictionary: {
        o << "{\n";
        for (const auto& [k, e] : v.asDict()) {
            o << pad << "    ";
            describe(Value(k), o, indent + 1);
            o << " = ";
            describe(e, o, indent + 1);
            o << ";\n";
        }
        o << pad << '}';
        break;
    }
    case Value::Type::Object: {
        auto obj = v.asObject();
        o << (obj ? obj->description() : "<null>");
        break;
    }
    }
}
} // namespace

std::string Value::description() const {
    std::ostringstream o;
    describe(*this, o, 0);
    return o.str();
}

} // namespace ns

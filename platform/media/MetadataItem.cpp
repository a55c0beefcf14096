#include "media/MetadataItem.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace av {

std::string fourCCString(std::uint32_t code) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xff);
    return s;
}

MetadataItem::MetadataItem(ns::Value key, std::string keySpace, std::string commonKey, ns::Value value,
                           ns::Bytes dataValue)
    : key_(std::move(key)), keySpace_(std::move(keySpace)), commonKey_(std::move(commonKey)),
      value_(std::move(value)), data_(std::move(dataValue)) {}

std::string MetadataItem::stringValue() const {
    if (value_.isString() || value_.isNumber()) return value_.asString();
    return "";
}

std::optional<double> MetadataItem::numberValue() const {
    if (value_.isNumber()) return value_.asDouble();
    if (value_.isString()) {
        const std::string& s = value_.asString();
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str() && *end == '\0') return d;
    }
    return std::nullopt;
}

std::optional<ns::Date> parseMetadataDate(const std::string& text) {
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    std::size_t i = 0;
    auto digits = [&](int count, int& out) {
        if (i + count > text.size()) return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            char c = text[i + k];
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += count;
        return true;
    };
    if (!digits(4, y)) return std::nullopt;
    if (i < text.size() && text[i] == '-') {
        ++i;
        if (!digits(2, mo)) return std::nullopt;
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (!digits(2, d)) return std::nullopt;
            if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
                ++i;
                if (!digits(2, h) || i >= text.size() || text[i++] != ':' || !digits(2, mi)) return std::nullopt;
                if (i < text.size() && text[i] == ':') {
                    ++i;
                    if (!digits(2, s)) return std::nullopt;
                }
            }
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return ns::Date::fromUnix(double(timegm(&tm)));
}

std::optional<ns::Date> MetadataItem::dateValue() const {
    if (value_.isDate()) return value_.asDate();
    if (value_.isString()) return parseMetadataDate(value_.asString());
    return std::nullopt;
}

ns::Bytes MetadataItem::dataValue() const {
    if (value_.isData()) return value_.asData();
    return data_;
}

std::string MetadataItem::description() const {
    std::string k = key_.isInteger() ? fourCCString(std::uint32_t(key_.asInt())) : key_.asString();
    return "<MetadataItem " + keySpace_ + "/" + k + (commonKey_.empty() ? "" : " (" + commonKey_ + ")") + ": " +
           (value_.isData() ? std::to_string(value_.size()) + " bytes" : value_.description()) + ">";
}

} // namespace av

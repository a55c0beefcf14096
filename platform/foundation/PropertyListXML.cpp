// The XML property-list form. The reader is a small, strict-enough scanner for
// the plist vocabulary: no DTD loading, no entity definitions (so nothing is
// fetched and nothing expands), bounded nesting. It accepts what the platform
// writes, control characters in strings included.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/ASCII.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListCodecs.h"

namespace ns::plist {
namespace {

const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const Bytes& b) {
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t v = b[i] << 16;
        if (i + 1 < b.size()) v |= b[i + 1] << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < b.size() ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

bool unbase64(const std::string& s, Bytes& out) {
    std::uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            padding = true;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        else return false;
        if (padding) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads n digits at s[i].
bool digits(const std::string& s, std::size_t& i, std::size_t n, int& out) {
    out = 0;
    for (std::size_t k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "2014-09-13T10:00:00Z", optionally with a fraction of a second.
bool parseDate(const std::string& text, Date& out) {
    std::string s = ascii::trimmed(text);
    std::size_t i = 0;
    bool neg = !s.empty() && s[0] == '-';
    if (neg) ++i;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    std::size_t yearStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - yearStart < 6)
        y = y * 10 + (s[i++] - '0');
    if (i - yearStart < 4) return false;
    if (i >= s.size() || s[i++] != '-' || !digits(s, i, 2, mo)) return false;
    if (i >= s.size() || s[i++] != '-' || !digits(s, i, 2, d)) return false;
    double frac = 0;
    if (i < s.size() && s[i] == 'T') {
        ++i;
        if (!digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !digits(s, i, 2, mi) || i >= s.size() ||
            s[i++] != ':' || !digits(s, i, 2, sec))
            return false;
        if (i < s.size() && s[i] == '.') {
            double scale = 0.1;
            for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, scale /= 10)
                frac += (s[i] - '0') * scale;
        }
    }
    if (i < s.size() && s[i] == 'Z') ++i;
    if (i != s.size()) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
    std::int64_t year = neg ? -y : y;
    double seconds = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(mo), static_cast<unsigned>(d))) *
                      86400.0 +
                  h * 3600.0 + mi * 60.0 + sec + frac;
    out = Date::fromUnix(seconds);
    return true;
}

std::string formatDate(const Date& date) {
    double t = std::floor(date.timeIntervalSince1970());
    if (!std::isfinite(t)) t = 0;
    auto secs = static_cast<std::int64_t>(t);
    std::int64_t days = secs / 86400, rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                  static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    return buf;
}

bool parseInteger(const std::string& text, std::int64_t& out) {
    std::string s = ascii::trimmed(text);
    if (s.empty()) return false;
    bool neg = s[0] == '-';
    std::size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    int base = 10;
    if (s.size() > start + 2 && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X')) {
        base = 16;
        start += 2;
    }
    std::uint64_t u = 0;
    auto r = std::from_chars(s.data() + start, s.data() + s.size(), u, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || start == s.size()) return false;
    if (neg) {
        if (u > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
        out = static_cast<std::int64_t>(0 - u);
    } else {
        // Unsigned values beyond the signed range keep their 64 bits, as binary files do.
        out = static_cast<std::int64_t>(u);
    }
    return true;
}

bool parseReal(const std::string& text, double& out) {
    std::string s = ascii::trimmed(text);
    if (s == "nan" || s == "NaN") {
        out = NAN;
        return true;
    }
    if (s == "+infinity" || s == "infinity" || s == "inf" || s == "+inf") {
        out = INFINITY;
        return true;
    }
    if (s == "-infinity" || s == "-inf") {
        out = -INFINITY;
        return true;
    }
    if (s.empty()) return false;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

class XMLReader : FirstReason {
public:
    XMLReader(const char* p, std::size_t n) : p_(p), end_(p + n) {}

    bool read(Value& out, std::string& reason) {
        bool ok = document(out);
        if (!ok) reason = reason_;
        return ok;
    }

private:
    bool at(const char* s) const {
        std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }
    void spaces() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool skipPast(const char* terminator) {
        std::size_t n = std::strlen(terminator);
        for (; p_ + n <= end_; ++p_) {
            if (std::memcmp(p_, terminator, n) == 0) {
                p_ += n;
                return true;
            }
        }
        return fail(std::string("unterminated markup, expected ") + terminator);
    }
    // Whitespace, comments, processing instructions and the document type.
    bool misc() {
        for (;;) {
            spaces();
            if (at("<?")) {
                if (!skipPast("?>")) return false;
            } else if (at("<!--")) {
                if (!skipPast("-->")) return false;
            } else if (at("<!DOCTYPE")) {
                // Skips an internal subset without interpreting it.
                int brackets = 0;
                for (; p_ < end_; ++p_) {
                    if (*p_ == '[') ++brackets;
                    else if (*p_ == ']') --brackets;
                    else if (*p_ == '>' && brackets <= 0) break;
                }
                if (p_ >= end_) return fail("unterminated document type");
                ++p_;
            } else {
                return true;
            }
        }
    }

    // Reads "<name attrs>" or "<name attrs/>".
    bool openTag(std::string& name, bool& empty) {
        if (p_ >= end_ || *p_ != '<') return fail("expected an element");
        ++p_;
        const char* start = p_;
        while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == ':' ||
                             *p_ == '-' || *p_ == '.'))
            ++p_;
        if (p_ == start) return fail("expected an element name");
        name.assign(start, p_);
        char quote = 0;
        for (; p_ < end_; ++p_) {
            if (quote) {
                if (*p_ == quote) quote = 0;
            } else if (*p_ == '"' || *p_ == '\'') {
                quote = *p_;
            } else if (*p_ == '>') {
                empty = p_[-1] == '/';
                ++p_;
                return true;
            } else if (*p_ == '<') {
                break;
            }
        }
        return fail("unterminated element <" + name + ">");
    }

    bool closeTag(const std::string& name) {
        if (!at("</")) return fail("expected </" + name + ">");
        p_ += 2;
        if (static_cast<std::size_t>(end_ - p_) < name.size() || std::memcmp(p_, name.data(), name.size()) != 0)
            return fail("mismatched end tag, expected </" + name + ">");
        p_ += name.size();
        spaces();
        if (p_ >= end_ || *p_ != '>') return fail("bad end tag </" + name + ">");
        ++p_;
        return true;
    }

    bool entity(std::string& out) {
        const char* semi = static_cast<const char*>(std::memchr(p_, ';', std::min<std::size_t>(end_ - p_, 16)));
        if (!semi) return fail("unterminated character reference");
        std::string ref(p_ + 1, semi);
        p_ = semi + 1;
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            std::uint32_t cp = 0;
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            const char* b = ref.data() + (hex ? 2 : 1);
            auto r = std::from_chars(b, ref.data() + ref.size(), cp, hex ? 16 : 10);
            if (r.ec != std::errc() || r.ptr != ref.data() + ref.size() || b == ref.data() + ref.size() ||
                cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return fail("bad character reference &" + ref + ";");
            appendUTF8(out, cp);
        } else {
            return fail("unknown entity &" + ref + ";");
        }
        return true;
    }

    // Character data up to the end tag of name (which is consumed).
    bool text(const std::string& name, std::string& out) {
        while (p_ < end_) {
            if (*p_ == '&') {
                if (!entity(out)) return false;
            } else if (*p_ == '<') {
                if (at("<![CDATA[")) {
                    p_ += 9;
                    const char* start = p_;
                    if (!skipPast("]]>")) return false;
                    out.append(start, p_ - 3);
                } else if (at("<!--")) {
                    if (!skipPast("-->")) return false;
                } else if (at("</")) {
                    return closeTag(name);
                } else {
                    return fail("unexpected element inside <" + name + ">");
                }
            } else {
                const char* start = p_;
                while (p_ < end_ && *p_ != '&' && *p_ != '<') ++p_;
                out.append(start, p_);
            }
        }
        return fail("unterminated <" + name + ">");
    }

    bool document(Value& out) {
        if (!misc()) return false;
        std::string name;
        bool empty = false;
        const char* save = p_;
        if (!openTag(name, empty)) return false;
        if (name == "plist") {
            if (empty) return fail("empty property list");
            if (!misc()) return false;
            if (at("</")) return fail("empty property list");
            if (!value(0, out) || !misc() || !closeTag("plist")) return false;
        } else {
            p_ = save;
            if (!value(0, out)) return false;
        }
        if (!misc()) return false;
        if (p_ != end_) return fail("content after the property list");
        return true;
    }

    bool value(int depth, Value& out) {
        if (depth > PropertyList::kMaxDepth) return fail("nesting too deep");
        std::string name;
        bool empty = false;
        if (!openTag(name, empty)) return false;
        if (name == "dict") {
            Value::Dictionary dict;
            if (!empty) {
                for (;;) {
                    if (!misc()) return false;
                    if (at("</")) {
                        if (!closeTag("dict")) return false;
                        break;
                    }
                    std::string keyTag, key;
                    bool keyEmpty = false;
                    if (!openTag(keyTag, keyEmpty)) return false;
                    if (keyTag != "key") return fail("dictionary entry without <key>");
                    if (!keyEmpty && !text("key", key)) return false;
                    if (!misc()) return false;
                    Value item;
                    if (at("</")) return fail("dictionary key without a value");
                    if (!value(depth + 1, item)) return false;
                    dict[key] = std::move(item);
                }
            }
            // Keyed archives spell references as {"CF$UID": n}; they stay in that form.
            out = Value(std::move(dict));
            return true;
        }
        if (name == "array") {
            Value::Array items;
            if (!empty) {
                for (;;) {
                    if (!misc()) return false;
                    if (at("</")) {
                        if (!closeTag("array")) return false;
                        break;
                    }
                    Value item;
                    if (!value(depth + 1, item)) return false;
                    items.push_back(std::move(item));
                }
            }
            out = Value(std::move(items));
            return true;
        }
        if (name == "true" || name == "false") {
            if (!empty) {
                if (!misc() || !closeTag(name)) return false;
            }
            out = Value(name == "true");
            return true;
        }
        std::string content;
        if (!empty && !text(name, content)) return false;
        if (name == "string") {
            out = Value(std::move(content));
        } else if (name == "integer") {
            std::int64_t i;
            if (!parseInteger(content, i)) return fail("bad <integer> " + content.substr(0, 40));
            out = Value(i);
        } else if (name == "real") {
            double d;
            if (!parseReal(content, d)) return fail("bad <real> " + content.substr(0, 40));
            out = Value(d);
        } else if (name == "date") {
            Date d;
            if (!parseDate(content, d)) return fail("bad <date> " + content.substr(0, 40));
            out = Value(d);
        } else if (name == "data") {
            Bytes b;
            if (!unbase64(content, b)) return fail("bad base64 in <data>");
            out = Value(std::move(b));
        } else {
            return fail("unknown element <" + name + ">");
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

class XMLWriter : FirstReason {
public:
    bool write(const Value& v, Bytes& out, std::string& reason) {
        s_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n";
        if (!value(v, 0)) {
            reason = reason_;
            return false;
        }
        s_ += "</plist>\n";
        out.assign(s_.begin(), s_.end());
        return true;
    }

private:
    void indent(int depth) { s_.append(static_cast<std::size_t>(depth), '\t'); }
    bool escaped(const std::string& text) {
        if (!isValidUTF8(text)) return fail("string is not valid UTF-8");
        for (char c : text) {
            switch (c) {
            case '&': s_ += "&amp;"; break;
            case '<': s_ += "&lt;"; break;
            case '>': s_ += "&gt;"; break;
            default: s_ += c;
            }
        }
        return true;
    }
    bool value(const Value& v, int depth) {
        if (depth > PropertyList::kMaxDepth) return fail("nesting too deep");
        indent(depth);
        switch (v.type()) {
        case Value::Type::Bool: s_ += v.asBool() ? "<true/>\n" : "<false/>\n"; return true;
        case Value::Type::Integer: s_ += "<integer>" + std::to_string(v.asInt()) + "</integer>\n"; return true;
        case Value::Type::Real: {
            double d = v.asDouble();
            std::string text;
            if (std::isnan(d)) text = "nan";
            else if (std::isinf(d)) text = d > 0 ? "+infinity" : "-infinity";
            else {
                char buf[64];
                auto r = std::to_chars(buf, buf + sizeof buf, d);
                text.assign(buf, r.ptr);
            }
            s_ += "<real>" + text + "</real>\n";
            return true;
        }
        case Value::Type::Date: s_ += "<date>" + formatDate(v.asDate()) + "</date>\n"; return true;
        case Value::Type::Data: {
            s_ += "<data>\n";
            std::string b = base64(v.asData());
            for (std::size_t i = 0; i < b.size(); i += 68) {
                indent(depth);
                s_ += b.substr(i, 68);
                s_ += '\n';
            }
            indent(depth);
            s_ += "</data>\n";
            return true;
        }
        case Value::Type::String:
            s_ += "<string>";
            if (!escaped(v.asString())) return false;
            s_ += "</string>\n";
            return true;
        case Value::Type::Array: {
            if (v.asArray().empty()) {
                s_ += "<array/>\n";
                return true;
            }
            s_ += "<array>\n";
            for (const auto& item : v.asArray())
                if (!value(item, depth + 1)) return false;
            indent(depth);
            s_ += "</array>\n";
            return true;
        }
        case Value::Type::Dictionary: {
            if (v.asDict().empty()) {
                s_ += "<dict/>\n";
                return true;
            }
            s_ += "<dict>\n";
            for (const auto& [k, item] : v.asDict()) {
                indent(depth + 1);
                s_ += "<key>";
                if (!escaped(k)) return false;
                s_ += "</key>\n";
                if (!value(item, depth + 1)) return false;
            }
            indent(depth);
            s_ += "</dict>\n";
            return true;
        }
        case Value::Type::Null: return fail("null cannot be stored in a property list");
        case Value::Type::Object: return fail("object references cannot be stored in a property list");
        }
        return false;
    }

    std::string s_;
};

} // namespace

bool readXML(const std::uint8_t* data, std::size_t size, Value& out, std::string& reason) {
    std::string text;
    if (!decodeText(data, size, text, false)) {
        reason = "text is not valid in its encoding";
        return false;
    }
    if (!isValidUTF8(text)) {
        reason = "text is not valid UTF-8";
        return false;
    }
    return XMLReader(text.data(), text.size()).read(out, reason);
}

bool writeXML(const Value& v, Bytes& out, std::string& reason) {
    return XMLWriter().write(v, out, reason);
}

} // namespace ns::plist

#include "foundation/PropertyList.h"

#include "foundation/DataIO.h"
#include "foundation/PropertyListCodecs.h"
#include "foundation/Strings.h"

namespace ns {
namespace {

constexpr const char* kDebugDescriptionKey = "NSDebugDescription";

Error readError(const std::string& reason) {
    Value info;
    info[LocalizedDescriptionKey] = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    info[kDebugDescriptionKey] = reason;
    return Error(CocoaErrorDomain, PropertyListReadCorruptError, info);
}

Error writeError(const std::string& reason) {
    Value info;
    info[LocalizedDescriptionKey] = "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    info[kDebugDescriptionKey] = reason;
    return Error(CocoaErrorDomain, PropertyListWriteInvalidError, info);
}

bool startsWith(const Bytes& d, const char* s) {
    std::size_t n = std::char_traits<char>::length(s);
    return d.size() >= n && std::equal(s, s + n, d.begin());
}

} // namespace

Value PropertyList::read(const Bytes& data, Error* error, Format* format) {
    std::string reason;
    Value out;
    if (data.empty()) {
        setError(error, readError("no data"));
        return Value();
    }
    if (startsWith(data, "bplist")) {
        if (plist::readBinary(data.data(), data.size(), out, reason)) {
            if (format) *format = Format::Binary;
            return out;
        }
        setError(error, readError(reason));
        return Value();
    }
    std::string text;
    if (!plist::decodeText(data.data(), data.size(), text) || !plist::isValidUTF8(text)) {
        setError(error, readError("text is neither UTF-8 nor UTF-16"));
        return Value();
    }
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '<') {
        auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        if (plist::readXML(p, text.size(), out, reason)) {
            if (format) *format = Format::XML;
            return out;
        }
        // "<0fbd77>" is old-style data, not XML.
        std::string ignored;
        if (plist::readOpenStep(text, false, out, ignored)) {
            if (format) *format = Format::OpenStep;
            return out;
        }
        setError(error, readError(reason));
        return Value();
    }
    if (plist::readOpenStep(text, false, out, reason)) {
        if (format) *format = Format::OpenStep;
        return out;
    }
    setError(error, readError(reason));
    return Value();
}

Value PropertyList::readFile(const std::string& path, Error* error, Format* format) {
    auto data = DataIO::readFile(path, error);
    if (!data) return Value();
    Error e;
    Value v = read(*data, &e, format);
    if (e.code() != 0) {
        e.userInfo()[FilePathErrorKey] = path;
        setError(error, e);
    }
    return v;
}

Bytes PropertyList::write(const Value& plist, Format format, Error* error) {
    Bytes out;
    std::string reason;
    bool ok = false;
    switch (format) {
    case Format::Binary: ok = plist::writeBinary(plist, out, reason); break;
    case Format::XML: ok = plist::writeXML(plist, out, reason); break;
    case Format::OpenStep: reason = "the old-style form cannot be written"; break;
    }
    if (!ok) {
        setError(error, writeError(reason));
        return {};
    }
    return out;
}

bool PropertyList::writeFile(const Value& plist, const std::string& path, Format format, Error* error) {
    Error e;
    Bytes data = write(plist, format, &e);
    if (e.code() != 0) {
        e.userInfo()[FilePathErrorKey] = path;
        setError(error, e);
        return false;
    }
    return DataIO::writeFile(path, data, true, error);
}

bool PropertyList::isValid(const Value& plist, Format format) {
    std::string reason;
    return format != Format::OpenStep && plist::validate(plist, reason);
}

Value PropertyList::readStrings(const Bytes& data, Error* error) {
    std::string text, reason;
    if (!plist::decodeText(data.data(), data.size(), text) || !plist::isValidUTF8(text)) {
        setError(error, readError("strings table is neither UTF-8 nor UTF-16"));
        return Value();
    }
    Value out;
    if (!plist::readOpenStep(text, true, out, reason)) {
        setError(error, readError(reason));
        return Value();
    }
    return out;
}

Value PropertyList::readStringsFile(const std::string& path, Error* error) {
    auto data = DataIO::readFile(path, error);
    if (!data) return Value();
    Error e;
    Value v = readStrings(*data, &e);
    if (e.code() != 0) {
        e.userInfo()[FilePathErrorKey] = path;
        setError(error, e);
    }
    return v;
}

namespace plist {

bool validate(const Value& v, std::string& reason, int depth) {
    if (depth > PropertyList::kMaxDepth) {
        reason = "nesting too deep";
        return false;
    }
    switch (v.type()) {
    case Value::Type::Null: reason = "null cannot be stored in a property list"; return false;
    case Value::Type::Object: reason = "object references cannot be stored in a property list"; return false;
    case Value::Type::String:
        if (!isValidUTF8(v.asString())) {
            reason = "string is not valid UTF-8";
            return false;
        }
        return true;
    case Value::Type::Array:
        for (const auto& item : v.asArray())
            if (!validate(item, reason, depth + 1)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [k, item] : v.asDict()) {
            if (!isValidUTF8(k)) {
                reason = "key is not valid UTF-8";
                return false;
            }
            if (!validate(item, reason, depth + 1)) return false;
        }
        return true;
    default: return true;
    }
}

bool isUID(const Value& v, std::uint64_t* uid) {
    if (!v.isDict() || v.size() != 1) return false;
    const Value& n = v["CF$UID"];
    if (!n.isInteger() || n.asInt() < 0) return false;
    if (uid) *uid = static_cast<std::uint64_t>(n.asInt());
    return true;
}

Value makeUID(std::uint64_t uid) {
    Value v;
    v["CF$UID"] = static_cast<std::int64_t>(uid);
    return v;
}

bool isValidUTF8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

void appendUTF8(std::string& out, std::uint32_t cp) { strings::appendUTF8(out, static_cast<char32_t>(cp)); }

std::string utf16ToUTF8(const std::uint16_t* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

bool decodeText(const std::uint8_t* d, std::size_t n, std::string& out, bool detectWithoutBOM) {
    enum { UTF8, UTF16BE, UTF16LE, UTF32BE, UTF32LE } enc = UTF8;
    std::size_t skip = 0;
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        skip = 3;
    } else if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0xFE && d[3] == 0xFF) {
        enc = UTF32BE;
        skip = 4;
    } else if (n >= 4 && d[0] == 0xFF && d[1] == 0xFE && d[2] == 0 && d[3] == 0) {
        enc = UTF32LE;
        skip = 4;
    } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        enc = UTF16BE;
        skip = 2;
    } else if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        enc = UTF16LE;
        skip = 2;
    } else if (detectWithoutBOM && n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] != 0) {
        enc = UTF32BE;
    } else if (detectWithoutBOM && n >= 4 && d[0] != 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) {
        enc = UTF32LE;
    } else if (detectWithoutBOM && n >= 2 && d[0] == 0 && d[1] != 0) {
        enc = UTF16BE;
    } else if (detectWithoutBOM && n >= 2 && d[0] != 0 && d[1] == 0) {
        enc = UTF16LE;
    }
    d += skip;
    n -= skip;
    switch (enc) {
    case UTF8: out.assign(reinterpret_cast<const char*>(d), n); return true;
    case UTF16BE:
    case UTF16LE: {
        if (n % 2) return false;
        std::vector<std::uint16_t> units(n / 2);
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = enc == UTF16BE ? static_cast<std::uint16_t>(d[2 * i] << 8 | d[2 * i + 1])
                                      : static_cast<std::uint16_t>(d[2 * i + 1] << 8 | d[2 * i]);
        out = utf16ToUTF8(units.data(), units.size());
        return true;
    }
    case UTF32BE:
    case UTF32LE: {
        if (n % 4) return false;
        out.clear();
        for (std::size_t i = 0; i < n; i += 4) {
            std::uint32_t cp = enc == UTF32BE
                                   ? (std::uint32_t(d[i]) << 24 | std::uint32_t(d[i + 1]) << 16 | d[i + 2] << 8 | d[i + 3])
                                   : (std::uint32_t(d[i + 3]) << 24 | std::uint32_t(d[i + 2]) << 16 | d[i + 1] << 8 | d[i]);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            appendUTF8(out, cp);
        }
        return true;
    }
    }
    return false;
}

} // namespace plist
} // namespace ns

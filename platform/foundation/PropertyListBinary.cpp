// The binary property-list form ("bplist00"): objects, an offset table and a
// 32-byte trailer. The reader checks every offset, count and reference against
// the data before it follows them, so corrupt or hostile files fail cleanly.
#include <cstring>
#include <map>
#include <vector>

#include "foundation/PropertyList.h"
#include "foundation/PropertyListCodecs.h"

namespace ns::plist {
namespace {

std::uint64_t readBE(const std::uint8_t* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

double readDouble(const std::uint8_t* p) {
    std::uint64_t bits = readBE(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

class BinaryReader : FirstReason {
public:
    BinaryReader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}

    bool read(Value& out, std::string& reason) {
        bool ok = parse(out);
        if (!ok) reason = reason_;
        return ok;
    }

private:
    bool parse(Value& out) {
        if (n_ < 8 + 32 || std::memcmp(d_, "bplist", 6) != 0) return fail("not a binary property list");
        if (d_[6] != '0' || d_[7] != '0') return fail("unsupported binary property-list version");
        const std::uint8_t* t = d_ + n_ - 32;
        offSize_ = t[6];
        refSize_ = t[7];
        std::uint64_t count = readBE(t + 8, 8);
        std::uint64_t top = readBE(t + 16, 8);
        table_ = readBE(t + 24, 8);
        if (offSize_ < 1 || offSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail("bad trailer sizes");
        if (count == 0 || top >= count) return fail("bad object count or top object");
        std::uint64_t end = n_ - 32;
        if (table_ < 8 || table_ > end) return fail("offset table outside the data");
        if (count > (end - table_) / offSize_) return fail("offset table too short for its object count");
        count_ = count;
        state_.assign(count_, 0);
        nodeBudget_ = 4 * static_cast<std::uint64_t>(n_) + 1024;
        byteBudget_ = 64 * static_cast<std::uint64_t>(n_) + (64u << 20);
        return object(top, 0, out);
    }

    bool offsetOf(std::uint64_t index, std::uint64_t& off) {
        if (index >= count_) return fail("reference to a missing object");
        off = readBE(d_ + table_ + index * offSize_, offSize_);
        if (off < 8 || off >= table_) return fail("object offset outside the object area");
        return true;
    }

    // Reads the length that follows a marker whose low nibble is 0xF.
    bool length(std::uint64_t& pos, std::uint8_t low, std::uint64_t& len) {
        if (low != 0x0F) {
            len = low;
            return true;
        }
        if (pos >= table_) return fail("truncated length");
        std::uint8_t m = d_[pos++];
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return fail("bad length marker");
        unsigned size = 1u << (m & 0x0F);
        if (size > table_ - pos) return fail("truncated length");
        len = readBE(d_ + pos, size);
        pos += size;
        return true;
    }

    bool need(std::uint64_t pos, std::uint64_t count, std::uint64_t unit) {
        if (pos > table_ || count > (table_ - pos) / unit) return fail("object runs past the object area");
        return true;
    }

    bool spend(std::uint64_t nodes, std::uint64_t bytes) {
        if (nodes > nodeBudget_ || bytes > byteBudget_) return fail("property list expands beyond its size limits");
        nodeBudget_ -= nodes;
        byteBudget_ -= bytes;
        return true;
    }

    bool object(std::uint64_t index, int depth, Value& out) {
        if (depth > PropertyList::kMaxDepth) return fail("nesting too deep");
        std::uint64_t pos;
        if (!offsetOf(index, pos)) return false;
        if (!spend(1, 0)) return false;
        std::uint8_t marker = d_[pos++];
        std::uint8_t high = marker >> 4, low = marker & 0x0F;
        switch (high) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                out = Value(marker == 0x09);
                return true;
            }
            return fail("unsupported object (null or fill)");
        case 0x1: {
            if (low > 4) return fail("bad integer size");
            unsigned size = 1u << low;
            if (!need(pos, size, 1)) return false;
            // 16-byte integers hold unsigned values beyond the signed range: keep the low 64 bits.
            std::uint64_t v = size == 16 ? readBE(d_ + pos + 8, 8) : readBE(d_ + pos, size);
            out = Value(static_cast<std::int64_t>(v));
            return true;
        }
        case 0x2: {
            if (low != 2 && low != 3) return fail("bad real size");
            if (!need(pos, 1u << low, 1)) return false;
            if (low == 2) {
                std::uint32_t bits = static_cast<std::uint32_t>(readBE(d_ + pos, 4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                out = Value(static_cast<double>(f));
            } else {
                out = Value(readDouble(d_ + pos));
            }
            return true;
        }
        case 0x3:
            if (marker != 0x33 || !need(pos, 8, 1)) return fail("bad date");
            out = Value(Date::fromReference(readDouble(d_ + pos)));
            return true;
        case 0x4:
        case 0x5:
        case 0x7: {
            std::uint64_t len;
            if (!length(pos, low, len) || !need(pos, len, 1) || !spend(0, len)) return false;
            if (high == 0x4) {
                out = Value(Bytes(d_ + pos, d_ + pos + len));
            } else if (high == 0x7) {
                std::string s(reinterpret_cast<const char*>(d_ + pos), len);
                if (!isValidUTF8(s)) return fail("bad UTF-8 string");
                out = Value(std::move(s));
            } else {
                // Single-byte strings are ASCII; stray high bytes are read as Latin-1.
                std::string s;
                s.reserve(len);
                for (std::uint64_t i = 0; i < len; ++i) appendUTF8(s, d_[pos + i]);
                out = Value(std::move(s));
            }
            return true;
        }
        case 0x6: {
            std::uint64_t len;
            if (!length(pos, low, len) || !need(pos, len, 2) || !spend(0, len * 2)) return false;
            std::vector<std::uint16_t> units(len);
            for (std::uint64_t i = 0; i < len; ++i)
                units[i] = static_cast<std::uint16_t>(readBE(d_ + pos + 2 * i, 2));
            out = Value(utf16ToUTF8(units.data(), units.size()));
            return true;
        }
        case 0x8: {
            unsigned size = low + 1u;
            if (size > 8 || !need(pos, size, 1)) return fail("bad UID");
            out = makeUID(readBE(d_ + pos, size));
            return true;
        }
        case 0xA:
        case 0xC:
        case 0xD: {
            std::uint64_t len;
            if (!length(pos, low, len)) return false;
            std::uint64_t refs = high == 0xD ? 2 : 1;
            if (len > table_ || !need(pos, len * refs, refSize_)) return false;
            if (state_[index]) return fail("object refers to itself");
            state_[index] = 1;
            bool ok = high == 0xD ? dictionary(pos, len, depth, out) : array(pos, len, depth, out);
            state_[index] = 0;
            return ok;
        }
        default: return fail("unknown object marker");
        }
    }

    bool array(std::uint64_t pos, std::uint64_t len, int depth, Value& out) {
        Value::Array items;
        items.reserve(static_cast<std::size_t>(len));
        for (std::uint64_t i = 0; i < len; ++i) {
            Value item;
            if (!object(readBE(d_ + pos + i * refSize_, refSize_), depth + 1, item)) return false;
            items.push_back(std::move(item));
        }
        out = Value(std::move(items));
        return true;
    }

    bool dictionary(std::uint64_t pos, std::uint64_t len, int depth, Value& out) {
        Value::Dictionary dict;
        for (std::uint64_t i = 0; i < len; ++i) {
            Value key, item;
            if (!object(readBE(d_ + pos + i * refSize_, refSize_), depth + 1, key)) return false;
            if (!key.isString()) return fail("dictionary key is not a string");
            if (!object(readBE(d_ + pos + (len + i) * refSize_, refSize_), depth + 1, item)) return false;
            dict[key.asString()] = std::move(item);
        }
        out = Value(std::move(dict));
        return true;
    }

    const std::uint8_t* d_;
    std::size_t n_;
    unsigned offSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, table_ = 0;
    std::vector<std::uint8_t> state_;
    std::uint64_t nodeBudget_ = 0, byteBudget_ = 0;
};

void appendBE(Bytes& out, std::uint64_t v, unsigned size) {
    for (unsigned i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

unsigned bytesFor(std::uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFFu) return 4;
    return 8;
}

class BinaryWriter : FirstReason {
public:
    bool write(const Value& root, Bytes& out, std::string& reason) {
        std::uint64_t top;
        if (!flatten(root, 0, top)) {
            reason = reason_;
            return false;
        }
        unsigned refSize = bytesFor(objects_.size() - 1);
        out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& o : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.bytes.begin(), o.bytes.end());
            for (std::uint64_t r : o.refs) appendBE(out, r, refSize);
        }
        std::uint64_t table = out.size();
        unsigned offSize = bytesFor(table);
        for (std::uint64_t off : offsets) appendBE(out, off, offSize);
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offSize));
        out.push_back(static_cast<std::uint8_t>(refSize));
        appendBE(out, objects_.size(), 8);
        appendBE(out, top, 8);
        appendBE(out, table, 8);
        return true;
    }

private:
    struct Object {
        Bytes bytes;                     // marker and payload
        std::vector<std::uint64_t> refs; // for arrays and dictionaries
    };

    static void header(Bytes& b, std::uint8_t high, std::uint64_t len) {
        if (len < 15) {
            b.push_back(static_cast<std::uint8_t>(high << 4 | len));
            return;
        }
        b.push_back(static_cast<std::uint8_t>(high << 4 | 0x0F));
        unsigned size = bytesFor(len);
        b.push_back(static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBE(b, len, size);
    }

    // Scalars that encode to the same bytes are written once.
    std::uint64_t scalar(Bytes bytes) {
        std::string key(bytes.begin(), bytes.end());
        auto it = unique_.find(key);
        if (it != unique_.end()) return it->second;
        objects_.push_back({std::move(bytes), {}});
        unique_.emplace(std::move(key), objects_.size() - 1);
        return objects_.size() - 1;
    }

    bool string(const std::string& s, std::uint64_t& index) {
        if (!isValidUTF8(s)) return fail("string is not valid UTF-8");
        Bytes b;
        bool ascii = true;
        for (unsigned char c : s) ascii = ascii && c < 0x80;
        if (ascii) {
            header(b, 0x5, s.size());
            b.insert(b.end(), s.begin(), s.end());
        } else {
            std::vector<std::uint16_t> units;
            for (std::size_t i = 0; i < s.size();) {
                auto c = static_cast<unsigned char>(s[i]);
                std::uint32_t cp;
                int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
                for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                i += n;
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
                    units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
                } else {
                    units.push_back(static_cast<std::uint16_t>(cp));
                }
            }
            header(b, 0x6, units.size());
            for (auto u : units) appendBE(b, u, 2);
        }
        index = scalar(std::move(b));
        return true;
    }

    bool flatten(const Value& v, int depth, std::uint64_t& index) {
        if (depth > PropertyList::kMaxDepth) return fail("nesting too deep");
        Bytes b;
        switch (v.type()) {
        case Value::Type::Bool: b.push_back(v.asBool() ? 0x09 : 0x08); break;
        case Value::Type::Integer: {
            std::int64_t i = v.asInt();
            auto u = static_cast<std::uint64_t>(i);
            unsigned size = i < 0 ? 8 : bytesFor(u);
            b.push_back(static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
            appendBE(b, u, size);
            break;
        }
        case Value::Type::Real: {
            double d = v.asDouble();
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            b.push_back(0x23);
            appendBE(b, bits, 8);
            break;
        }
        case Value::Type::Date: {
            double d = v.asDate().timeIntervalSinceReferenceDate();
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            b.push_back(0x33);
            appendBE(b, bits, 8);
            break;
        }
        case Value::Type::Data: {
            const Bytes& data = v.asData();
            header(b, 0x4, data.size());
            b.insert(b.end(), data.begin(), data.end());
            break;
        }
        case Value::Type::String: return string(v.asString(), index);
        case Value::Type::Array: {
            const auto& items = v.asArray();
            index = objects_.size();
            objects_.emplace_back();
            std::vector<std::uint64_t> refs;
            refs.reserve(items.size());
            for (const auto& item : items) {
                std::uint64_t r;
                if (!flatten(item, depth + 1, r)) return false;
                refs.push_back(r);
            }
            header(objects_[index].bytes, 0xA, items.size());
            objects_[index].refs = std::move(refs);
            return true;
        }
        case Value::Type::Dictionary: {
            std::uint64_t uid;
            if (isUID(v, &uid)) {
                unsigned size = bytesFor(uid);
                b.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
                appendBE(b, uid, size);
                break;
            }
            const auto& dict = v.asDict();
            index = objects_.size();
            objects_.emplace_back();
            std::vector<std::uint64_t> keys, values;
            for (const auto& [k, item] : dict) {
                std::uint64_t kr, vr;
                if (!string(k, kr) || !flatten(item, depth + 1, vr)) return false;
                keys.push_back(kr);
                values.push_back(vr);
            }
            header(objects_[index].bytes, 0xD, dict.size());
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].refs = std::move(keys);
            return true;
        }
        case Value::Type::Null: return fail("null cannot be stored in a property list");
        case Value::Type::Object: return fail("object references cannot be stored in a property list");
        }
        index = scalar(std::move(b));
        return true;
    }

    std::vector<Object> objects_;
    std::map<std::string, std::uint64_t> unique_;
};

} // namespace

bool readBinary(const std::uint8_t* data, std::size_t size, Value& out, std::string& reason) {
    return BinaryReader(data, size).read(out, reason);
}

bool writeBinary(const Value& v, Bytes& out, std::string& reason) {
    return BinaryWriter().write(v, out, reason);
}

} // namespace ns::plist

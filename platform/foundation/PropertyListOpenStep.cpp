// The old-style text form: "quoted" or bare strings, ( arrays ), { key = value; }
// dictionaries and <hex data>, with C comments. .strings tables are the same
// grammar without the outer braces.
#include <cctype>

#include "foundation/ASCII.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListCodecs.h"

namespace ns::plist {
namespace {

bool bareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' ||
           c == ':' || c == '.' || c == '-';
}

class OpenStepReader : FirstReason {
public:
    explicit OpenStepReader(const std::string& s) : s_(s) {}

    bool read(bool strings, Value& out, std::string& reason) {
        bool ok = document(strings, out);
        if (!ok) reason = "line " + std::to_string(line()) + ": " + reason_;
        return ok;
    }

private:
    std::size_t line() const {
        std::size_t n = 1;
        for (std::size_t i = 0; i < failAt_ && i < s_.size(); ++i) n += s_[i] == '\n';
        return n;
    }
    bool failHere(std::string why) {
        if (reason_.empty()) failAt_ = i_;
        return fail(std::move(why));
    }

    bool skip() {
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (s_.compare(i_, 2, "//") == 0) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.compare(i_, 2, "/*") == 0) {
                std::size_t e = s_.find("*/", i_ + 2);
                if (e == std::string::npos) return failHere("unterminated comment");
                i_ = e + 2;
            } else {
                return true;
            }
        }
    }

    bool document(bool strings, Value& out) {
        if (!skip()) return false;
        if (i_ == s_.size()) {
            if (strings) {
                out = Value(Value::Dictionary{});
                return true;
            }
            return failHere("empty property list");
        }
        if (!strings) {
            // A bare "key = value;" list is a dictionary, as the platform reads it.
            std::size_t save = i_;
            Value first;
            if (!value(0, first)) return false;
            if (!skip()) return false;
            if (i_ == s_.size()) {
                out = std::move(first);
                return true;
            }
            if (!first.isString() || (s_[i_] != '=' && s_[i_] != ';')) return failHere("content after the property list");
            i_ = save;
        }
        Value::Dictionary dict;
        if (!entries(0, '\0', dict)) return false;
        out = Value(std::move(dict));
        return true;
    }

    // key = value; pairs until the closing character (or the end for '\0').
    bool entries(int depth, char close, Value::Dictionary& dict) {
        for (;;) {
            if (!skip()) return false;
            if (i_ == s_.size()) {
                if (close) return failHere(std::string("missing '") + close + "'");
                return true;
            }
            if (close && s_[i_] == close) {
                ++i_;
                return true;
            }
            Value key;
            if (!string(key)) return false;
            if (!skip()) return false;
            if (i_ < s_.size() && s_[i_] == ';') {
                // "key;" stands for "key = key;".
                ++i_;
                dict[key.asString()] = key;
                continue;
            }
            if (i_ >= s_.size() || s_[i_] != '=') return failHere("expected '=' after \"" + key.asString() + "\"");
            ++i_;
            if (!skip()) return false;
            Value item;
            if (!value(depth + 1, item)) return false;
            if (!skip()) return false;
            if (i_ >= s_.size() || s_[i_] != ';') return failHere("expected ';' after the value of \"" + key.asString() + "\"");
            ++i_;
            dict[key.asString()] = std::move(item);
        }
    }

    bool value(int depth, Value& out) {
        if (depth > PropertyList::kMaxDepth) return failHere("nesting too deep");
        if (!skip()) return false;
        if (i_ >= s_.size()) return failHere("unexpected end");
        char c = s_[i_];
        if (c == '{') {
            ++i_;
            Value::Dictionary dict;
            if (!entries(depth, '}', dict)) return false;
            out = Value(std::move(dict));
            return true;
        }
        if (c == '(') {
            ++i_;
            Value::Array items;
            for (;;) {
                if (!skip()) return false;
                if (i_ < s_.size() && s_[i_] == ')') {
                    ++i_;
                    break;
                }
                Value item;
                if (!value(depth + 1, item)) return false;
                items.push_back(std::move(item));
                if (!skip()) return false;
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                } else if (i_ < s_.size() && s_[i_] == ')') {
                    ++i_;
                    break;
                } else {
                    return failHere("expected ',' or ')' in array");
                }
            }
            out = Value(std::move(items));
            return true;
        }
        if (c == '<') {
            ++i_;
            Bytes b;
            int high = -1;
            for (;;) {
                if (i_ >= s_.size()) return failHere("unterminated data");
                char h = s_[i_++];
                if (h == '>') break;
                if (std::isspace(static_cast<unsigned char>(h))) continue;
                int v = ascii::hexDigitValue(h);
                if (v < 0) return failHere("bad character in data");
                if (high < 0) {
                    high = v;
                } else {
                    b.push_back(static_cast<std::uint8_t>(high << 4 | v));
                    high = -1;
                }
            }
            if (high >= 0) return failHere("odd number of hex digits in data");
            out = Value(std::move(b));
            return true;
        }
        return string(out);
    }

    bool string(Value& out) {
        if (i_ >= s_.size()) return failHere("expected a string");
        char q = s_[i_];
        if (q != '"' && q != '\'') {
            std::size_t start = i_;
            while (i_ < s_.size() && bareChar(s_[i_])) ++i_;
            if (i_ == start) return failHere(std::string("unexpected character '") + s_[i_] + "'");
            out = Value(s_.substr(start, i_ - start));
            return true;
        }
        ++i_;
        std::string r;
        std::uint32_t pendingHigh = 0;
        for (;;) {
            if (i_ >= s_.size()) return failHere("unterminated string");
            char c = s_[i_++];
            if (c == q) break;
            if (c != '\\') {
                if (pendingHigh) {
                    appendUTF8(r, 0xFFFD);
                    pendingHigh = 0;
                }
                r += c;
                continue;
            }
            if (i_ >= s_.size()) return failHere("unterminated string");
            char e = s_[i_++];
            std::uint32_t cp = 0;
            bool unit = false;
            switch (e) {
            case 'a': cp = 7; break;
            case 'b': cp = 8; break;
            case 'f': cp = 12; break;
            case 'n': cp = 10; break;
            case 'r': cp = 13; break;
            case 't': cp = 9; break;
            case 'v': cp = 11; break;
            case 'U':
            case 'u': {
                for (int k = 0; k < 4; ++k) {
                    int v = i_ < s_.size() ? ascii::hexDigitValue(s_[i_]) : -1;
                    if (v < 0) return failHere("bad \\U escape");
                    cp = cp << 4 | static_cast<std::uint32_t>(v);
                    ++i_;
                }
                unit = true;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    cp = static_cast<std::uint32_t>(e - '0');
                    for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                        cp = cp << 3 | static_cast<std::uint32_t>(s_[i_++] - '0');
                } else {
                    cp = static_cast<unsigned char>(e);
                    if (cp >= 0x80) {
                        // An escaped byte of a multi-byte character: keep the character whole.
                        r += e;
                        continue;
                    }
                }
            }
            if (unit && cp >= 0xD800 && cp <= 0xDBFF) {
                if (pendingHigh) appendUTF8(r, 0xFFFD);
                pendingHigh = cp;
                continue;
            }
            if (unit && cp >= 0xDC00 && cp <= 0xDFFF) {
                if (pendingHigh) {
                    appendUTF8(r, 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00));
                    pendingHigh = 0;
                } else {
                    appendUTF8(r, 0xFFFD);
                }
                continue;
            }
            if (pendingHigh) {
                appendUTF8(r, 0xFFFD);
                pendingHigh = 0;
            }
            appendUTF8(r, cp);
        }
        if (pendingHigh) appendUTF8(r, 0xFFFD);
        out = Value(std::move(r));
        return true;
    }

    const std::string& s_;
    std::size_t i_ = 0;
    std::size_t failAt_ = 0;
};

} // namespace

bool readOpenStep(const std::string& utf8, bool strings, Value& out, std::string& reason) {
    return OpenStepReader(utf8).read(strings, out, reason);
}

} // namespace ns::plist

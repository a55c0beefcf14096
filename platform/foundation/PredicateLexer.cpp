#include "foundation/PredicateLexer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Strings.h"

namespace ns::predicate {

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

namespace {

class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        while (true) {
            Token t = next();
            out.push_back(t);
            if (t.type == Tok::End) break;
        }
        return out;
    }

private:
    [[noreturn]] void fail(const std::string& why, std::size_t at) {
        throw ParseFailure{why + " at offset " + std::to_string(at)};
    }

    static bool identStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9') || c == '$'; }

    Token next() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        Token t;
        t.pos = i_;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        auto single = [&](Tok type) {
            ++i_;
            t.type = type;
            return t;
        };
        switch (c) {
        case '(': return single(Tok::LParen);
        case ')': return single(Tok::RParen);
        case '{': return single(Tok::LBrace);
        case '}': return single(Tok::RBrace);
        case '[': return single(Tok::LBracket);
        case ']': return single(Tok::RBracket);
        case ',': return single(Tok::Comma);
        case '.':
            if (i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) return number(t);
            return single(Tok::Dot);
        case '\'':
        case '"': return string(t, c);
        case '%': return format(t);
        case '$': {
            ++i_;
            std::size_t b = i_;
            while (i_ < s_.size() && identChar(s_[i_])) ++i_;
            if (b == i_) fail("variable name expected", b);
            t.type = Tok::Variable;
            t.text = s_.substr(b, i_ - b);
            return t;
        }
        case '#': {
            ++i_;
            std::size_t b = i_;
            while (i_ < s_.size() && identChar(s_[i_])) ++i_;
            if (b == i_) fail("identifier expected after #", b);
            t.type = Tok::Ident;
            t.escaped = true;
            t.text = s_.substr(b, i_ - b);
            return t;
        }
        default: break;
        }
        static const char* ops[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||", "=", "<", ">", "!"};
        for (const char* op : ops) {
            std::size_t n = std::char_traits<char>::length(op);
            if (s_.compare(i_, n, op) == 0) {
                i_ += n;
                t.type = Tok::Op;
                t.text = op;
                return t;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+') && i_ + 1 < s_.size() &&
             (std::isdigit(static_cast<unsigned char>(s_[i_ + 1])) || s_[i_ + 1] == '.')))
            return number(t);
        if (identStart(c)) {
            std::size_t b = i_;
            while (i_ < s_.size() && identChar(s_[i_])) ++i_;
            t.type = Tok::Ident;
            t.text = s_.substr(b, i_ - b);
            return t;
        }
        fail(std::string("unexpected character '") + c + "'", i_);
    }

    Token number(Token t) {
        std::size_t b = i_;
        bool negative = false;
        if (s_[i_] == '-' || s_[i_] == '+') {
            negative = s_[i_] == '-';
            ++i_;
        }
        t.type = Tok::Number;
        if (i_ + 1 < s_.size() && s_[i_] == '0' && std::strchr("xXbBoO", s_[i_ + 1])) {
            int base = (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X') ? 16 : (s_[i_ + 1] == 'b' || s_[i_ + 1] == 'B') ? 2 : 8;
            i_ += 2;
            std::size_t d = i_;
            while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (d == i_) fail("digits expected", d);
            std::string digits = s_.substr(d, i_ - d);
            char* end = nullptr;
            long long v = std::strtoll(digits.c_str(), &end, base);
            if (*end) fail("bad number", b);
            t.number = Value(static_cast<std::int64_t>(negative ? -v : v));
            return t;
        }
        bool real = false;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            real = true;
            ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            std::size_t save = i_++;
            if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
            if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
                real = true;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            } else {
                i_ = save;
            }
        }
        std::string text = s_.substr(b, i_ - b);
        if (real) {
            t.number = Value(std::strtod(text.c_str(), nullptr));
        } else {
            errno = 0;
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == ERANGE)
                t.number = Value(std::strtod(text.c_str(), nullptr));
            else
                t.number = Value(static_cast<std::int64_t>(v));
        }
        return t;
    }

    Token string(Token t, char quote) {
        ++i_;
        std::string out;
        while (true) {
            if (i_ >= s_.size()) fail("unterminated string", t.pos);
            char c = s_[i_++];
            if (c == quote) break;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) fail("unterminated string", t.pos);
            char e = s_[i_++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '0': out.push_back('\0'); break;
            case 'u': {
                if (i_ + 4 > s_.size()) fail("bad \\u escape", i_);
                std::string hex = s_.substr(i_, 4);
                char* end = nullptr;
                unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                if (*end) fail("bad \\u escape", i_);
                i_ += 4;
                strings::appendUTF8(out, static_cast<char32_t>(cp));
                break;
            }
            default: out.push_back(e); break;
            }
        }
        t.type = Tok::String;
        t.text = out;
        return t;
    }

    Token format(Token t) {
        ++i_;
        std::string lengthMods;
        while (i_ < s_.size() && std::strchr("lhqzjt", s_[i_])) lengthMods.push_back(s_[i_++]);
        if (i_ >= s_.size()) fail("incomplete format specifier", t.pos);
        char conv = s_[i_++];
        if (!std::strchr("@KdiuxXofFgGeEsc", conv)) fail(std::string("unsupported format specifier %") + conv, t.pos);
        t.type = Tok::Format;
        t.text = std::string(1, conv);
        return t;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace

std::vector<Token> tokenize(const std::string& format) { return Lexer(format).tokens(); }

} // namespace ns::predicate

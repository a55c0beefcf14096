#include "foundation/Predicate.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>

#include "foundation/Properties.h"
#include "foundation/SortDescriptor.h"
#include "foundation/Strings.h"

namespace ns {
namespace {

// ---------------------------------------------------------------------------
// Text helpers

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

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

std::u32string codePoints(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

// LIKE: * matches any run, ? one character, a backslash makes the next one literal.
bool likeMatch(const std::u32string& text, const std::u32string& pattern) {
    struct Item {
        char32_t c;
        int kind; // 0 literal, 1 ?, 2 *
    };
    std::vector<Item> p;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char32_t c = pattern[i];
        if (c == U'\\' && i + 1 < pattern.size()) {
            p.push_back({pattern[++i], 0});
        } else if (c == U'*') {
            p.push_back({c, 2});
        } else if (c == U'?') {
            p.push_back({c, 1});
        } else {
            p.push_back({c, 0});
        }
    }
    std::size_t t = 0, k = 0, starK = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (k < p.size() && p[k].kind != 2 && (p[k].kind == 1 || p[k].c == text[t])) {
            ++t;
            ++k;
        } else if (k < p.size() && p[k].kind == 2) {
            starK = k++;
            starT = t;
        } else if (starK != std::string::npos) {
            k = starK + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (k < p.size() && p[k].kind == 2) ++k;
    return k == p.size();
}

bool regexMatch(const std::string& text, const std::string& pattern, bool caseInsensitive) {
    // Stores evaluate one pattern against many rows: keep the last one compiled.
    struct Cache {
        std::string pattern;
        bool ci = false;
        bool ready = false;
        std::unique_ptr<icu::RegexPattern> compiled;
    };
    thread_local Cache cache;
    if (!cache.ready || cache.pattern != pattern || cache.ci != caseInsensitive) {
        cache.pattern = pattern;
        cache.ci = caseInsensitive;
        cache.ready = true;
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        cache.compiled.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern),
                                                        caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, pe, status));
        if (U_FAILURE(status)) cache.compiled.reset();
    }
    if (!cache.compiled) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(cache.compiled->matcher(u, status));
    if (U_FAILURE(status) || !m) return false;
    bool r = m->matches(status);
    return U_SUCCESS(status) && r;
}

// ---------------------------------------------------------------------------
// Value comparisons

bool equalValues(const Value& l, const Value& r, unsigned options) {
    if (l.isString() && r.isString()) {
        if (options & (Predicate::CaseInsensitivePredicateOption | Predicate::DiacriticInsensitivePredicateOption))
            return Predicate::foldString(l.asString(), options) == Predicate::foldString(r.asString(), options);
        return l.asString() == r.asString();
    }
    return l == r;
}

std::optional<int> orderValues(const Value& l, const Value& r, unsigned options) {
    if (l.isNumber() && r.isNumber()) return SortDescriptor::compareAny(l, r, SortDescriptor::Comparator::Compare);
    if (l.isDate() && r.isDate()) return SortDescriptor::compareAny(l, r, SortDescriptor::Comparator::Compare);
    if (l.isString() && r.isString())
        return SortDescriptor::compareStrings(Predicate::foldString(l.asString(), options),
                                              Predicate::foldString(r.asString(), options),
                                              SortDescriptor::Comparator::Compare);
    return std::nullopt;
}

Value::Array elementsOf(const Value& v) {
    if (v.isArray()) return v.asArray();
    if (v.isDict()) {
        Value::Array out;
        for (const auto& [k, e] : v.asDict()) out.push_back(e);
        return out;
    }
    if (v.isNull()) return {};
    return {v};
}

// ---------------------------------------------------------------------------
// Key paths

Value step(const Value& v, const std::vector<std::string>& parts, std::size_t i);

Value aggregate(const std::string& op, const Value& v, const std::vector<std::string>& parts, std::size_t next) {
    Value::Array items = elementsOf(v);
    if (op == "@count") return Value(static_cast<std::int64_t>(items.size()));
    Value::Array mapped;
    for (const auto& e : items) mapped.push_back(next < parts.size() ? step(e, parts, next) : e);
    if (op == "@sum" || op == "@avg") {
        bool real = false;
        std::int64_t isum = 0;
        double dsum = 0;
        std::size_t n = 0;
        for (const auto& e : mapped) {
            if (e.isNull()) continue;
            if (e.isReal() || (e.isString() && e.asString().find_first_of(".eE") != std::string::npos)) real = true;
            isum += e.asInt();
            dsum += e.asDouble();
            ++n;
        }
        if (op == "@avg") return n ? Value(dsum / static_cast<double>(n)) : Value();
        return real ? Value(dsum) : Value(isum);
    }
    if (op == "@min" || op == "@max") {
        Value best;
        for (const auto& e : mapped) {
            if (e.isNull()) continue;
            if (best.isNull()) {
                best = e;
                continue;
            }
            int c = SortDescriptor::compareAny(e, best, SortDescriptor::Comparator::Compare);
            if ((op == "@min" && c < 0) || (op == "@max" && c > 0)) best = e;
        }
        return best;
    }
    if (op == "@unionOfObjects") {
        Value::Array out;
        for (auto& e : mapped)
            if (!e.isNull()) out.push_back(e);
        return Value(out);
    }
    if (op == "@distinctUnionOfObjects") {
        Value::Array out;
        for (auto& e : mapped) {
            if (e.isNull()) continue;
            bool seen = false;
            for (auto& o : out) seen = seen || o == e;
            if (!seen) out.push_back(e);
        }
        return Value(out);
    }
    return Value();
}

Value step(const Value& v, const std::vector<std::string>& parts, std::size_t i) {
    if (i >= parts.size()) return v;
    const std::string& key = parts[i];
    if (!key.empty() && key[0] == '@') return aggregate(key, v, parts, i + 1);
    if (key == "SELF" || key == "self") return step(v, parts, i + 1);
    switch (v.type()) {
    case Value::Type::Dictionary: return step(v[key], parts, i + 1);
    case Value::Type::Object: {
        auto o = v.asObject();
        return o ? step(Properties::valueForKey(*o, key), parts, i + 1) : Value();
    }
    case Value::Type::Array: {
        Value::Array out;
        out.reserve(v.size());
        for (const auto& e : v.asArray()) out.push_back(step(e, parts, i));
        return Value(out);
    }
    default: return Value();
    }
}

// ---------------------------------------------------------------------------
// Lexer and parser

struct ParseFailure {
    std::string reason;
};

enum class Tok { End, LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Dot, Op, Ident, String, Number,
                 Format, Variable };

struct Token {
    Tok type = Tok::End;
    std::string text; // operator, identifier, string, format conversion, variable name
    bool escaped = false;
    Value number;
    std::size_t pos = 0;
};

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

    static void appendUtf8(std::string& out, std::uint32_t cp) {
        icu::UnicodeString u(static_cast<UChar32>(cp));
        u.toUTF8String(out);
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
                appendUtf8(out, static_cast<std::uint32_t>(cp));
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

using Expr = Predicate::Expression;

class Parser {
public:
    Parser(const std::string& format, const std::vector<Value>& args) : args_(args) {
        toks_ = Lexer(format).tokens();
    }

    Ref<Predicate> parse() {
        Ref<Predicate> p = parseOr();
        if (peek().type != Tok::End) fail("unexpected input");
        if (arg_ < args_.size()) {
            // Extra arguments are ignored, as the platform does.
        }
        return p;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw ParseFailure{why + " at offset " + std::to_string(peek().pos)};
    }
    const Token& peek(std::size_t ahead = 0) const {
        std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    Token take() {
        Token t = peek();
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    bool isKeyword(const Token& t, const char* word) const {
        return t.type == Tok::Ident && !t.escaped && equalsIgnoringCase(t.text, word);
    }
    bool isOp(const Token& t, const char* op) const { return t.type == Tok::Op && t.text == op; }

    Ref<Predicate> parseOr() {
        std::vector<Ref<Predicate>> parts{parseAnd()};
        while (isOp(peek(), "||") || isKeyword(peek(), "OR")) {
            take();
            parts.push_back(parseAnd());
        }
        return parts.size() == 1 ? parts[0] : Predicate::orPredicateWithSubpredicates(std::move(parts));
    }

    Ref<Predicate> parseAnd() {
        std::vector<Ref<Predicate>> parts{parseNot()};
        while (isOp(peek(), "&&") || isKeyword(peek(), "AND")) {
            take();
            parts.push_back(parseNot());
        }
        return parts.size() == 1 ? parts[0] : Predicate::andPredicateWithSubpredicates(std::move(parts));
    }

    Ref<Predicate> parseNot() {
        if (isOp(peek(), "!") || isKeyword(peek(), "NOT")) {
            take();
            return Predicate::notPredicateWithSubpredicate(parseNot());
        }
        return parsePrimary();
    }

    Ref<Predicate> parsePrimary() {
        if (peek().type == Tok::LParen) {
            take();
            Ref<Predicate> p = parseOr();
            if (peek().type != Tok::RParen) fail("')' expected");
            take();
            return p;
        }
        if (isKeyword(peek(), "TRUEPREDICATE")) {
            take();
            return Predicate::predicateWithValue(true);
        }
        if (isKeyword(peek(), "FALSEPREDICATE")) {
            take();
            return Predicate::predicateWithValue(false);
        }
        return parseComparison();
    }

    Ref<Predicate> parseComparison() {
        auto modifier = Predicate::DirectPredicateModifier;
        if (isKeyword(peek(), "ANY") || isKeyword(peek(), "SOME")) {
            take();
            modifier = Predicate::AnyPredicateModifier;
        } else if (isKeyword(peek(), "ALL")) {
            take();
            modifier = Predicate::AllPredicateModifier;
        } else if (isKeyword(peek(), "NONE")) {
            take();
            modifier = Predicate::NonePredicateModifier;
        }
        Expr left = parseExpression();
        bool negate = false;
        if (isKeyword(peek(), "NOT")) {
            take();
            negate = true;
        }
        Predicate::PredicateOperatorType op;
        bool notEqual = false;
        const Token& t = peek();
        if (t.type == Tok::Op) {
            if (t.text == "==" || t.text == "=") {
                op = Predicate::EqualToPredicateOperatorType;
            } else if (t.text == "!=" || t.text == "<>") {
                op = Predicate::NotEqualToPredicateOperatorType;
                notEqual = true;
            } else if (t.text == "<") {
                op = Predicate::LessThanPredicateOperatorType;
            } else if (t.text == "<=" || t.text == "=<") {
                op = Predicate::LessThanOrEqualToPredicateOperatorType;
            } else if (t.text == ">") {
                op = Predicate::GreaterThanPredicateOperatorType;
            } else if (t.text == ">=" || t.text == "=>") {
                op = Predicate::GreaterThanOrEqualToPredicateOperatorType;
            } else {
                fail("comparison operator expected");
            }
        } else if (isKeyword(t, "BEGINSWITH")) {
            op = Predicate::BeginsWithPredicateOperatorType;
        } else if (isKeyword(t, "ENDSWITH")) {
            op = Predicate::EndsWithPredicateOperatorType;
        } else if (isKeyword(t, "CONTAINS")) {
            op = Predicate::ContainsPredicateOperatorType;
        } else if (isKeyword(t, "LIKE")) {
            op = Predicate::LikePredicateOperatorType;
        } else if (isKeyword(t, "MATCHES")) {
            op = Predicate::MatchesPredicateOperatorType;
        } else if (isKeyword(t, "IN")) {
            op = Predicate::InPredicateOperatorType;
        } else if (isKeyword(t, "BETWEEN")) {
            op = Predicate::BetweenPredicateOperatorType;
        } else {
            fail("comparison operator expected");
        }
        (void)notEqual;
        take();
        unsigned options = 0;
        if (peek().type == Tok::LBracket) {
            take();
            if (peek().type != Tok::Ident) fail("comparison options expected");
            for (char c : take().text) {
                switch (c) {
                case 'c':
                case 'C': options |= Predicate::CaseInsensitivePredicateOption; break;
                case 'd':
                case 'D': options |= Predicate::DiacriticInsensitivePredicateOption; break;
                case 'n':
                case 'N': options |= Predicate::NormalizedPredicateOption; break;
                case 'l':
                case 'L': break;
                default: fail(std::string("unknown comparison option '") + c + "'");
                }
            }
            if (peek().type != Tok::RBracket) fail("']' expected");
            take();
        }
        Expr right = parseExpression();
        if (op == Predicate::BetweenPredicateOperatorType) {
            bool pair = (right.type == Expr::Aggregate && right.collection.size() == 2) ||
                        (right.type == Expr::ConstantValue && right.constant.isArray() && right.constant.size() == 2) ||
                        right.type == Expr::Variable || right.type == Expr::KeyPath;
            if (!pair) fail("BETWEEN needs two bounds");
        }
        auto p = Predicate::comparisonPredicate(std::move(left), std::move(right), op, modifier, options);
        return negate ? Predicate::notPredicateWithSubpredicate(p) : p;
    }

    const Value& nextArg() {
        if (arg_ >= args_.size()) fail("missing format argument");
        return args_[arg_++];
    }

    void continueKeyPath(std::string& path) {
        while (peek().type == Tok::Dot) {
            take();
            const Token& t = peek();
            if (t.type == Tok::Ident) {
                path += "." + take().text;
            } else if (t.type == Tok::Format && t.text == "K") {
                take();
                const Value& a = nextArg();
                if (!a.isString()) fail("%K needs a text argument");
                path += "." + a.asString();
            } else {
                fail("key expected after '.'");
            }
        }
    }

    Expr parseExpression() {
        Token t = peek();
        switch (t.type) {
        case Tok::Format: {
            take();
            char conv = t.text[0];
            if (conv == 'K') {
                const Value& a = nextArg();
                if (!a.isString() || a.asString().empty()) fail("%K needs a non-empty text argument");
                std::string path = a.asString();
                continueKeyPath(path);
                return Expr::keyPathExpression(path);
            }
            const Value& a = nextArg();
            switch (conv) {
            case '@': return Expr::constantValue(a);
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': return Expr::constantValue(a.isNull() ? Value() : Value(a.asInt()));
            case 's': return Expr::constantValue(Value(a.asString()));
            case 'c': {
                if (a.isString()) return Expr::constantValue(Value(a.asString().substr(0, 1)));
                return Expr::constantValue(Value(std::string(1, static_cast<char>(a.asInt()))));
            }
            default: return Expr::constantValue(a.isNull() ? Value() : Value(a.asDouble()));
            }
        }
        case Tok::Variable: take(); return Expr::variable(t.text);
        case Tok::String: take(); return Expr::constantValue(Value(t.text));
        case Tok::Number: take(); return Expr::constantValue(t.number);
        case Tok::LBrace: {
            take();
            std::vector<Expr> items;
            if (peek().type != Tok::RBrace) {
                while (true) {
                    items.push_back(parseExpression());
                    if (peek().type == Tok::Comma) {
                        take();
                        continue;
                    }
                    break;
                }
            }
            if (peek().type != Tok::RBrace) fail("'}' expected");
            take();
            return Expr::aggregate(std::move(items));
        }
        case Tok::Ident: {
            if (!t.escaped) {
                if (equalsIgnoringCase(t.text, "NIL") || equalsIgnoringCase(t.text, "NULL")) {
                    take();
                    return Expr::constantValue(Value());
                }
                if (equalsIgnoringCase(t.text, "TRUE") || equalsIgnoringCase(t.text, "YES")) {
                    take();
                    return Expr::constantValue(Value(true));
                }
                if (equalsIgnoringCase(t.text, "FALSE") || equalsIgnoringCase(t.text, "NO")) {
                    take();
                    return Expr::constantValue(Value(false));
                }
                if (equalsIgnoringCase(t.text, "CAST") && peek(1).type == Tok::LParen) {
                    take();
                    take();
                    Expr inner = parseExpression();
                    if (peek().type != Tok::Comma) fail("',' expected in CAST");
                    take();
                    if (peek().type != Tok::String) fail("type name expected in CAST");
                    std::string typeName = take().text;
                    if (peek().type != Tok::RParen) fail("')' expected");
                    take();
                    if (inner.type != Expr::ConstantValue) fail("CAST needs a constant");
                    const Value& v = inner.constant;
                    if (typeName == "NSDate" && (v.isNumber() || v.isString()))
                        return Expr::constantValue(Value(Date::fromReference(v.asDouble())));
                    if (typeName == "NSNumber") return Expr::constantValue(v.isReal() ? v : Value(v.asDouble()));
                    if (typeName == "NSString") return Expr::constantValue(Value(v.asString()));
                    fail("unsupported CAST to " + typeName);
                }
                if (equalsIgnoringCase(t.text, "SELF")) {
                    take();
                    if (peek().type != Tok::Dot) return Expr::evaluatedObject();
                    std::string path;
                    continueKeyPath(path);
                    return Expr::keyPathExpression(path.substr(1));
                }
                static const char* reserved[] = {"AND", "OR", "NOT", "IN", "LIKE", "MATCHES", "CONTAINS",
                                                 "BEGINSWITH", "ENDSWITH", "BETWEEN", "ANY", "ALL", "SOME",
                                                 "NONE", "TRUEPREDICATE", "FALSEPREDICATE", "SUBQUERY",
                                                 "FUNCTION", "CAST", "FETCH"};
                for (const char* r : reserved)
                    if (equalsIgnoringCase(t.text, r)) fail("unexpected keyword " + t.text);
            }
            take();
            std::string path = t.text;
            continueKeyPath(path);
            return Expr::keyPathExpression(path);
        }
        default: fail("expression expected");
        }
    }

    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    const std::vector<Value>& args_;
    std::size_t arg_ = 0;
};

// ---------------------------------------------------------------------------
// Formatting

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    return out + "\"";
}

std::string formatValue(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return "nil";
    case Value::Type::Bool: return v.asBool() ? "1" : "0";
    case Value::Type::Integer:
    case Value::Type::Real: return v.asString();
    case Value::Type::String: return quote(v.asString());
    case Value::Type::Date: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.asDate().timeIntervalSinceReferenceDate());
        return std::string("CAST(") + buf + ", \"NSDate\")";
    }
    case Value::Type::Array: {
        std::string out = "{";
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + formatValue(v.at(i));
        return out + "}";
    }
    default: return quote(v.description());
    }
}

const char* operatorName(Predicate::PredicateOperatorType op) {
    switch (op) {
    case Predicate::LessThanPredicateOperatorType: return "<";
    case Predicate::LessThanOrEqualToPredicateOperatorType: return "<=";
    case Predicate::GreaterThanPredicateOperatorType: return ">";
    case Predicate::GreaterThanOrEqualToPredicateOperatorType: return ">=";
    case Predicate::EqualToPredicateOperatorType: return "==";
    case Predicate::NotEqualToPredicateOperatorType: return "!=";
    case Predicate::MatchesPredicateOperatorType: return "MATCHES";
    case Predicate::LikePredicateOperatorType: return "LIKE";
    case Predicate::BeginsWithPredicateOperatorType: return "BEGINSWITH";
    case Predicate::EndsWithPredicateOperatorType: return "ENDSWITH";
    case Predicate::InPredicateOperatorType: return "IN";
    case Predicate::ContainsPredicateOperatorType: return "CONTAINS";
    case Predicate::BetweenPredicateOperatorType: return "BETWEEN";
    }
    return "?";
}

bool substitute(Expr& e, const Value::Dictionary& vars, std::string& missing) {
    if (e.type == Expr::Variable) {
        auto it = vars.find(e.keyPath);
        if (it == vars.end()) {
            missing = e.keyPath;
            return false;
        }
        e = Expr::constantValue(it->second);
        return true;
    }
    if (e.type == Expr::Aggregate)
        for (auto& c : e.collection)
            if (!substitute(c, vars, missing)) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Expressions

Predicate::Expression Predicate::Expression::constantValue(Value v) {
    Expression e;
    e.type = ConstantValue;
    e.constant = std::move(v);
    return e;
}

Predicate::Expression Predicate::Expression::keyPathExpression(std::string path) {
    Expression e;
    e.type = KeyPath;
    e.keyPath = std::move(path);
    return e;
}

Predicate::Expression Predicate::Expression::evaluatedObject() {
    Expression e;
    e.type = EvaluatedObject;
    return e;
}

Predicate::Expression Predicate::Expression::variable(std::string name) {
    Expression e;
    e.type = Variable;
    e.keyPath = std::move(name);
    return e;
}

Predicate::Expression Predicate::Expression::aggregate(std::vector<Expression> items) {
    Expression e;
    e.type = Aggregate;
    e.collection = std::move(items);
    return e;
}

std::string Predicate::Expression::format() const {
    switch (type) {
    case ConstantValue: return formatValue(constant);
    case EvaluatedObject: return "SELF";
    case Variable: return "$" + keyPath;
    case KeyPath: return keyPath;
    case Aggregate: {
        std::string out = "{";
        for (std::size_t i = 0; i < collection.size(); ++i) out += (i ? ", " : "") + collection[i].format();
        return out + "}";
    }
    }
    return "";
}

// ---------------------------------------------------------------------------
// Construction

Ref<Predicate> Predicate::predicateWithFormat(const std::string& format, const std::vector<Value>& args,
                                              Error* error) {
    try {
        return Parser(format, args).parse();
    } catch (const ParseFailure& f) {
        Value info = Value::dict({{LocalizedDescriptionKey, "Unable to parse the format string \"" + format + "\""},
                                  {LocalizedFailureReasonKey, f.reason}});
        setError(error, Error(CocoaErrorDomain, FormattingError, info));
        return nullptr;
    } catch (const std::exception& e) {
        setError(error, Error(CocoaErrorDomain, FormattingError,
                              "Unable to parse the format string \"" + format + "\": " + e.what()));
        return nullptr;
    }
}

Ref<Predicate> Predicate::predicateWithValue(bool value) {
    auto p = make<Predicate>();
    p->kind_ = value ? Kind::True : Kind::False;
    return p;
}

Ref<Predicate> Predicate::andPredicateWithSubpredicates(std::vector<Ref<Predicate>> subpredicates) {
    auto p = make<Predicate>();
    p->kind_ = Kind::Compound;
    p->compound_ = AndPredicateType;
    for (auto& s : subpredicates)
        if (s) p->subpredicates_.push_back(std::move(s));
    return p;
}

Ref<Predicate> Predicate::orPredicateWithSubpredicates(std::vector<Ref<Predicate>> subpredicates) {
    auto p = make<Predicate>();
    p->kind_ = Kind::Compound;
    p->compound_ = OrPredicateType;
    for (auto& s : subpredicates)
        if (s) p->subpredicates_.push_back(std::move(s));
    return p;
}

Ref<Predicate> Predicate::notPredicateWithSubpredicate(Ref<Predicate> predicate) {
    auto p = make<Predicate>();
    p->kind_ = Kind::Compound;
    p->compound_ = NotPredicateType;
    p->subpredicates_.push_back(predicate ? std::move(predicate) : predicateWithValue(true));
    return p;
}

Ref<Predicate> Predicate::comparisonPredicate(Expression left, Expression right, PredicateOperatorType op,
                                              ComparisonPredicateModifier modifier, unsigned options) {
    auto p = make<Predicate>();
    p->kind_ = Kind::Comparison;
    p->left_ = std::move(left);
    p->right_ = std::move(right);
    p->op_ = op;
    p->modifier_ = modifier;
    p->options_ = options;
    return p;
}

Ref<Predicate> Predicate::predicateWithSubstitutionVariables(const Value::Dictionary& variables, Error* error) const {
    auto p = make<Predicate>();
    p->kind_ = kind_;
    p->compound_ = compound_;
    p->left_ = left_;
    p->right_ = right_;
    p->op_ = op_;
    p->modifier_ = modifier_;
    p->options_ = options_;
    std::string missing;
    if (kind_ == Kind::Comparison) {
        if (!substitute(p->left_, variables, missing) || !substitute(p->right_, variables, missing)) {
            setError(error, Error(CocoaErrorDomain, FormattingError,
                                  "No value for the substitution variable $" + missing));
            return nullptr;
        }
    }
    for (const auto& s : subpredicates_) {
        auto c = s->predicateWithSubstitutionVariables(variables, error);
        if (!c) return nullptr;
        p->subpredicates_.push_back(c);
    }
    return p;
}

// ---------------------------------------------------------------------------
// Evaluation

bool Predicate::evaluateWithObject(const Value& object) const { return evaluate(object, nullptr); }

bool Predicate::evaluateWithObject(const Value& object, const Value::Dictionary& variables) const {
    return evaluate(object, &variables);
}

bool Predicate::evaluate(const Value& object, const Value::Dictionary* variables) const {
    switch (kind_) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::Compound:
        switch (compound_) {
        case NotPredicateType: return subpredicates_.empty() ? false : !subpredicates_[0]->evaluate(object, variables);
        case AndPredicateType:
            for (const auto& s : subpredicates_)
                if (!s->evaluate(object, variables)) return false;
            return true;
        case OrPredicateType:
            for (const auto& s : subpredicates_)
                if (s->evaluate(object, variables)) return true;
            return false;
        }
        return false;
    case Kind::Comparison: {
        Value l = evaluateExpression(left_, object, variables);
        Value r = evaluateExpression(right_, object, variables);
        switch (modifier_) {
        case DirectPredicateModifier: return compare(l, r);
        case AnyPredicateModifier:
            for (const auto& e : elementsOf(l))
                if (compare(e, r)) return true;
            return false;
        case NonePredicateModifier:
            for (const auto& e : elementsOf(l))
                if (compare(e, r)) return false;
            return true;
        case AllPredicateModifier:
            for (const auto& e : elementsOf(l))
                if (!compare(e, r)) return false;
            return true;
        }
        return false;
    }
    }
    return false;
}

Value Predicate::evaluateExpression(const Expression& e, const Value& object, const Value::Dictionary* variables) const {
    switch (e.type) {
    case Expression::ConstantValue: return e.constant;
    case Expression::EvaluatedObject: return object;
    case Expression::Variable: {
        if (!variables) return Value();
        auto it = variables->find(e.keyPath);
        return it == variables->end() ? Value() : it->second;
    }
    case Expression::KeyPath: return valueForKeyPath(object, e.keyPath);
    case Expression::Aggregate: {
        Value::Array out;
        for (const auto& c : e.collection) out.push_back(evaluateExpression(c, object, variables));
        return Value(out);
    }
    }
    return Value();
}

bool Predicate::compare(const Value& l, const Value& r) const {
    switch (op_) {
    case EqualToPredicateOperatorType: return equalValues(l, r, options_);
    case NotEqualToPredicateOperatorType: return !equalValues(l, r, options_);
    case LessThanPredicateOperatorType:
    case LessThanOrEqualToPredicateOperatorType:
    case GreaterThanPredicateOperatorType:
    case GreaterThanOrEqualToPredicateOperatorType: {
        auto c = orderValues(l, r, options_);
        if (!c) return false;
        switch (op_) {
        case LessThanPredicateOperatorType: return *c < 0;
        case LessThanOrEqualToPredicateOperatorType: return *c <= 0;
        case GreaterThanPredicateOperatorType: return *c > 0;
        default: return *c >= 0;
        }
    }
    case BeginsWithPredicateOperatorType:
    case EndsWithPredicateOperatorType:
    case LikePredicateOperatorType:
    case MatchesPredicateOperatorType:
        if (!l.isString() || !r.isString()) return false;
        return evaluateStringOperator(op_, options_, l.asString(), r.asString());
    case ContainsPredicateOperatorType:
        if (l.isArray() || l.isDict()) {
            for (const auto& e : elementsOf(l))
                if (equalValues(e, r, options_)) return true;
            return false;
        }
        if (!l.isString() || !r.isString()) return false;
        return evaluateStringOperator(op_, options_, l.asString(), r.asString());
    case InPredicateOperatorType:
        if (r.isArray() || r.isDict()) {
            for (const auto& e : elementsOf(r))
                if (equalValues(l, e, options_)) return true;
            return false;
        }
        if (r.isString() && l.isString())
            return evaluateStringOperator(ContainsPredicateOperatorType, options_, r.asString(), l.asString());
        return false;
    case BetweenPredicateOperatorType: {
        if (!r.isArray() || r.size() != 2) return false;
        auto lo = orderValues(l, r.at(0), options_);
        auto hi = orderValues(l, r.at(1), options_);
        return lo && hi && *lo >= 0 && *hi <= 0;
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Shared text operations

std::string Predicate::foldString(const std::string& s, unsigned options) {
    bool ci = options & CaseInsensitivePredicateOption;
    bool di = options & DiacriticInsensitivePredicateOption;
    if (!ci && !di) return s;
    return strings::fold(s, ci, di);
}

bool Predicate::evaluateStringOperator(PredicateOperatorType op, unsigned options, const std::string& left,
                                       const std::string& right) {
    if (op == MatchesPredicateOperatorType) {
        unsigned d = options & DiacriticInsensitivePredicateOption;
        return regexMatch(foldString(left, d), foldString(right, d), options & CaseInsensitivePredicateOption);
    }
    const std::string l = foldString(left, options);
    const std::string r = foldString(right, options);
    switch (op) {
    case EqualToPredicateOperatorType: return l == r;
    case NotEqualToPredicateOperatorType: return l != r;
    case LessThanPredicateOperatorType:
        return SortDescriptor::compareStrings(l, r, SortDescriptor::Comparator::Compare) < 0;
    case LessThanOrEqualToPredicateOperatorType:
        return SortDescriptor::compareStrings(l, r, SortDescriptor::Comparator::Compare) <= 0;
    case GreaterThanPredicateOperatorType:
        return SortDescriptor::compareStrings(l, r, SortDescriptor::Comparator::Compare) > 0;
    case GreaterThanOrEqualToPredicateOperatorType:
        return SortDescriptor::compareStrings(l, r, SortDescriptor::Comparator::Compare) >= 0;
    case BeginsWithPredicateOperatorType: return !r.empty() && l.size() >= r.size() && l.compare(0, r.size(), r) == 0;
    case EndsWithPredicateOperatorType:
        return !r.empty() && l.size() >= r.size() && l.compare(l.size() - r.size(), r.size(), r) == 0;
    case ContainsPredicateOperatorType:
    case InPredicateOperatorType: return !r.empty() && l.find(r) != std::string::npos;
    case LikePredicateOperatorType:
        if (isAscii(l) && isAscii(r)) {
            std::u32string a(l.begin(), l.end()), b(r.begin(), r.end());
            return likeMatch(a, b);
        }
        return likeMatch(codePoints(l), codePoints(r));
    default: return false;
    }
}

Value Predicate::valueForKeyPath(const Value& root, const std::string& keyPath) {
    if (keyPath.empty()) return root;
    return step(root, strings::componentsSeparatedByString(keyPath, "."), 0);
}

// ---------------------------------------------------------------------------
// Format

std::string Predicate::predicateFormat() const {
    switch (kind_) {
    case Kind::True: return "TRUEPREDICATE";
    case Kind::False: return "FALSEPREDICATE";
    case Kind::Compound: {
        auto part = [](const Ref<Predicate>& p) {
            std::string f = p->predicateFormat();
            bool group = p->kind() == Kind::Compound && p->compoundPredicateType() != NotPredicateType;
            return group ? "(" + f + ")" : f;
        };
        if (compound_ == NotPredicateType) return "NOT " + (subpredicates_.empty() ? "TRUEPREDICATE" : part(subpredicates_[0]));
        if (subpredicates_.empty()) return compound_ == AndPredicateType ? "TRUEPREDICATE" : "FALSEPREDICATE";
        std::string out;
        for (std::size_t i = 0; i < subpredicates_.size(); ++i) {
            if (i) out += compound_ == AndPredicateType ? " AND " : " OR ";
            out += part(subpredicates_[i]);
        }
        return out;
    }
    case Kind::Comparison: {
        std::string out;
        if (modifier_ == AnyPredicateModifier) out = "ANY ";
        if (modifier_ == AllPredicateModifier) out = "ALL ";
        if (modifier_ == NonePredicateModifier) out = "NONE ";
        out += left_.format() + " " + operatorName(op_);
        if (options_ & (CaseInsensitivePredicateOption | DiacriticInsensitivePredicateOption | NormalizedPredicateOption)) {
            out += "[";
            if (options_ & CaseInsensitivePredicateOption) out += "c";
            if (options_ & DiacriticInsensitivePredicateOption) out += "d";
            if (options_ & NormalizedPredicateOption) out += "n";
            out += "]";
        }
        return out + " " + right_.format();
    }
    }
    return "";
}

} // namespace ns

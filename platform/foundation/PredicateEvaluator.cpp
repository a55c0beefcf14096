// Evaluating predicates over values, and the text operations shared with stores.
#include "foundation/Predicate.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <optional>

#include "foundation/Properties.h"
#include "foundation/SortDescriptor.h"
#include "foundation/Strings.h"

namespace ns {
namespace {

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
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


} // namespace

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


} // namespace ns

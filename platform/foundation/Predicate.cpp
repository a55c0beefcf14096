#include "foundation/Predicate.h"

#include <cstdio>

#include "foundation/PredicateParser.h"

namespace ns {
namespace {

using Expr = Predicate::Expression;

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
        return predicate::parse(format, args);
    } catch (const predicate::ParseFailure& f) {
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


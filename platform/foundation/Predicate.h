#pragma once
// Predicates in the platform's format language ("internal.title BEGINSWITH[cd] %@ AND
// NOT (type == 'standard')"), evaluated over dictionaries and over objects through
// key-value coding. The tree is open so that a store can turn parts of it into SQL.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

class Predicate : public Object {
public:
    enum class Kind { True, False, Comparison, Compound };
    enum CompoundPredicateType { NotPredicateType = 0, AndPredicateType = 1, OrPredicateType = 2 };
    enum PredicateOperatorType {
        LessThanPredicateOperatorType = 0,
        LessThanOrEqualToPredicateOperatorType = 1,
        GreaterThanPredicateOperatorType = 2,
        GreaterThanOrEqualToPredicateOperatorType = 3,
        EqualToPredicateOperatorType = 4,
        NotEqualToPredicateOperatorType = 5,
        MatchesPredicateOperatorType = 6,
        LikePredicateOperatorType = 7,
        BeginsWithPredicateOperatorType = 8,
        EndsWithPredicateOperatorType = 9,
        InPredicateOperatorType = 10,
        ContainsPredicateOperatorType = 99,
        BetweenPredicateOperatorType = 100,
    };
    enum ComparisonPredicateOptions : unsigned {
        CaseInsensitivePredicateOption = 1,
        DiacriticInsensitivePredicateOption = 2,
        NormalizedPredicateOption = 4,
    };
    enum ComparisonPredicateModifier { DirectPredicateModifier = 0, AllPredicateModifier = 1, AnyPredicateModifier = 2,
                                       NonePredicateModifier = 3 };

    // One side of a comparison.
    struct Expression {
        enum Type { ConstantValue, EvaluatedObject, Variable, KeyPath, Aggregate };
        Type type = ConstantValue;
        Value constant;              // ConstantValue
        std::string keyPath;         // KeyPath, or the name of a Variable
        std::vector<Expression> collection; // Aggregate ({a, b})

        static Expression constantValue(Value v);
        static Expression keyPathExpression(std::string path);
        static Expression evaluatedObject();
        static Expression variable(std::string name);
        static Expression aggregate(std::vector<Expression> items);
        std::string format() const;
    };

    // Parses the format, replacing %@ (any value), %K (a key path), %d %i %u %ld %lu %lld
    // (integers), %f %lf %g %e (reals), %s (text) and %c in order from args. A quoted
    // '%@' stays literal text. A syntax error or a missing argument gives null and error.
    static Ref<Predicate> predicateWithFormat(const std::string& format, const std::vector<Value>& args = {},
                                              Error* error = nullptr);
    static Ref<Predicate> predicateWithValue(bool value);
    static Ref<Predicate> andPredicateWithSubpredicates(std::vector<Ref<Predicate>> subpredicates);
    static Ref<Predicate> orPredicateWithSubpredicates(std::vector<Ref<Predicate>> subpredicates);
    static Ref<Predicate> notPredicateWithSubpredicate(Ref<Predicate> predicate);
    static Ref<Predicate> comparisonPredicate(Expression left, Expression right, PredicateOperatorType op,
                                              ComparisonPredicateModifier modifier = DirectPredicateModifier,
                                              unsigned options = 0);

    // The object is a dictionary, an object reached through key-value coding, or any
    // value for SELF. Variables ($name) come from variables.
    bool evaluateWithObject(const Value& object) const;
    bool evaluateWithObject(const Value& object, const Value::Dictionary& variables) const;
    // Replaces $name variables; a missing one gives null and error.
    Ref<Predicate> predicateWithSubstitutionVariables(const Value::Dictionary& variables,
                                                      Error* error = nullptr) const;

    std::string predicateFormat() const;
    std::string description() const override { return predicateFormat(); }

    Kind kind() const { return kind_; }
    // Compound predicates.
    CompoundPredicateType compoundPredicateType() const { return compound_; }
    const std::vector<Ref<Predicate>>& subpredicates() const { return subpredicates_; }
    // Comparison predicates.
    const Expression& leftExpression() const { return left_; }
    const Expression& rightExpression() const { return right_; }
    PredicateOperatorType predicateOperatorType() const { return op_; }
    ComparisonPredicateModifier comparisonPredicateModifier() const { return modifier_; }
    unsigned options() const { return options_; }

    // Shared with stores so that SQL and memory agree to the byte.
    // Case folding ([c]) and diacritic removal ([d]) through ICU; the result is NFC.
    static std::string foldString(const std::string& s, unsigned options);
    // BEGINSWITH, ENDSWITH, CONTAINS, LIKE, MATCHES, == and the orderings on two texts,
    // with the options applied. An empty right side never begins, ends or is contained.
    static bool evaluateStringOperator(PredicateOperatorType op, unsigned options, const std::string& left,
                                       const std::string& right);
    // Key paths with collection operators (@count, @sum, @avg, @min, @max): dictionaries
    // by key, objects through key-value coding, arrays element by element.
    static Value valueForKeyPath(const Value& root, const std::string& keyPath);

    // Use the factories; public for make<>.
    Predicate() = default;

private:
    bool evaluate(const Value& object, const Value::Dictionary* variables) const;
    Value evaluateExpression(const Expression& e, const Value& object, const Value::Dictionary* variables) const;
    bool compare(const Value& left, const Value& right) const;

    Kind kind_ = Kind::True;
    CompoundPredicateType compound_ = AndPredicateType;
    std::vector<Ref<Predicate>> subpredicates_;
    Expression left_;
    Expression right_;
    PredicateOperatorType op_ = EqualToPredicateOperatorType;
    ComparisonPredicateModifier modifier_ = DirectPredicateModifier;
    unsigned options_ = 0;
};

// The platform's formatting error code, used for unparsable predicate formats.
inline constexpr std::int64_t FormattingError = 2048;

} // namespace ns

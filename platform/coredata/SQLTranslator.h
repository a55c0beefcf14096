#pragma once
// Turns the parts of a predicate and of sort descriptors that SQL can answer exactly
// into a WHERE clause and an ORDER BY over an entity's table, with every value bound
// as a parameter. What SQL cannot answer exactly (to-many key paths, ANY/ALL,
// transformable values, custom comparators, values of the wrong kind) is handed
// back to be evaluated in memory.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coredata/EntityDescription.h"
#include "foundation/Predicate.h"
#include "foundation/SortDescriptor.h"

namespace cd {

class SQLTranslator {
public:
    struct Result {
        std::string from;  // FROM clause with its joins; the entity's table is t0
        std::string where; // empty: every row
        std::vector<ns::Value> params;
        std::string orderBy; // without the final primary-key tie-break
        bool sortsInSQL = true;
        ns::Ref<ns::Predicate> residual; // null: nothing left for memory
        std::set<const EntityDescription*> entities; // tables the query reads
    };

    // storeIdentifier: managed objects given as values must belong to this store.
    SQLTranslator(const EntityDescription& entity, std::string storeIdentifier);
    Result translate(const ns::Ref<ns::Predicate>& predicate, const std::vector<ns::SortDescriptor>& sorts);

private:
    struct Column {
        std::string expr;
        const AttributeDescription* attribute = nullptr;
        const RelationshipDescription* relationship = nullptr; // a to-one key column
        const EntityDescription* target = nullptr;             // entity of a key column (or of SELF)
        bool self = false;
    };

    bool resolve(const std::string& keyPath, Column& out);
    std::string alias(const std::string& prefix, const EntityDescription& from, const std::string& fromAlias,
                      const RelationshipDescription& rel);
    bool translate(const ns::Predicate& p, bool negated, std::string& out);
    // One comparison with its key side resolved and its value side taken as a value.
    struct Comparison {
        ns::Predicate::PredicateOperatorType op;
        unsigned options;
        bool negated;
        Column column;
        ns::Value value;
        bool isEquality() const;
        const char* is() const; // " IS " or " IS NOT "
        std::string neverEqual() const;
    };
    bool comparison(const ns::Predicate& p, bool negated, std::string& out);
    // To-one keys and SELF against objects.
    bool objectComparison(const Comparison& c, std::string& out);
    bool stringComparison(const Comparison& c, std::string& out);
    // IN with a text (containment) or a list of texts.
    bool stringInComparison(const Comparison& c, const std::string& folded, std::string& out);
    // Numbers, dates and data.
    bool scalarComparison(const Comparison& c, std::string& out);
    bool objectKey(const ns::Value& v, const EntityDescription* target, std::int64_t& pk) const;
    std::string param(ns::Value v);

    const EntityDescription& root_;
    std::string store_;
    std::map<std::string, std::string> joins_; // key path prefix -> alias
    std::string from_;
    std::vector<ns::Value> params_;
    std::set<const EntityDescription*> entities_;
};

} // namespace cd

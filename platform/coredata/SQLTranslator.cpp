#include "coredata/SQLTranslator.h"

#include "coredata/ManagedObject.h"
#include "coredata/ManagedObjectID.h"
#include "coredata/SQLiteDatabasePrivate.h"

namespace cd {
namespace {

using P = ns::Predicate;

constexpr unsigned kFoldOptions = P::CaseInsensitivePredicateOption | P::DiacriticInsensitivePredicateOption;

bool isNumeric(AttributeType t) {
    switch (t) {
    case Integer16AttributeType:
    case Integer32AttributeType:
    case Integer64AttributeType:
    case DoubleAttributeType:
    case FloatAttributeType:
    case BooleanAttributeType: return true;
    default: return false;
    }
}

// A value of the kind the column holds (numbers for numbers, dates for dates).
bool sameKind(const AttributeDescription& a, const ns::Value& v) {
    if (a.attributeType() == DateAttributeType) return v.isDate();
    if (isNumeric(a.attributeType())) return v.isNumber();
    if (a.attributeType() == StringAttributeType) return v.isString();
    if (a.attributeType() == BinaryDataAttributeType) return v.isData();
    return false;
}

P::PredicateOperatorType flipped(P::PredicateOperatorType op) {
    switch (op) {
    case P::LessThanPredicateOperatorType: return P::GreaterThanPredicateOperatorType;
    case P::LessThanOrEqualToPredicateOperatorType: return P::GreaterThanOrEqualToPredicateOperatorType;
    case P::GreaterThanPredicateOperatorType: return P::LessThanPredicateOperatorType;
    case P::GreaterThanOrEqualToPredicateOperatorType: return P::LessThanOrEqualToPredicateOperatorType;
    default: return op;
    }
}

const char* sqlOrdering(P::PredicateOperatorType op) {
    switch (op) {
    case P::LessThanPredicateOperatorType: return "<";
    case P::LessThanOrEqualToPredicateOperatorType: return "<=";
    case P::GreaterThanPredicateOperatorType: return ">";
    default: return ">=";
    }
}

bool isOrdering(P::PredicateOperatorType op) {
    return op == P::LessThanPredicateOperatorType || op == P::LessThanOrEqualToPredicateOperatorType ||
           op == P::GreaterThanPredicateOperatorType || op == P::GreaterThanOrEqualToPredicateOperatorType;
}

// A comparison that SQL may answer with NULL must read as false under NOT, as it does in memory.
std::string guarded(const std::string& expr, bool negated) {
    return negated ? "COALESCE((" + expr + "), 0)" : "(" + expr + ")";
}

const char* collation(ns::SortDescriptor::Comparator c) {
    switch (c) {
    case ns::SortDescriptor::Comparator::Compare: return "ns_compare";
    case ns::SortDescriptor::Comparator::CaseInsensitiveCompare: return "ns_nocase";
    case ns::SortDescriptor::Comparator::LocalizedCompare: return "ns_localized";
    case ns::SortDescriptor::Comparator::LocalizedCaseInsensitiveCompare: return "ns_localized_ci";
    case ns::SortDescriptor::Comparator::LocalizedStandardCompare: return "ns_localized_std";
    default: return nullptr;
    }
}

} // namespace

SQLTranslator::SQLTranslator(const EntityDescription& entity, std::string storeIdentifier)
    : root_(entity), store_(std::move(storeIdentifier)) {
    from_ = SQLiteDatabase::quoted(root_.name()) + " t0";
    entities_.insert(&root_);
}

std::string SQLTranslator::param(ns::Value v) {
    params_.push_back(std::move(v));
    return "?" + std::to_string(params_.size());
}

std::string SQLTranslator::alias(const std::string& prefix, const EntityDescription&, const std::string& fromAlias,
                                 const RelationshipDescription& rel) {
    auto it = joins_.find(prefix);
    if (it != joins_.end()) return it->second;
    std::string a = "t" + std::to_string(joins_.size() + 1);
    const EntityDescription* dest = rel.destinationEntity();
    from_ += " LEFT JOIN " + SQLiteDatabase::quoted(dest->name()) + " " + a + " ON " + a + ".Z_PK = " + fromAlias + "." +
             SQLiteDatabase::quoted(rel.name());
    entities_.insert(dest);
    joins_[prefix] = a;
    return a;
}

bool SQLTranslator::resolve(const std::string& keyPathIn, Column& out) {
    std::string keyPath = keyPathIn;
    if (keyPath == "SELF" || keyPath == "self") {
        out.expr = "t0.Z_PK";
        out.self = true;
        out.target = &root_;
        return true;
    }
    if (keyPath.rfind("SELF.", 0) == 0 || keyPath.rfind("self.", 0) == 0) keyPath = keyPath.substr(5);
    const EntityDescription* entity = &root_;
    std::string current = "t0";
    std::string prefix;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = keyPath.find('.', start);
        std::string key = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        bool last = dot == std::string::npos;
        auto ref = entity->propertyNamed(key);
        if (ref.kind == EntityDescription::PropertyRef::None || ref.kind == EntityDescription::PropertyRef::ToMany)
            return false;
        const auto& slot = entity->slots()[static_cast<std::size_t>(ref.index)];
        if (!slot.stored) return false;
        if (ref.kind == EntityDescription::PropertyRef::Attribute) {
            if (!last) return false;
            out.expr = current + "." + SQLiteDatabase::quoted(key);
            out.attribute = slot.attribute;
            return true;
        }
        const RelationshipDescription* rel = slot.relationship;
        if (last) {
            out.expr = current + "." + SQLiteDatabase::quoted(key);
            out.relationship = rel;
            out.target = rel->destinationEntity();
            return true;
        }
        prefix += (prefix.empty() ? "" : ".") + key;
        current = alias(prefix, *entity, current, *rel);
        entity = rel->destinationEntity();
        start = dot + 1;
    }
}

bool SQLTranslator::objectKey(const ns::Value& v, const EntityDescription* target, std::int64_t& pk) const {
    ns::Ref<ManagedObjectID> id;
    if (auto obj = v.as<ManagedObject>()) {
        id = obj->objectID();
    } else {
        id = v.as<ManagedObjectID>();
    }
    if (!id || id->isTemporaryID() || id->storeIdentifier() != store_ || !id->entity() || !target) return false;
    if (id->entity()->name() != target->name()) return false;
    pk = id->primaryKey();
    return true;
}

SQLTranslator::Result SQLTranslator::translate(const ns::Ref<ns::Predicate>& predicate,
                                               const std::vector<ns::SortDescriptor>& sorts) {
    Result r;
    std::vector<ns::Ref<ns::Predicate>> residual;
    std::vector<std::string> where;
    if (predicate) {
        // A top-level AND goes to SQL part by part; anything else all or nothing.
        std::vector<ns::Ref<ns::Predicate>> parts;
        if (predicate->kind() == P::Kind::Compound && predicate->compoundPredicateType() == P::AndPredicateType)
            parts = predicate->subpredicates();
        else
            parts.push_back(predicate);
        for (const auto& p : parts) {
            std::string sql;
            std::size_t mark = params_.size();
            if (translate(*p, false, sql)) {
                where.push_back(sql);
            } else {
                params_.resize(mark);
                residual.push_back(p);
            }
        }
    }
    for (std::size_t i = 0; i < where.size(); ++i) r.where += (i ? " AND " : "") + where[i];
    if (residual.size() == 1) r.residual = residual[0];
    if (residual.size() > 1) r.residual = P::andPredicateWithSubpredicates(residual);

    std::string order;
    bool ok = true;
    for (const auto& d : sorts) {
        Column c;
        if (!resolve(d.key(), c) || !c.attribute) {
            ok = false;
            break;
        }
        AttributeType t = c.attribute->attributeType();
        std::string term;
        if (t == StringAttributeType) {
            const char* coll = collation(d.comparator());
            if (!coll) {
                ok = false;
                break;
            }
            term = c.expr + " COLLATE " + coll;
        } else if (isNumeric(t) || t == DateAttributeType) {
            if (d.comparator() == ns::SortDescriptor::Comparator::Custom) {
                ok = false;
                break;
            }
            term = c.expr;
        } else {
            ok = false;
            break;
        }
        order += (order.empty() ? "" : ", ") + term + (d.ascending() ? " ASC" : " DESC");
    }
    r.sortsInSQL = ok;
    if (ok) r.orderBy = order;
    r.from = from_;
    r.params = params_;
    r.entities = entities_;
    return r;
}

bool SQLTranslator::translate(const ns::Predicate& p, bool negated, std::string& out) {
    switch (p.kind()) {
    case P::Kind::True: out = "1"; return true;
    case P::Kind::False: out = "0"; return true;
    case P::Kind::Comparison: return comparison(p, negated, out);
    case P::Kind::Compound: {
        const auto& subs = p.subpredicates();
        if (p.compoundPredicateType() == P::NotPredicateType) {
            if (subs.empty()) return false;
            std::string inner;
            if (!translate(*subs[0], !negated, inner)) return false;
            out = "NOT (" + inner + ")";
            return true;
        }
        if (subs.empty()) {
            out = p.compoundPredicateType() == P::AndPredicateType ? "1" : "0";
            return true;
        }
        std::string joined;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            std::string s;
            if (!translate(*subs[i], negated, s)) return false;
            joined += (i ? (p.compoundPredicateType() == P::AndPredicateType ? " AND " : " OR ") : "") + s;
        }
        out = "(" + joined + ")";
        return true;
    }
    }
    return false;
}

bool SQLTranslator::comparison(const ns::Predicate& p, bool negated, std::string& out) {
    if (p.comparisonPredicateModifier() != P::DirectPredicateModifier) return false;
    using E = P::Expression;
    const E* keySide = &p.leftExpression();
    const E* valueSide = &p.rightExpression();
    P::PredicateOperatorType op = p.predicateOperatorType();
    auto isKey = [](const E& e) { return e.type == E::KeyPath || e.type == E::EvaluatedObject; };
    auto isValue = [](const E& e) {
        if (e.type == E::ConstantValue) return true;
        if (e.type != E::Aggregate) return false;
        for (const auto& c : e.collection)
            if (c.type != E::ConstantValue) return false;
        return true;
    };
    if (!isKey(*keySide) || !isValue(*valueSide)) {
        bool symmetric = op == P::EqualToPredicateOperatorType || op == P::NotEqualToPredicateOperatorType || isOrdering(op);
        if (!(symmetric && isKey(*valueSide) && isValue(*keySide))) return false;
        std::swap(keySide, valueSide);
        op = flipped(op);
    }
    Comparison c{op, p.options(), negated, {}, {}};
    if (!resolve(keySide->type == E::EvaluatedObject ? "SELF" : keySide->keyPath, c.column)) return false;
    if (valueSide->type == E::Aggregate) {
        ns::Value::Array items;
        for (const auto& e : valueSide->collection) items.push_back(e.constant);
        c.value = ns::Value(items);
    } else {
        c.value = valueSide->constant;
    }
    if (c.column.relationship || c.column.self) return objectComparison(c, out);
    AttributeType type = c.column.attribute->attributeType();
    if (type == StringAttributeType) return stringComparison(c, out);
    if (isNumeric(type) || type == DateAttributeType || type == BinaryDataAttributeType) return scalarComparison(c, out);
    // Transformable values are compared in memory.
    return false;
}

bool SQLTranslator::Comparison::isEquality() const {
    return op == P::EqualToPredicateOperatorType || op == P::NotEqualToPredicateOperatorType;
}

const char* SQLTranslator::Comparison::is() const {
    return op == P::NotEqualToPredicateOperatorType ? " IS NOT " : " IS ";
}

// The answer of a comparison with a value of the wrong kind: only "not equal" holds.
std::string SQLTranslator::Comparison::neverEqual() const { return op == P::NotEqualToPredicateOperatorType ? "1" : "0"; }

bool SQLTranslator::objectComparison(const Comparison& c, std::string& out) {
    const Column& col = c.column;
    const ns::Value& v = c.value;
    if (c.isEquality()) {
        if (v.isNull()) {
            out = col.self ? (c.op == P::EqualToPredicateOperatorType ? "0" : "1") : "(" + col.expr + c.is() + "NULL)";
            return true;
        }
        std::int64_t pk;
        if (!objectKey(v, col.target, pk)) return false;
        out = "(" + col.expr + c.is() + param(ns::Value(pk)) + ")";
        return true;
    }
    if (c.op != P::InPredicateOperatorType || !v.isArray()) return false;
    if (v.empty()) {
        out = "0";
        return true;
    }
    std::string list;
    for (const auto& e : v.asArray()) {
        std::int64_t pk;
        if (!objectKey(e, col.target, pk)) return false;
        list += (list.empty() ? "" : ", ") + param(ns::Value(pk));
    }
    out = guarded(col.expr + " IN (" + list + ")", c.negated);
    return true;
}

bool SQLTranslator::stringComparison(const Comparison& c, std::string& out) {
    const Column& col = c.column;
    const ns::Value& v = c.value;
    const unsigned opts = c.options & kFoldOptions;
    const std::string folded = opts ? "ns_fold(" + col.expr + ", " + std::to_string(opts) + ")" : col.expr;
    if (c.isEquality()) {
        if (v.isNull()) {
            out = "(" + col.expr + c.is() + "NULL)";
        } else if (!v.isString()) {
            out = c.neverEqual();
        } else {
            out = "(" + folded + c.is() + param(ns::Value(P::foldString(v.asString(), opts))) + ")";
        }
        return true;
    }
    if (isOrdering(c.op)) {
        out = !v.isString() ? "0"
                            : guarded("(" + folded + " COLLATE ns_compare) " + sqlOrdering(c.op) + " " +
                                          param(ns::Value(P::foldString(v.asString(), opts))),
                                      c.negated);
        return true;
    }
    switch (c.op) {
    case P::BeginsWithPredicateOperatorType:
        if (!v.isString() || v.asString().empty()) {
            out = "0";
            return true;
        }
        if (!opts) {
            // A range over the binary order is an exact prefix test and can use an index.
            std::string lo = param(v);
            std::string hi = param(ns::Value(v.asString() + "\xF4\x90\x80\x80"));
            out = guarded(col.expr + " >= " + lo + " AND " + col.expr + " < " + hi, c.negated);
            return true;
        }
        [[fallthrough]];
    case P::EndsWithPredicateOperatorType:
    case P::ContainsPredicateOperatorType:
    case P::LikePredicateOperatorType:
    case P::MatchesPredicateOperatorType:
        out = !v.isString() ? "0"
                            : "ns_strop(" + std::to_string(static_cast<int>(c.op)) + ", " + std::to_string(c.options) +
                                  ", " + col.expr + ", " + param(v) + ")";
        return true;
    case P::InPredicateOperatorType: return stringInComparison(c, folded, out);
    default: return false;
    }
}

bool SQLTranslator::stringInComparison(const Comparison& c, const std::string& folded, std::string& out) {
    const ns::Value& v = c.value;
    if (v.isString()) {
        // The column's text inside the given one.
        out = "ns_strop(" + std::to_string(static_cast<int>(P::ContainsPredicateOperatorType)) + ", " +
              std::to_string(c.options) + ", " + param(v) + ", " + c.column.expr + ")";
        return true;
    }
    if (!v.isArray() || v.empty()) {
        out = "0";
        return true;
    }
    const unsigned opts = c.options & kFoldOptions;
    std::string list;
    for (const auto& e : v.asArray()) {
        if (!e.isString()) return false;
        list += (list.empty() ? "" : ", ") + param(ns::Value(P::foldString(e.asString(), opts)));
    }
    out = guarded(folded + " IN (" + list + ")", c.negated);
    return true;
}

bool SQLTranslator::scalarComparison(const Comparison& c, std::string& out) {
    const Column& col = c.column;
    const AttributeDescription& attr = *col.attribute;
    const ns::Value& v = c.value;
    if (c.isEquality()) {
        if (v.isNull()) out = "(" + col.expr + c.is() + "NULL)";
        else if (!sameKind(attr, v)) out = c.neverEqual();
        else out = "(" + col.expr + c.is() + param(v) + ")";
        return true;
    }
    if (attr.attributeType() == BinaryDataAttributeType) return false;
    if (isOrdering(c.op)) {
        out = !sameKind(attr, v) ? "0" : guarded(col.expr + " " + sqlOrdering(c.op) + " " + param(v), c.negated);
        return true;
    }
    if (c.op == P::InPredicateOperatorType) {
        if (!v.isArray() || v.empty()) {
            out = "0";
            return true;
        }
        std::string list;
        for (const auto& e : v.asArray()) {
            if (!sameKind(attr, e)) return false;
            list += (list.empty() ? "" : ", ") + param(e);
        }
        out = guarded(col.expr + " IN (" + list + ")", c.negated);
        return true;
    }
    if (c.op == P::BetweenPredicateOperatorType) {
        if (!v.isArray() || v.size() != 2 || !sameKind(attr, v.at(0)) || !sameKind(attr, v.at(1))) return false;
        std::string lo = param(v.at(0));
        std::string hi = param(v.at(1));
        out = guarded(col.expr + " BETWEEN " + lo + " AND " + hi, c.negated);
        return true;
    }
    // Text operators on numbers and dates never hold.
    out = "0";
    return true;
}

} // namespace cd

#include "coredata/RelationshipDescription.h"

namespace cd {

DeleteRule RelationshipDescription::ruleNamed(const std::string& name, bool* ok) {
    if (ok) *ok = true;
    if (name == "nullify") return NullifyDeleteRule;
    if (name == "cascade") return CascadeDeleteRule;
    if (name == "deny") return DenyDeleteRule;
    if (name == "noAction" || name == "none") return NoActionDeleteRule;
    if (ok) *ok = false;
    return NullifyDeleteRule;
}

const char* RelationshipDescription::nameOfRule(DeleteRule rule) {
    switch (rule) {
    case NoActionDeleteRule: return "noAction";
    case NullifyDeleteRule: return "nullify";
    case CascadeDeleteRule: return "cascade";
    case DenyDeleteRule: return "deny";
    }
    return "nullify";
}

} // namespace cd

#pragma once
// Orders objects by the value at a key path, ascending or descending, with one of the
// platform's comparison selectors or a comparator of the caller's.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace ns {

class SortDescriptor {
public:
    // The selectors the system sorts with. Custom: a comparator function (given, or
    // registered by selector name with registerComparator).
    enum class Comparator { Compare, CaseInsensitiveCompare, LocalizedCompare, LocalizedCaseInsensitiveCompare,
                            LocalizedStandardCompare, Custom };
    // Negative, zero or positive, as the platform's ascending, same and descending.
    using Function = std::function<int(const Value&, const Value&)>;

    SortDescriptor(std::string key, bool ascending = true);
    // selector: "compare:", "caseInsensitiveCompare:", "localizedCompare:",
    // "localizedCaseInsensitiveCompare:", "localizedStandardCompare:" or a registered one.
    SortDescriptor(std::string key, bool ascending, std::string selector);
    SortDescriptor(std::string key, bool ascending, Function comparator);

    static SortDescriptor sortDescriptorWithKey(std::string key, bool ascending) {
        return SortDescriptor(std::move(key), ascending);
    }
    static SortDescriptor sortDescriptorWithKey(std::string key, bool ascending, std::string selector) {
        return SortDescriptor(std::move(key), ascending, std::move(selector));
    }

    // A comparator on values (not objects) reachable by selector name, so that a sort
    // descriptor can name it: registerComparator("mediaUnknownCompare:", fn).
    static void registerComparator(const std::string& selector, Function comparator);

    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }
    const std::string& selector() const { return selector_; }
    Comparator comparator() const { return comparator_; }
    SortDescriptor reversedSortDescriptor() const;

    // Compares the values at key() of two objects (dictionaries or objects), honouring
    // ascending(). An empty key compares the objects themselves.
    int compareObject(const Value& a, const Value& b) const;
    // Compares two already extracted values, honouring ascending(). nil sorts first.
    int compareValues(const Value& a, const Value& b) const;

    // Stable sort by the descriptors in turn.
    static void sortArray(Value::Array& objects, const std::vector<SortDescriptor>& descriptors);

    // The text comparisons behind the selectors (negative, zero, positive).
    static int compareStrings(const std::string& a, const std::string& b, Comparator comparator);
    // Any two values with the given text comparison: nil first, numbers by value,
    // dates by time, texts by comparator; values of different kinds by kind.
    static int compareAny(const Value& a, const Value& b, Comparator comparator);

private:
    std::string key_;
    bool ascending_ = true;
    std::string selector_ = "compare:";
    Comparator comparator_ = Comparator::Compare;
    Function custom_;
};

} // namespace ns

#include "foundation/SortDescriptor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/Predicate.h"
#include "foundation/Strings.h"

namespace ns {
namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, SortDescriptor::Function>& registry() {
    static std::map<std::string, SortDescriptor::Function> r;
    return r;
}

SortDescriptor::Function lookup(const std::string& selector) {
    std::lock_guard l(registryMutex());
    auto it = registry().find(selector);
    return it == registry().end() ? SortDescriptor::Function() : it->second;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int asciiCaseInsensitive(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int typeRank(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real: return 1;
    case Value::Type::String: return 2;
    case Value::Type::Date: return 3;
    case Value::Type::Data: return 4;
    case Value::Type::Array: return 5;
    case Value::Type::Dictionary: return 6;
    case Value::Type::Object: return 7;
    }
    return 8;
}

} // namespace

SortDescriptor::SortDescriptor(std::string key, bool ascending) : key_(std::move(key)), ascending_(ascending) {}

SortDescriptor::SortDescriptor(std::string key, bool ascending, std::string selector)
    : key_(std::move(key)), ascending_(ascending), selector_(std::move(selector)) {
    if (selector_ == "compare:" || selector_.empty()) {
        comparator_ = Comparator::Compare;
        selector_ = "compare:";
    } else if (selector_ == "caseInsensitiveCompare:") {
        comparator_ = Comparator::CaseInsensitiveCompare;
    } else if (selector_ == "localizedCompare:") {
        comparator_ = Comparator::LocalizedCompare;
    } else if (selector_ == "localizedCaseInsensitiveCompare:") {
        comparator_ = Comparator::LocalizedCaseInsensitiveCompare;
    } else if (selector_ == "localizedStandardCompare:") {
        comparator_ = Comparator::LocalizedStandardCompare;
    } else {
        comparator_ = Comparator::Custom;
        custom_ = lookup(selector_);
    }
}

SortDescriptor::SortDescriptor(std::string key, bool ascending, Function comparator)
    : key_(std::move(key)), ascending_(ascending), selector_(""), comparator_(Comparator::Custom),
      custom_(std::move(comparator)) {}

void SortDescriptor::registerComparator(const std::string& selector, Function comparator) {
    std::lock_guard l(registryMutex());
    registry()[selector] = std::move(comparator);
}

SortDescriptor SortDescriptor::reversedSortDescriptor() const {
    SortDescriptor r = *this;
    r.ascending_ = !ascending_;
    return r;
}

int SortDescriptor::compareValues(const Value& a, const Value& b) const {
    int r;
    if (comparator_ == Comparator::Custom) {
        Function f = custom_ ? custom_ : lookup(selector_);
        r = f ? sign(f(a, b)) : compareAny(a, b, Comparator::Compare);
    } else {
        r = compareAny(a, b, comparator_);
    }
    return ascending_ ? r : -r;
}

int SortDescriptor::compareObject(const Value& a, const Value& b) const {
    if (key_.empty() || key_ == "self" || key_ == "SELF") return compareValues(a, b);
    return compareValues(Predicate::valueForKeyPath(a, key_), Predicate::valueForKeyPath(b, key_));
}

void SortDescriptor::sortArray(Value::Array& objects, const std::vector<SortDescriptor>& descriptors) {
    if (descriptors.empty() || objects.size() < 2) return;
    // Extract every key once: key paths through objects are not free.
    std::vector<std::vector<Value>> keys(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        keys[i].reserve(descriptors.size());
        for (const auto& d : descriptors) {
            bool self = d.key().empty() || d.key() == "self" || d.key() == "SELF";
            keys[i].push_back(self ? objects[i] : Predicate::valueForKeyPath(objects[i], d.key()));
        }
    }
    std::vector<std::size_t> order(objects.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        for (std::size_t k = 0; k < descriptors.size(); ++k) {
            int r = descriptors[k].compareValues(keys[x][k], keys[y][k]);
            if (r != 0) return r < 0;
        }
        return false;
    });
    Value::Array sorted;
    sorted.reserve(objects.size());
    for (std::size_t i : order) sorted.push_back(std::move(objects[i]));
    objects = std::move(sorted);
}

int SortDescriptor::compareStrings(const std::string& a, const std::string& b, Comparator comparator) {
    // ASCII texts are the common case and need no Unicode work for the plain comparisons.
    bool ascii = isAscii(a) && isAscii(b);
    switch (comparator) {
    case Comparator::CaseInsensitiveCompare:
        return ascii ? asciiCaseInsensitive(a, b) : static_cast<int>(strings::caseInsensitiveCompare(a, b));
    case Comparator::LocalizedCompare: return strings::localizedCompare(a, b);
    case Comparator::LocalizedCaseInsensitiveCompare: return strings::localizedCaseInsensitiveCompare(a, b);
    case Comparator::LocalizedStandardCompare: return strings::localizedStandardCompare(a, b);
    case Comparator::Compare:
    case Comparator::Custom:
    default: return ascii ? sign(a.compare(b)) : static_cast<int>(strings::compare(a, b));
    }
}

int SortDescriptor::compareAny(const Value& a, const Value& b, Comparator comparator) {
    int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (a.type()) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
        if (!a.isReal() && !b.isReal()) {
            std::int64_t x = a.asInt(), y = b.asInt();
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            double x = a.asDouble(), y = b.asDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case Value::Type::String: return compareStrings(a.asString(), b.asString(), comparator);
    case Value::Type::Date: {
        double x = a.asDate().timeIntervalSinceReferenceDate(), y = b.asDate().timeIntervalSinceReferenceDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Value::Type::Data: {
        const Bytes& x = a.asData();
        const Bytes& y = b.asData();
        if (x == y) return 0;
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : 1;
    }
    case Value::Type::Array: {
        const auto& x = a.asArray();
        const auto& y = b.asArray();
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            int r = compareAny(x[i], y[i], comparator);
            if (r) return r;
        }
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    default: return 0;
    }
}

} // namespace ns

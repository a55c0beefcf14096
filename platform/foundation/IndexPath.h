#pragma once
// A path of indexes into nested arrays; tables use (section, row), collections
// (section, item). A value type: a missing path is std::optional<IndexPath>.
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace ns {

class IndexPath {
public:
    IndexPath() = default;
    IndexPath(std::initializer_list<int> indexes) : indexes_(indexes) {}
    explicit IndexPath(std::vector<int> indexes) : indexes_(std::move(indexes)) {}

    static IndexPath indexPathForRow(int row, int section) { return IndexPath{section, row}; }
    static IndexPath indexPathForItem(int item, int section) { return IndexPath{section, item}; }
    static IndexPath indexPathWithIndex(int index) { return IndexPath{index}; }

    std::size_t length() const { return indexes_.size(); }
    // The index at a position; -1 beyond the end (the platform answers NSNotFound).
    int indexAtPosition(std::size_t position) const {
        return position < indexes_.size() ? indexes_[position] : -1;
    }
    int section() const { return indexAtPosition(0); }
    int row() const { return indexAtPosition(1); }
    int item() const { return indexAtPosition(1); }
    const std::vector<int>& indexes() const { return indexes_; }

    IndexPath indexPathByAddingIndex(int index) const {
        IndexPath p = *this;
        p.indexes_.push_back(index);
        return p;
    }
    IndexPath indexPathByRemovingLastIndex() const {
        IndexPath p = *this;
        if (!p.indexes_.empty()) p.indexes_.pop_back();
        return p;
    }

    // Lexicographic, a shorter prefix first (the platform's compare:).
    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;

    // "{0, 1}"
    std::string description() const {
        std::string s = "{";
        for (std::size_t i = 0; i < indexes_.size(); ++i) {
            if (i) s += ", ";
            s += std::to_string(indexes_[i]);
        }
        return s + "}";
    }

private:
    std::vector<int> indexes_;
};

} // namespace ns

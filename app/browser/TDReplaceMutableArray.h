#pragma once
// Objects by index with holes (the page-view pool, the tab switcher's previews).
#include <cstddef>
#include <vector>

#include "foundation/Object.h"

class TDReplaceMutableArray : public ns::Object {
public:
    TDReplaceMutableArray() = default;
    explicit TDReplaceMutableArray(std::size_t capacity) : array_(capacity) {}

    // Null is ignored; holes pad the array up to index.
    void setObject(const ns::Ref<ns::Object>& object, std::size_t index);
    // Null past the end and for a hole.
    ns::Ref<ns::Object> objectAtIndex(std::size_t index) const;
    void removeObjectAtIndex(std::size_t index);
    void removeAllObjects() { array_.clear(); }
    std::size_t count() const { return array_.size(); }

private:
    std::vector<ns::Ref<ns::Object>> array_;
};

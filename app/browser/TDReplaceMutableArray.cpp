/*
 * Keeps objects by index, filling the gap with null when one is set past the end; removing one
 * closes its place and moves the later objects down by one.
 */
#include "browser/TDReplaceMutableArray.h"

void TDReplaceMutableArray::setObject(const ns::Ref<ns::Object>& object, std::size_t index) {
    if (!object) return;
    if (array_.size() <= index) array_.resize(index + 1);
    array_[index] = object;
}

ns::Ref<ns::Object> TDReplaceMutableArray::objectAtIndex(std::size_t index) const {
    return index < array_.size() ? array_[index] : nullptr;
}

void TDReplaceMutableArray::removeObjectAtIndex(std::size_t index) {
    if (index < array_.size()) array_.erase(array_.begin() + std::ptrdiff_t(index));
}

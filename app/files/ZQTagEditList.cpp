#include "files/ZQTagEditList.h"

bool ZQTagEditList::present(const ns::Ref<ui::ViewController>& presenter, std::vector<ns::Ref<ZeltoMediaItem>> items,
                            const ns::Ref<ZeltoMediaItem>& current, bool multiple) {
    items_ = std::move(items);
    std::vector<ns::Ref<ns::Object>> objects;
    if (multiple)
        for (auto& i : items_) objects.push_back(i);
    else if (current)
        objects.push_back(current);
    editor_ = ZeltoMediaTagEditorServices::present(presenter, weakSelf<ZQTagEditList>(), objects);
    return editor_ != nullptr;
}

std::size_t ZQTagEditList::indexOf(const ns::Ref<ns::Object>& object) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == object) return i;
    return items_.size();
}

unsigned ZQTagEditList::tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) {
    std::size_t i = indexOf(object);
    return i < items_.size() ? static_cast<unsigned>(i) : kNotFound;
}

unsigned ZQTagEditList::tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) { return static_cast<unsigned>(items_.size()); }

ns::Ref<ns::Object> ZQTagEditList::tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) {
    if (items_.empty()) return nullptr;
    std::size_t i = indexOf(editor.currentItem());
    return i == 0 || i >= items_.size() ? items_.back() : items_[i - 1];
}

ns::Ref<ns::Object> ZQTagEditList::tagEditorQueryNext(ZeltoMediaTagEditor& editor) {
    if (items_.empty()) return nullptr;
    std::size_t i = indexOf(editor.currentItem());
    return i + 1 >= items_.size() ? items_.front() : items_[i + 1];
}

std::optional<ns::Ref<ns::Object>> ZQTagEditList::tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) {
    if (index >= items_.size()) return ns::Ref<ns::Object>();
    return ns::Ref<ns::Object>(items_[index]);
}

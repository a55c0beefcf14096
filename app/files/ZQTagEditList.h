#pragma once
// The list the tag editor steps through when the Files tab opens it: the items'
// positions, their count, and previous and next that wrap at the ends.
#include <memory>
#include <vector>

#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"

class ZQTagEditList : public ns::Object, public ZeltoMediaTagEditorDelegate {
public:
    // Opens the editor from presenter on current (or, with several, on all of them
    // at once); false when no editor is installed.
    bool present(const ns::Ref<ui::ViewController>& presenter, std::vector<ns::Ref<ZeltoMediaItem>> items,
                 const ns::Ref<ZeltoMediaItem>& current, bool multiple);
    const std::vector<ns::Ref<ZeltoMediaItem>>& items() const { return items_; }

    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) override;
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override;
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) override;
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& editor) override;
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return items_.size() > 1; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return items_.size() > 1; }
    void tagEditorDidClose(ZeltoMediaTagEditor&) override { editor_.reset(); }
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) override;

private:
    std::size_t indexOf(const ns::Ref<ns::Object>& object) const;
    std::vector<ns::Ref<ZeltoMediaItem>> items_;
    std::shared_ptr<ZeltoMediaTagEditor> editor_;
};

#include "medialibrary/ZeltoMediaTagEditorServices.h"

#include <algorithm>

#include "foundation/Singletons.h"
#include "uikit/NavigationController.h"
#include "uikit/ViewController.h"

namespace {

// The owner's list for callers that hand over a plain list.
class ListOwner : public ns::Object, public ZeltoMediaTagEditorDelegate {
public:
    std::vector<ns::Ref<ns::Object>> list;
    ZeltoMediaTagEditorServices::CloseBlock onClose;

    unsigned indexOf(const ns::Ref<ns::Object>& o) const {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == o) return unsigned(i);
        return kNotFound;
    }
    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& o) override { return indexOf(o); }
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override { return unsigned(list.size()); }
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& e) override {
        if (list.empty()) return nullptr;
        unsigned i = indexOf(e.currentItem());
        return list[i == kNotFound || i == 0 ? list.size() - 1 : i - 1];
    }
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& e) override {
        if (list.empty()) return nullptr;
        unsigned i = indexOf(e.currentItem());
        return list[i == kNotFound || i + 1 >= list.size() ? 0 : i + 1];
    }
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return list.size() > 1; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return list.size() > 1; }
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned i) override {
        return i < list.size() ? list[i] : nullptr;
    }
    void tagEditorDidClose(ZeltoMediaTagEditor& e) override;
};

// Held as a singleton so that a test's reset forgets it.
struct Holder : ns::Object {
    ZeltoMediaTagEditorServices::Factory factory;
    // The list owners of open editors (the editor holds its delegate weakly).
    std::vector<ns::Ref<ListOwner>> owners;
};
ns::Ref<Holder> holder() {
    return ns::Singleton<Holder>::get([] { return ns::make<Holder>(); });
}
void ListOwner::tagEditorDidClose(ZeltoMediaTagEditor& e) {
    auto keep = self<ListOwner>();
    auto& owners = holder()->owners;
    owners.erase(std::remove(owners.begin(), owners.end(), keep), owners.end());
    if (onClose) onClose(e.doneClicked(), e.modified());
}

} // namespace

void ZeltoMediaTagEditorServices::install(Factory factory) { holder()->factory = std::move(factory); }

bool ZeltoMediaTagEditorServices::isInstalled() { return static_cast<bool>(holder()->factory); }

std::shared_ptr<ZeltoMediaTagEditor> ZeltoMediaTagEditorServices::makeEditor() {
    auto& f = holder()->factory;
    return f ? f() : nullptr;
}

std::shared_ptr<ZeltoMediaTagEditor> ZeltoMediaTagEditorServices::present(
    const ns::Ref<ui::ViewController>& presenter, const ns::Weak<ZeltoMediaTagEditorDelegate>& delegate,
    const std::vector<ns::Ref<ns::Object>>& objects) {
    if (!presenter || objects.empty()) return nullptr;
    auto editor = makeEditor();
    if (!editor) return nullptr;
    editor->setDelegate(delegate);
    auto nav = ns::make<ui::NavigationController>(editor->editorViewController());
    if (objects.size() == 1)
        editor->setCurrentItem(objects.front());
    else
        editor->setMultiItems(objects);
    presenter->presentViewController(nav, true);
    return editor;
}

std::shared_ptr<ZeltoMediaTagEditor> ZeltoMediaTagEditorServices::presentForList(
    const ns::Ref<ui::ViewController>& presenter, const std::vector<ns::Ref<ns::Object>>& list,
    const ns::Ref<ns::Object>& current, bool multiple, CloseBlock onClose) {
    if (list.empty() && !current) return nullptr;
    auto owner = ns::make<ListOwner>();
    owner->list = list.empty() ? std::vector<ns::Ref<ns::Object>>{current} : list;
    owner->onClose = std::move(onClose);
    std::vector<ns::Ref<ns::Object>> objects =
        multiple && owner->list.size() > 1 ? owner->list : std::vector<ns::Ref<ns::Object>>{current ? current : owner->list.front()};
    auto editor = present(presenter, owner, objects);
    if (editor) holder()->owners.push_back(owner);
    return editor;
}

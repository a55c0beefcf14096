#include "medialibrary/ZeltoMediaTagEditorServices.h"

#include "foundation/Singletons.h"
#include "uikit/NavigationController.h"
#include "uikit/ViewController.h"

namespace {
// Held as a singleton so that a test's reset forgets it.
struct Holder : ns::Object {
    ZeltoMediaTagEditorServices::Factory factory;
};
ns::Ref<Holder> holder() {
    return ns::Singleton<Holder>::get([] { return ns::make<Holder>(); });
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

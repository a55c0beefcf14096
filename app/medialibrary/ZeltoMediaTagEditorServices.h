#pragma once
// The tag editor lives in a subsystem above every screen that opens it (the
// Files tab, the library screens, the player screen). They reach it through
// this slot: the editor installs its factory at start-up, the callers create,
// fill and present it here and follow it as its ZeltoMediaTagEditorDelegate.
// Without an installed editor nothing opens. Main thread only.
//
//   auto editor = ZeltoMediaTagEditorServices::present(self, self, {item});
//   // later, in tagEditorDidClose(editor): editor.doneClicked(), editor.modified()
#include <functional>
#include <optional>
#include <vector>

#include "foundation/Object.h"

namespace ui {
class ViewController;
}
class ZeltoMediaTagEditorDelegate;

// What callers see of the editor (ZeltoMediaTagEditViewController).
class ZeltoMediaTagEditor {
public:
    virtual ~ZeltoMediaTagEditor() = default;
    // The edited objects: media items, albums, album artists or performers.
    virtual void setCurrentItem(const ns::Ref<ns::Object>& object) = 0;
    virtual void setMultiItems(const std::vector<ns::Ref<ns::Object>>& objects) = 0;
    virtual ns::Ref<ns::Object> currentItem() const = 0;
    virtual void setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& delegate) = 0;
    // The owner's list changed.
    virtual void reload() = 0;
    // YES when the editor closed through Done / when a save changed something.
    virtual bool doneClicked() const = 0;
    virtual bool modified() const = 0;
    // The editor as a view controller (to wrap and present).
    virtual ns::Ref<ui::ViewController> editorViewController() = 0;
};

// The owner's list of objects. Optional questions answer nullopt when the
// owner does not answer them.
class ZeltoMediaTagEditorDelegate {
public:
    static constexpr unsigned kNotFound = 2147483647;
    virtual ~ZeltoMediaTagEditorDelegate() = default;
    virtual unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) = 0;
    virtual unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) = 0;
    // Wrapping at the ends; nil stays.
    virtual ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor&) = 0;
    virtual ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor&) = 0;
    virtual std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) { return std::nullopt; }
    virtual std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) { return std::nullopt; }
    virtual void tagEditorDidClose(ZeltoMediaTagEditor&) {}
    virtual std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned) {
        return std::nullopt;
    }
};

class ZeltoMediaTagEditorServices {
public:
    using Factory = std::function<std::shared_ptr<ZeltoMediaTagEditor>()>;
    static void install(Factory factory);
    static bool isInstalled();
    // A new editor, or null when none is installed.
    static std::shared_ptr<ZeltoMediaTagEditor> makeEditor();
    // Makes an editor, sets the delegate, wraps it as root of a navigation
    // controller, hands it the objects (one: setCurrentItem, more: setMultiItems)
    // and presents it modally from presenter, animated. Null when no editor is
    // installed or objects is empty. The caller keeps the result while it is open.
    static std::shared_ptr<ZeltoMediaTagEditor> present(const ns::Ref<ui::ViewController>& presenter,
                                                        const ns::Weak<ZeltoMediaTagEditorDelegate>& delegate,
                                                        const std::vector<ns::Ref<ns::Object>>& objects);
    // For callers without a delegate of their own: the slot follows the list
    // (Previous and Next wrap through it) and calls onClose(doneClicked,
    // modified) when the editor closes. multiple: edit all of list at once;
    // otherwise the editor opens on current.
    using CloseBlock = std::function<void(bool doneClicked, bool modified)>;
    static std::shared_ptr<ZeltoMediaTagEditor> presentForList(const ns::Ref<ui::ViewController>& presenter,
                                                               const std::vector<ns::Ref<ns::Object>>& list,
                                                               const ns::Ref<ns::Object>& current, bool multiple,
                                                               CloseBlock onClose = nullptr);
};

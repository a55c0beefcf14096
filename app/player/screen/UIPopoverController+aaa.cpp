#include "playerscreen/UIPopoverController+aaa.h"

#include <algorithm>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/PopoverController.h"

namespace {

// Per popover: whether its presentation is counted, and whether its dismissal was.
struct Mark {
    ns::Weak<ui::PopoverController> popover;
    bool counted = false;
    bool statDone = false;
};

struct PopoverCount : ns::Object {
    int count = 0;
    std::vector<Mark> marks;

    Mark& markOf(ui::PopoverController& p) {
        std::erase_if(marks, [](const Mark& m) { return m.popover.expired(); });
        for (auto& m : marks)
            if (m.popover.lock().get() == &p) return m;
        marks.push_back({std::static_pointer_cast<ui::PopoverController>(p.shared_from_this())});
        return marks.back();
    }
};

PopoverCount& state() { return *ns::Singleton<PopoverCount>::get(); }

void presented(ui::PopoverController& p) {
    auto& s = state();
    Mark& m = s.markOf(p);
    // Shown again (moved to a new anchor), it is counted again, but only once while open.
    m.statDone = false;
    if (m.counted) return;
    m.counted = true;
    ++s.count;
}

// By code or by the user, whichever comes first.
void dismissed(ui::PopoverController& p) {
    auto& s = state();
    Mark& m = s.markOf(p);
    if (m.statDone) return;
    m.statDone = true;
    m.counted = false;
    if (s.count > 0) --s.count;
    if (s.count == 0) ns::NotificationCenter::defaultCenter().post(UIPopoverControllerCountIs0);
}

} // namespace

void POPOPVERSWIZZLER::install() {
    ui::PopoverController::setHooks({.willPresent = presented,
                                     .didDismiss = [](ui::PopoverController& p, bool) { dismissed(p); }});
}

int POPOPVERSWIZZLER::count() {
    auto s = ns::Singleton<PopoverCount>::peek();
    return s ? s->count : 0;
}

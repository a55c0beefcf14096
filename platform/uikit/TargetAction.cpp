#include "uikit/TargetAction.h"

#include "foundation/Properties.h"
#include "foundation/Value.h"

namespace ui {

bool TargetAction::send(ns::Object* sender) const {
    ns::Ref<ns::Object> t = target.lock();
    if (hasTarget && !t) return false;
    if (block) {
        block(sender);
        return true;
    }
    if (!t || selector.empty()) return false;
    if (!ns::Selectors::respondsTo(*t, selector)) return false;
    std::vector<ns::Value> args;
    if (sender) args.emplace_back(sender->weak_from_this().lock());
    ns::Selectors::perform(*t, selector, args);
    return true;
}

bool TargetAction::matches(const ns::Object* t, const std::string& sel) const {
    if (t && target.lock().get() != t) return false;
    return sel.empty() || sel == selector;
}

void sendActions(const std::vector<TargetAction>& actions, ns::Object* sender) {
    std::vector<TargetAction> copy = actions;
    for (const auto& a : copy) a.send(sender);
}

} // namespace ui

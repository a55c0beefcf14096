#pragma once
// Target-action pairs of controls, bar button items and gesture recognizers.
// The target is held weakly; an action whose target has gone does nothing. The
// action is either a block or a selector name performed through ns::Selectors
// with the sender as its one argument.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace ui {

using Action = std::function<void(ns::Object* sender)>;

struct TargetAction {
    ns::Weak<ns::Object> target;
    bool hasTarget = false; // false: a nil target, the action always runs
    std::string selector;   // the action's name ("buttonClick:"), may be empty for blocks
    Action block;

    TargetAction() = default;
    TargetAction(const ns::Ref<ns::Object>& t, Action a, std::string sel = "")
        : target(t), hasTarget(t != nullptr), selector(std::move(sel)), block(std::move(a)) {}
    TargetAction(const ns::Ref<ns::Object>& t, std::string sel)
        : target(t), hasTarget(t != nullptr), selector(std::move(sel)) {}

    bool isAlive() const { return !hasTarget || !target.expired(); }
    // Runs the action; false when the target has gone or nothing answers the selector.
    bool send(ns::Object* sender) const;
    // Matches removeTarget:action: (a null target or an empty selector matches any).
    bool matches(const ns::Object* t, const std::string& sel) const;
};

// Sends every live action of the list in order (a copy, so actions may change the list).
void sendActions(const std::vector<TargetAction>& actions, ns::Object* sender);

} // namespace ui

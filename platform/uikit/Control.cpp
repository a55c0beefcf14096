#include "uikit/Control.h"

#include <algorithm>

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    screenChanged();
    stateChanged();
}

void Control::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    screenChanged();
    stateChanged();
}

void Control::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    screenChanged();
    stateChanged();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::addTarget(const ns::Ref<ns::Object>& target, Action action, unsigned events, std::string selector) {
    actions_.push_back({TargetAction(target, std::move(action), std::move(selector)), events});
}

void Control::addTarget(const ns::Ref<ns::Object>& target, const std::string& selector, unsigned events) {
    // The platform adds a target-action pair once per event.
    for (auto& e : actions_)
        if (!e.action.block && e.action.selector == selector && e.action.target.lock() == target) {
            e.events |= events;
            return;
        }
    actions_.push_back({TargetAction(target, selector), events});
}

void Control::removeTarget(const ns::Object* target, const std::string& selector, unsigned events) {
    for (auto& e : actions_)
        if (e.action.matches(target, selector)) e.events &= ~events;
    std::erase_if(actions_, [](const Entry& e) { return e.events == 0 || !e.action.isAlive(); });
}

std::vector<ns::Ref<ns::Object>> Control::allTargets() const {
    std::vector<ns::Ref<ns::Object>> out;
    for (auto& e : actions_)
        if (auto t = e.action.target.lock(); t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
}

unsigned Control::allControlEvents() const {
    unsigned m = 0;
    for (auto& e : actions_) m |= e.events;
    return m;
}

std::vector<std::string> Control::actionsForTarget(const ns::Object* target, unsigned event) const {
    std::vector<std::string> out;
    for (auto& e : actions_)
        if ((e.events & event) && e.action.target.lock().get() == target) out.push_back(e.action.selector);
    return out;
}

void Control::sendActionsForControlEvents(unsigned events) {
    ns::Ref<ns::Object> keep = shared_from_this();
    std::vector<TargetAction> todo;
    for (auto& e : actions_)
        if (e.events & events) todo.push_back(e.action);
    for (auto& a : todo) a.send(this);
}

bool Control::beginTrackingWithTouch(Touch&, Event*) { return true; }
bool Control::continueTrackingWithTouch(Touch&, Event*) { return true; }
void Control::endTrackingWithTouch(Touch*, Event*) {}
void Control::cancelTrackingWithEvent(Event*) {}

namespace {
// The platform keeps a touch "inside" a little beyond the bounds.
bool insideForTracking(const View& v, Point p) { return v.bounds().insetBy(-70, -70).contains(p); }
} // namespace

void Control::touchesBegan(const TouchSet& touches, Event* event) {
    if (!enabled_ || touches.empty()) return;
    Touch& t = *touches.front();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(t, event);
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount() > 1 ? (ControlEventTouchDown | ControlEventTouchDownRepeat)
                                                 : ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, Event* event) {
    if (!enabled_ || touches.empty()) return;
    Touch& t = *touches.front();
    bool inside = insideForTracking(*this, t.locationInView(this));
    bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    if (tracking_) tracking_ = continueTrackingWithTouch(t, event);
    unsigned ev = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (inside != was) ev |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(ev);
}

void Control::touchesEnded(const TouchSet& touches, Event* event) {
    if (!enabled_ || touches.empty()) return;
    Touch& t = *touches.front();
    bool inside = insideForTracking(*this, t.locationInView(this));
    touchInside_ = inside;
    setHighlighted(false);
    if (tracking_) endTrackingWithTouch(&t, event);
    tracking_ = false;
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet&, Event* event) {
    setHighlighted(false);
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    sendActionsForControlEvents(ControlEventTouchCancel);
}

} // namespace ui

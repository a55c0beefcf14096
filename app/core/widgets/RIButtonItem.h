#pragma once
// A button's label with the blocks its tap runs, for alerts and sheets built from items.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Object.h"

class RIButtonItem : public ns::Object {
public:
    using Action = std::function<void()>;
    // The first field's text (trimmed) and, for login and password, the second as typed.
    using ActionWithText = std::function<void(const std::string& text, const std::optional<std::string>& second)>;

    static ns::Ref<RIButtonItem> item() { return ns::make<RIButtonItem>(); }
    static ns::Ref<RIButtonItem> itemWithLabel(std::string label) {
        auto i = item();
        i->setLabel(std::move(label));
        return i;
    }

    const std::string& label() const { return label_; }
    void setLabel(std::string l) { label_ = std::move(l); }
    const Action& action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    const ActionWithText& actionWithText() const { return actionWithText_; }
    void setActionWithText(ActionWithText a) { actionWithText_ = std::move(a); }

private:
    std::string label_;
    Action action_;
    ActionWithText actionWithText_;
};

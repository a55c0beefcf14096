#pragma once
// Alerts built from button items: each button runs its item's block when it
// dismisses the alert; with text fields, the typed text goes to the item.
#include <vector>

#include "core/widgets/RIButtonItem.h"
#include "uikit/AlertView.h"

class UIAlertViewBlocks : public ui::AlertView, public ui::AlertViewDelegate {
public:
    UIAlertViewBlocks(std::string title, std::string message, std::optional<std::string> cancelTitle);

    // The cancel item's button has index 0 and the others follow; without one they start at 0.
    static ns::Ref<UIAlertViewBlocks> initWithTitle(const std::string& title, const std::string& message,
                                                    const ns::Ref<RIButtonItem>& cancelButtonItem,
                                                    const std::vector<ns::Ref<RIButtonItem>>& otherButtonItems);
    int addButtonItem(const ns::Ref<RIButtonItem>& item);
    const std::vector<ns::Ref<RIButtonItem>>& buttonItems() const { return items_; }

    void didDismissWithButtonIndex(ui::AlertView&, int index) override;

private:
    std::vector<ns::Ref<RIButtonItem>> items_;
};

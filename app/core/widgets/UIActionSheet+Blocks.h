#pragma once
// Action sheets built from button items, with a dismissal action and an action
// run 0.1 s after each rotation while the sheet is up.
#include <functional>
#include <vector>

#include "core/widgets/RIButtonItem.h"
#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"

class UIActionSheetBlocks : public ui::ActionSheet, public ui::ActionSheetDelegate {
public:
    explicit UIActionSheetBlocks(std::string title);
    ~UIActionSheetBlocks() override;

    // Buttons: the other items in order, then the destructive one, then cancel.
    static ns::Ref<UIActionSheetBlocks> initWithTitle(const std::string& title,
                                                      const ns::Ref<RIButtonItem>& cancelButtonItem,
                                                      const ns::Ref<RIButtonItem>& destructiveButtonItem,
                                                      const std::vector<ns::Ref<RIButtonItem>>& otherButtonItems);
    int addButtonItem(const ns::Ref<RIButtonItem>& item);
    const std::vector<ns::Ref<RIButtonItem>>& buttonItems() const { return items_; }

    const std::function<void()>& dismissalAction() const { return dismissalAction_; }
    void setDismissalAction(std::function<void()> a) { dismissalAction_ = std::move(a); }
    const std::function<void()>& orientationAction() const { return orientationAction_; }
    void setOrientationAction(std::function<void()> a) { orientationAction_ = std::move(a); }

    void didDismissWithButtonIndex(ui::ActionSheet&, int index) override;

private:
    void stopObserving();
    std::vector<ns::Ref<RIButtonItem>> items_;
    std::function<void()> dismissalAction_, orientationAction_;
    ns::NotificationCenter::Token observer_ = 0;
};

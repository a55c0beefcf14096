#pragma once
// An action sheet: a title and buttons (a destructive one first, a cancel one
// last, when given to the constructor), shown from a view, a tab bar, a toolbar,
// a bar button item or a rectangle. On a tablet it shows in a popover without
// its cancel button, and a tap beside it cancels it. While up it sits in the
// overlay window and the class keeps it alive.
//
// Delegate methods whose selector starts with "actionSheet:" are named after the
// next segment: actionSheet:clickedButtonAtIndex: is clickedButtonAtIndex(sheet, i).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace ui {

class ActionSheet;
class TabBar;
class Toolbar;
class BarButtonItem;

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int) {}
    virtual void actionSheetCancel(ActionSheet&) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int) {}
};

class ActionSheet : public View {
public:
    ActionSheet(std::string title, const ns::Weak<ActionSheetDelegate>& delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    ActionSheet() : ActionSheet("") {}
    ~ActionSheet() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    ActionSheetDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ActionSheetDelegate>& d) { delegate_ = d; }
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

    int addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int i);
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int i) { destructiveIndex_ = i; }
    int firstOtherButtonIndex() const;

    void showInView(const ns::Ref<View>& view);
    void showFromTabBar(const ns::Ref<TabBar>& tabBar);
    void showFromToolbar(const ns::Ref<Toolbar>& toolbar);
    void showFromBarButtonItem(const ns::Ref<BarButtonItem>& item, bool animated);
    void showFromRect(const Rect& rect, const ns::Ref<View>& view, bool animated);
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return visible_; }
    // Where it was shown from ("view", "tabBar", "toolbar", "barButtonItem", "rect").
    const std::string& presentedFrom() const { return from_; }

    static std::vector<ns::Ref<ActionSheet>> visibleSheets();
    static ns::Ref<ActionSheet> topSheet();

    // Class-wide hooks run before every show and every dismissal (taps included).
    struct Hooks {
        std::function<void(ActionSheet&)> willShow, willDismiss;
    };
    static void setHooks(Hooks hooks);

    // --- what a person (or the system) does ---
    // A tap on a button: clickedButtonAtIndex, willDismiss, then didDismiss on the next turn.
    void tapButtonAtIndex(int index);
    // A tap beside a tablet's sheet: as a tap on the cancel button (nothing on a phone).
    void tapOutside();
    // The system cancels the sheet: actionSheetCancel, then a dismissal with the cancel index.
    void cancelBySystem();
    const std::vector<ns::Ref<Button>>& buttonViews() const { return buttons_; }
    const ns::Ref<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    // The grounds of the buttons, the panel, and on a tablet the popover's rim and arrow.
    void drawRect(const Rect& rect) override;

private:
    void present(const std::string& from, const ns::Ref<View>& anchor, const Rect& rect);
    void finishDismiss(int index, bool animated);
    bool inPopover() const;
    void applyLook();
    // Whether the tablet's sheet stands below its anchor (arrow up).
    bool arrowUp() const;
    std::string title_;
    ns::Weak<ActionSheetDelegate> delegate_;
    std::vector<ns::Ref<Button>> buttons_;
    ns::Ref<Label> titleLabel_;
    int cancelIndex_ = -1, destructiveIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    bool visible_ = false;
    std::string from_;
    Rect anchorRect_;
};

} // namespace ui

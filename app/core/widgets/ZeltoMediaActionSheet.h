/*
 * Declares an action sheet that acts as its own delegate: the platform's messages arrive at the
 * overrides, which handle them and pass them on to the forwarded delegate. The static forms and
 * the member presentations share their names and are told apart by their arguments, and both lead
 * to enterCount, where counted_ prevents double counting. An orientation callback ties a sheet to
 * the class-wide list until it is released.
 */
#pragma once
// An action sheet with one block callback for the tapped index. The class counts
// the sheets that exist (from creation through its forms, or first presentation,
// until destruction) and posts a notification at each change; a sheet with an
// orientation callback is dismissed when the interface rotates, and the callback
// runs 0.1 s later so that its caller can present it again. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/ActionSheet.h"
#include "uikit/BarButtonItem.h"
#include "uikit/TabBar.h"
#include "uikit/Toolbar.h"

// No object, no user info; observers read instanceCount().
inline constexpr const char* ZeltoMediaActionSheetDidChangeInstanceCountNotification =
    "ZeltoMediaActionSheetDidChangeInstanceCountNotification";

// Needs to be owned through ns::Ref, because it hands out references to itself. The delegate slot
// holds the sheet, so listeners belong in setForwardedDelegate; replacing the delegate would cut
// off callback_.
class ZeltoMediaActionSheet : public ui::ActionSheet, public ui::ActionSheetDelegate {
public:
    using Callback = std::function<void(ZeltoMediaActionSheet&, int buttonIndex)>;
    using Init = std::function<void(ZeltoMediaActionSheet&)>;

    // Neither counts the sheet nor makes it its own delegate; initWithTitle and the one-call forms
    // do both.
    ZeltoMediaActionSheet(std::string title, std::optional<std::string> cancelButtonTitle,
                          std::optional<std::string> destructiveButtonTitle);
    // Runs the destruction callback after the count has gone down. The sheet can no longer be
    // referenced then, so that callback must not rely on it.
    ~ZeltoMediaActionSheet() override;

    // The sheet is counted at once though not yet shown, and leaves the count only when the last
    // reference goes.
    static ns::Ref<ZeltoMediaActionSheet> initWithTitle(const std::string& title, Callback callback,
                                                        std::optional<std::string> cancelButtonTitle,
                                                        std::optional<std::string> destructiveButtonTitle,
                                                        const std::vector<std::string>& otherButtonTitles);

    // Includes sheets made but not presented, and those dismissed but still referenced; 0 when no
    // class state exists yet.
    static int instanceCount();

    // The one-call forms: made, counted, set up by init, presented.
    static ns::Ref<ZeltoMediaActionSheet> showInView(const ns::Ref<ui::View>& view, const std::string& title, Init init,
                                                     Callback callback, std::optional<std::string> cancelButtonTitle,
                                                     std::optional<std::string> destructiveButtonTitle,
                                                     const std::vector<std::string>& otherButtonTitles);
    static ns::Ref<ZeltoMediaActionSheet> showFromToolbar(const ns::Ref<ui::Toolbar>& toolbar, const std::string& title,
                                                          Init init, Callback callback,
                                                          std::optional<std::string> cancelButtonTitle,
                                                          std::optional<std::string> destructiveButtonTitle,
                                                          const std::vector<std::string>& otherButtonTitles);
    static ns::Ref<ZeltoMediaActionSheet> showFromTabBar(const ns::Ref<ui::TabBar>& tabBar, const std::string& title,
                                                         Init init, Callback callback,
                                                         std::optional<std::string> cancelButtonTitle,
                                                         std::optional<std::string> destructiveButtonTitle,
                                                         const std::vector<std::string>& otherButtonTitles);
    static ns::Ref<ZeltoMediaActionSheet> showFromBarButtonItem(const ns::Ref<ui::BarButtonItem>& item, bool animated,
                                                                const std::string& title, Init init, Callback callback,
                                                                std::optional<std::string> cancelButtonTitle,
                                                                std::optional<std::string> destructiveButtonTitle,
                                                                const std::vector<std::string>& otherButtonTitles);
    static ns::Ref<ZeltoMediaActionSheet> showFromRect(const ui::Rect& rect, const ns::Ref<ui::View>& view,
                                                       bool animated, const std::string& title, Init init,
                                                       Callback callback, std::optional<std::string> cancelButtonTitle,
                                                       std::optional<std::string> destructiveButtonTitle,
                                                       const std::vector<std::string>& otherButtonTitles);

    // The platform's presentation, then counting.
    void showInView(const ns::Ref<ui::View>& view);
    void showFromToolbar(const ns::Ref<ui::Toolbar>& toolbar);
    void showFromTabBar(const ns::Ref<ui::TabBar>& tabBar);
    void showFromBarButtonItem(const ns::Ref<ui::BarButtonItem>& item, bool animated);
    void showFromRect(const ui::Rect& rect, const ns::Ref<ui::View>& view, bool animated);

    // Another object gets every delegate message after the sheet's own handling.
    void setForwardedDelegate(const ns::Weak<ui::ActionSheetDelegate>& d) { forwarded_ = d; }
    // Null when none is set or it has been destroyed. The pointer keeps nothing alive, so it holds
    // only as long as the delegate's owner does.
    ui::ActionSheetDelegate* forwardedDelegate() const { return forwarded_.lock().get(); }

    const Callback& callback() const { return callback_; }
    // Capturing a strong reference to the sheet here would keep it alive through its own member;
    // the callback receives the sheet as its first argument instead.
    void setCallback(Callback c) { callback_ = std::move(c); }
    // Runs when the sheet is destroyed.
    const std::function<void()>& destructionCallback() const { return destructionCallback_; }
    // A strong reference to the sheet inside this callback would keep the destructor, and so the
    // callback, from ever running.
    void setDestructionCallback(std::function<void()> c) { destructionCallback_ = std::move(c); }
    // Empty again after a rotation, a dismissal or a cancel, so a sheet presented again needs it
    // set anew.
    const std::function<void()>& orientationDidChangeCallback() const { return orientationCallback_; }
    // Replaces any earlier callback; an empty one takes the sheet off the rotation list.
    void setOrientationDidChangeCallback(std::function<void()> c);

    void clickedButtonAtIndex(ui::ActionSheet&, int index) override;
    // Handled like a dismissal, with the cancel button's index given to the callback.
    void actionSheetCancel(ui::ActionSheet&) override;
    void willPresentActionSheet(ui::ActionSheet&) override;
    void didPresentActionSheet(ui::ActionSheet&) override;
    void willDismissWithButtonIndex(ui::ActionSheet&, int index) override;
    void didDismissWithButtonIndex(ui::ActionSheet&, int index) override;

private:
    static ns::Ref<ZeltoMediaActionSheet> make(const std::string& title, Init init, Callback callback,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               const std::vector<std::string>& otherButtonTitles);
    // Static because one observation serves all the sheets; it goes through those listed when the
    // rotation is reported.
    static void orientationChanged();
    void enterCount();
    void releaseOrientationCallback();

    // Set once and never cleared, so the destructor subtracts exactly what enterCount added.
    bool counted_ = false;
    // Weak, so a forwarded delegate that has gone away is simply skipped.
    ns::Weak<ui::ActionSheetDelegate> forwarded_;
    Callback callback_;
    // orientationCallback_ is nonempty only while the sheet is listed for rotations, apart from
    // the moment of changing both.
    std::function<void()> destructionCallback_, orientationCallback_;
};

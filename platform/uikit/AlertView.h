#pragma once
// An alert: title, message, buttons (the cancel button and others), optional text
// fields by style, and a delegate told of the tap and the dismissal. While up it
// sits in the overlay window and the class keeps it alive.
//
// Delegate methods whose selector starts with "alertView:" are named after the
// next segment: alertView:clickedButtonAtIndex: is clickedButtonAtIndex(alert, i).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/TextField.h"
#include "uikit/View.h"

namespace ui {

class AlertView;

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, int) {}
    virtual void didDismissWithButtonIndex(AlertView&, int) {}
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

class AlertView : public View {
public:
    AlertView(std::string title, std::string message, const ns::Weak<AlertViewDelegate>& delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    AlertView() : AlertView("", "") {}
    ~AlertView() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::string& message() const { return message_; }
    void setMessage(std::string m);
    AlertViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<AlertViewDelegate>& d) { delegate_ = d; }

    int addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int i) { cancelIndex_ = i; }
    // The first button that is not the cancel button (-1 when none).
    int firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle s);
    // The fields of the style (one, or login and password); null beyond them.
    ns::Ref<TextField> textFieldAtIndex(int index) const;

    void show();
    // Dismisses without a tap (no clickedButtonAtIndex): willDismiss, then didDismiss
    // (on the next turn when animated).
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return visible_; }

    // Alerts that are up, the last shown on top.
    static std::vector<ns::Ref<AlertView>> visibleAlerts();
    static ns::Ref<AlertView> topAlert();

    // --- what a person (or the system) does ---
    // A tap on a button: clickedButtonAtIndex, willDismiss, then didDismiss on the
    // next turn. Ignored while that button is disabled.
    void tapButtonAtIndex(int index);
    // The system cancels the alert (the application leaves the screen).
    void cancelBySystem();
    // The button views, by index.
    const std::vector<ns::Ref<Button>>& buttonViews() const { return buttons_; }
    const ns::Ref<Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<Label>& messageLabel() const { return messageLabel_; }

    void layoutSubviews() override;

    // The hairlines between the buttons, or the older look's button shapes.
    void drawRect(const Rect& rect) override;

private:
    void updateFirstOtherButton();
    void finishDismiss(int index, bool animated);
    std::string title_, message_;
    ns::Weak<AlertViewDelegate> delegate_;
    std::vector<ns::Ref<Button>> buttons_;
    std::vector<ns::Ref<TextField>> fields_;
    ns::Ref<Label> titleLabel_, messageLabel_;
    int cancelIndex_ = -1;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool visible_ = false;
};

} // namespace ui

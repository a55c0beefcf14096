// Alerts and action sheets answered by typing and tapping.
#include <gtest/gtest.h>

#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/Device.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::AlertView;
using ui::AlertViewStyle;

struct AlertRecorder : ns::Object, ui::AlertViewDelegate {
    std::vector<std::string> calls;
    bool needsText = false;
    void clickedButtonAtIndex(AlertView&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void willDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("willDismiss " + std::to_string(i)); }
    void didDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("didDismiss " + std::to_string(i)); }
    bool alertViewShouldEnableFirstOtherButton(AlertView& a) override {
        return !needsText || !a.textFieldAtIndex(0)->text().empty();
    }
};

struct Screen {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(vc);
};

TEST(AlertView, LoginAndPasswordAnsweredByTypingAndTapping) {
    Screen s;
    auto d = ns::make<AlertRecorder>();
    auto alert = ns::make<AlertView>("Sign in", "Your account", d, "Cancel", std::vector<std::string>{"OK"});
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    alert->show();
    t::settle();
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(AlertView::topAlert(), alert);
    // The first field has the focus.
    ASSERT_TRUE(t::type("bob"));
    ASSERT_TRUE(t::type(alert->textFieldAtIndex(1), "s3cret"));
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "bob");
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "s3cret");
    EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
    // What is seen of the password is bullets only.
    EXPECT_EQ(t::textOf(*alert->textFieldAtIndex(1)), "\u2022\u2022\u2022\u2022\u2022\u2022");
    std::string screen = t::dumpScreen();
    EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
    EXPECT_NE(screen.find("alert \"Sign in\""), std::string::npos) << screen;

    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(d->calls, (std::vector<std::string>{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(AlertView::topAlert());
    EXPECT_FALSE(t::findViewWithText("Sign in"));
    EXPECT_FALSE(ui::Responder::currentFirstResponder()) << "the fields gave up the focus";
}

TEST(AlertView, StylesGiveTheirFields) {
    struct Case {
        AlertViewStyle style;
        int fields;
        bool secureFirst;
    } cases[] = {
        {AlertViewStyle::Default, 0, false},
        {AlertViewStyle::PlainTextInput, 1, false},
        {AlertViewStyle::SecureTextInput, 1, true},
        {AlertViewStyle::LoginAndPasswordInput, 2, false},
    };
    for (auto& c : cases) {
        auto a = ns::make<AlertView>("t", "m");
        a->setAlertViewStyle(c.style);
        int n = 0;
        while (a->textFieldAtIndex(n)) ++n;
        EXPECT_EQ(n, c.fields);
        if (n) {
            EXPECT_EQ(a->textFieldAtIndex(0)->isSecureTextEntry(), c.secureFirst);
        }
    }
}

TEST(AlertView, TheFirstOtherButtonWaitsForTheDelegate) {
    Screen s;
    auto d = ns::make<AlertRecorder>();
    d->needsText = true;
    auto alert = ns::make<AlertView>("Name", "", d, "Cancel", std::vector<std::string>{"Save"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    t::settle();
    EXPECT_FALSE(alert->buttonViews()[1]->isEnabled());
    t::tap("Save");
    EXPECT_TRUE(d->calls.empty()) << "a disabled button does nothing";
    ASSERT_TRUE(t::type("x"));
    EXPECT_TRUE(alert->buttonViews()[1]->isEnabled());
    ASSERT_TRUE(t::deleteBackward());
    EXPECT_FALSE(alert->buttonViews()[1]->isEnabled());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(d->calls.front(), "clicked 0");
}

TEST(AlertView, AnAlertIsModal) {
    Screen s;
    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    button->setTitle("Behind");
    button->setFrame(ui::Rect(10, 300, 100, 44));
    int taps = 0;
    button->addTarget(nullptr, [&](ns::Object*) { ++taps; }, ui::ControlEventTouchUpInside);
    s.vc->view()->addSubview(button);
    t::settle();
    ASSERT_TRUE(t::tap("Behind"));
    EXPECT_EQ(taps, 1);
    auto alert = ns::make<AlertView>("Wait", "", ns::Weak<ui::AlertViewDelegate>{}, "OK");
    alert->show();
    t::settle();
    EXPECT_FALSE(t::tap("Behind")) << "the alert covers the screen";
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("Behind"));
    EXPECT_EQ(taps, 2);
}

struct SheetRecorder : ns::Object, ui::ActionSheetDelegate {
    std::vector<std::string> calls;
    void clickedButtonAtIndex(ui::ActionSheet&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void didDismissWithButtonIndex(ui::ActionSheet&, int i) override {
        calls.push_back("didDismiss " + std::to_string(i));
    }
};

TEST(ActionSheet, DestructiveFirstCancelLast) {
    Screen s;
    auto d = ns::make<SheetRecorder>();
    auto sheet = ns::make<ui::ActionSheet>("File", d, "Cancel", "Delete", std::vector<std::string>{"Copy", "Move"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Move");
    sheet->showInView(s.vc->view());
    t::settle();
    std::string screen = t::dumpScreen();
    EXPECT_NE(screen.find("button \"Delete\" [destructive]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("button \"Cancel\" [cancel]"), std::string::npos) << screen;
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(d->calls, (std::vector<std::string>{"clicked 3", "didDismiss 3"}));
    EXPECT_FALSE(ui::ActionSheet::topSheet());

    // Buttons added later: the cancel index is whatever is set.
    auto later = ns::make<ui::ActionSheet>("Later", d);
    later->addButtonWithTitle("One");
    later->setCancelButtonIndex(later->addButtonWithTitle("Never mind"));
    EXPECT_EQ(later->cancelButtonIndex(), 1);
}

TEST(ActionSheet, ATabletSheetIsCancelledByATapBesideIt) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    Screen s;
    auto d = ns::make<SheetRecorder>();
    auto sheet = ns::make<ui::ActionSheet>("File", d, "Cancel", std::nullopt, std::vector<std::string>{"Copy"});
    sheet->showFromRect(ui::Rect(100, 100, 10, 10), s.vc->view(), true);
    t::settle();
    EXPECT_FALSE(t::findViewWithText("Cancel")) << "a popover sheet shows no cancel button";
    t::tapAt({700, 900});
    EXPECT_EQ(d->calls, (std::vector<std::string>{"clicked 1", "didDismiss 1"}));
}

} // namespace

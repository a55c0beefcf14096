// Block alerts and action sheets, answered through the screen.
#include <gtest/gtest.h>

#include "core/widgets/UIActionSheet+Blocks.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Puts block-based alerts and action sheets on a real window, answers them by tapping button
// texts, typing, rotating or a system cancel, and checks which callback ran and with what index or
// text. Two kinds of call are covered. Those given an index callback return at once, so the test
// settles and then taps. Those given a null callback, and the text input form, return only after
// the answer, so the answer has to be queued with whenShown before the call. A Screen comes first
// in each test, to give the alerts a window to appear over.
struct Screen {
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    // Members are initialized in the order they are declared, so vc has to stay above window,
    // which is built from it.
    ns::Ref<ui::Window> window = t::showWindow(vc);
};

// Runs the step once the waiting call below has shown its alert.
void whenShown(std::function<void()> step) {
    // The step is only queued here. It runs when the waiting call turns the main queue, and by
    // then whenShown has returned, so the closure has to own the step. Settling first lets the
    // alert finish appearing before the step looks for a button.
    ns::dispatch::async(ns::dispatch::mainQueue(), [step = std::move(step)] {
        t::settle();
        step();
    });
}

} // namespace

TEST(ZeltoMediaAlertView, OncePerIdentifierWhileTheAlertExists) {
    Screen s;
    std::vector<unsigned> answers;
    auto callback = [&](ZeltoMediaAlertView&, std::uint32_t i) { answers.push_back(i); };
    // Nothing has been tapped yet, so with a callback the 0 only says that the alert was shown.
    // The answer itself arrives later through the callback.
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("low-space", "Low space", "Free some", callback, "OK", {}), 0u);
    t::settle();
    EXPECT_TRUE(ZeltoMediaAlertView::isIdentifierInUse("low-space"));
    // A second one is not shown and its callback never runs.
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("low-space", "Low space again", "", callback, "OK", {}),
              ZeltoMediaAlertView::kNotShown);
    // Gives a wrongly accepted second alert the time to appear, so that the two checks below could
    // notice it.
    t::settle();
    EXPECT_FALSE(t::findViewWithText("Low space again"));
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    // Another identifier is independent.
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("other", "Other", "", callback, "OK", {}), 0u);
    t::settle();
    // Two alerts are up, each with a single OK button, so one tap is needed for each of them.
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    // OK is the cancel button and the only one, so both answers are index 0. A third entry would
    // mean that the refused alert's callback had run too.
    EXPECT_EQ(answers, (std::vector<unsigned>{0, 0}));
    EXPECT_FALSE(ZeltoMediaAlertView::isIdentifierInUse("low-space"));
    // The identifier is taken only while its alert exists. Once that alert is answered, the same
    // identifier can be shown again.
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("low-space", "Low space", "", callback, "OK", {}), 0u);
}

TEST(ZeltoMediaAlertView, WaitingFormsReturnTheTappedIndex) {
    Screen s;
    whenShown([] { EXPECT_TRUE(t::tap("Second")); });
    // The cancel button is index 0 and the others follow in list order: First 0, Second 1, Third
    // 2. Tapping Second therefore returns 1.
    EXPECT_EQ(ZeltoMediaAlertView::showAlertWithTitle("Pick", "", nullptr, "First", {"Second", "Third"}), 1u);

    whenShown([] { EXPECT_TRUE(t::tap("Keep")); });
    EXPECT_EQ(ZeltoMediaAlertView::showSingleAlertWithIdentifier("ask", "Keep?", "", nullptr, "Drop", {"Keep"}), 1u);

    // A cancel by the system answers with the cancel index.
    whenShown([] { ui::AlertView::topAlert()->cancelBySystem(); });
    EXPECT_EQ(ZeltoMediaAlertView::showAlertWithTitle("Pick", "", nullptr, "Never mind", {"Go"}), 0u);
}

TEST(ZeltoMediaAlertView, TextInputHandsOverTheTypedTextOrNone) {
    Screen s;
    std::vector<std::optional<std::string>> texts;
    auto record = [&](ZeltoMediaAlertView&, std::optional<std::string> text) { texts.push_back(text); };
    whenShown([] {
        EXPECT_TRUE(t::type("  My List "));
        EXPECT_TRUE(t::tap("OK"));
    });
    // This call brings its own OK and Cancel buttons and returns after record has run, which is
    // why the size is checked below without settling.
    ZeltoMediaAlertView::showAlertWithTitle("New playlist", record);
    whenShown([] {
        EXPECT_TRUE(t::type("dropped"));
        EXPECT_TRUE(t::tap("Cancel"));
    });
    ZeltoMediaAlertView::showAlertWithTitle("New playlist", record);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::optional<std::string>("  My List ")); // as typed
    // Text was typed before Cancel, yet none is handed over. A missing value, not an empty string,
    // tells a cancel from an OK on an empty field.
    EXPECT_EQ(texts[1], std::nullopt);
}

TEST(UIAlertViewBlocks, ItemsRunForTheirButtonsAndTakeTrimmedText) {
    Screen s;
    std::vector<std::string> ran;
    auto item = [&](const char* label) {
        auto i = RIButtonItem::itemWithLabel(label);
        // The action runs after this lambda has returned, so label is captured by value. The
        // pointer stays good because the labels are string literals, while ran is a local of the
        // test and outlives the taps.
        i->setAction([&ran, label] { ran.push_back(label); });
        return i;
    };
    auto alert = UIAlertViewBlocks::initWithTitle("Move", "", item("Cancel"), {item("Here"), item("There")});
    alert->show();
    ASSERT_TRUE(t::tap("There"));
    t::settle();
    EXPECT_EQ(ran, std::vector<std::string>{"There"});

    struct Case {
        ui::AlertViewStyle style;
        std::string expectText;
        std::optional<std::string> expectSecond;
    } cases[] = {
        {ui::AlertViewStyle::PlainTextInput, "word", std::nullopt},
        {ui::AlertViewStyle::LoginAndPasswordInput, "word", std::string("  pass ")},
    };
    for (auto& c : cases) {
        std::string text;
        // Starts with a value that no case expects, so a nullopt found afterwards proves that the
        // action ran and passed none.
        std::optional<std::string> second = "unset";
        auto ok = RIButtonItem::itemWithLabel("OK");
        // Only the first text is trimmed: "  word  " arrives as "word", while the second field's "
        // pass " keeps its spaces. With the plain style there is no second field, and b is
        // nullopt.
        ok->setActionWithText([&](const std::string& a, const std::optional<std::string>& b) {
            text = a;
            second = b;
        });
        auto a = UIAlertViewBlocks::initWithTitle("Name", "", RIButtonItem::itemWithLabel("Cancel"), {ok});
        // The style decides which text fields the alert has, so it is set before the alert is
        // shown and before a field is asked for by index.
        a->setAlertViewStyle(c.style);
        a->show();
        t::settle();
        ASSERT_TRUE(t::type(a->textFieldAtIndex(0), "  word  "));
        if (c.style == ui::AlertViewStyle::LoginAndPasswordInput) {
            ASSERT_TRUE(t::type(a->textFieldAtIndex(1), "  pass "));
        }
        ASSERT_TRUE(t::tap("OK"));
        t::settle();
        EXPECT_EQ(text, c.expectText);
        EXPECT_EQ(second, c.expectSecond);
    }
}

TEST(UIActionSheetBlocks, DestructiveAndCancelComeAfterTheOthers) {
    Screen s;
    std::vector<std::string> ran;
    auto item = [&](const char* label) {
        auto i = RIButtonItem::itemWithLabel(label);
        i->setAction([&ran, label] { ran.push_back(label); });
        return i;
    };
    auto sheet = UIActionSheetBlocks::initWithTitle("File", item("Cancel"), item("Delete"), {item("Open"), item("Share")});
    // The buttons are Open 0, Share 1, Delete 2, Cancel 3, although the cancel and destructive
    // items are passed in ahead of the list.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 2);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    bool dismissed = false;
    sheet->setDismissalAction([&] { dismissed = true; });
    sheet->showInView(s.vc->view());
    // Gives up the test's own reference while the sheet is on the screen. The tap below must still
    // reach the item's action and the dismissal action.
    sheet.reset();
    ASSERT_TRUE(t::tap("Delete"));
    t::settle();
    EXPECT_EQ(ran, std::vector<std::string>{"Delete"});
    EXPECT_TRUE(dismissed);
}

TEST(ZeltoMediaActionSheet, CountsItsSheetsAndReshowsAfterRotation) {
    Screen s;
    int countPosts = 0;
    ns::NotificationCenter::defaultCenter().addObserver(ZeltoMediaActionSheetDidChangeInstanceCountNotification,
                                                        ns::Value(), [&](const ns::Notification&) { ++countPosts; });
    std::vector<int> answers;
    int reshown = 0;
    {
        // The first lambda receives the sheet for setting up, here to install the orientation
        // callback. The second receives the index of the answer.
        auto sheet = ZeltoMediaActionSheet::showInView(
            s.vc->view(), "Sort",
            [&](ZeltoMediaActionSheet& sh) { sh.setOrientationDidChangeCallback([&] { ++reshown; }); },
            [&](ZeltoMediaActionSheet&, int i) { answers.push_back(i); }, "Cancel", std::nullopt, {"By name", "By date"});
        EXPECT_EQ(ZeltoMediaActionSheet::instanceCount(), 1);
        EXPECT_EQ(countPosts, 1);
        // The platform's cancel button made at creation comes first.
        EXPECT_EQ(sheet->cancelButtonIndex(), 0);
    }
    t::settle();
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    t::settle();
    EXPECT_EQ(answers, std::vector<int>{0}); // dismissed with the cancel index
    // The rotation dismisses the sheet at once, but the orientation callback comes after a short
    // delay: not yet after settling, and within the next 0.2 seconds.
    EXPECT_EQ(reshown, 0);
    t::wait(0.2);
    EXPECT_EQ(reshown, 1);
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::Portrait));
    t::wait(0.2);
    // The first rotation used up the sheet, so the second one finds nothing to call back.
    EXPECT_EQ(reshown, 1);
    EXPECT_EQ(ZeltoMediaActionSheet::instanceCount(), 0);
    // One post for the sheet's creation and one for its destruction.
    EXPECT_EQ(countPosts, 2);
}

TEST(ZeltoMediaActionSheet, TheDestructionCallbackRunsOnceWhenTheSheetGoesAfterTheCount) {
    Screen s;
    std::vector<std::string> events;
    {
        auto sheet = ZeltoMediaActionSheet::initWithTitle("Sheet", [](ZeltoMediaActionSheet&, int) {}, "Cancel",
                                                          std::nullopt, {"One"});
        sheet->setDestructionCallback([&] {
            // The count is read while the callback runs. If the callback ran before the sheet was
            // taken off the count, the text would end in 1.
            events.push_back("destroyed, count " + std::to_string(ZeltoMediaActionSheet::instanceCount()));
        });
        EXPECT_TRUE(sheet->destructionCallback());
        sheet->showInView(s.vc->view());
        t::settle();
        ASSERT_TRUE(t::tap("One"));
        t::settle();
        // Dismissal alone does not destroy the sheet, because the local reference still holds it
        // until the scope ends.
        EXPECT_TRUE(events.empty()) << "a dismissed sheet still exists";
    }
    t::settle();
    EXPECT_EQ(events, std::vector<std::string>{"destroyed, count 0"});
}

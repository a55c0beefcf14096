// The settings table screen through the headless interface: the cell of each
// row kind, controls that read and write their values, choosers and child
// panes, rows and groups that follow the pane's state live, and bad panes.
#include <gtest/gtest.h>

#include <mutex>

#include "app/core/settings/SettingsTestSupport.h"
#include "core/settings/kit/SKChildPaneCell.h"
#include "core/settings/kit/SKDestructiveButtonCell.h"
#include "core/settings/kit/SKMultiValueCell.h"
#include "core/settings/kit/SKRadioGroupValueCell.h"
#include "core/settings/kit/SKSegmentedCell.h"
#include "core/settings/kit/SKSliderCell.h"
#include "core/settings/kit/SKSwitchCell.h"
#include "core/settings/kit/SKTextFieldCell.h"
#include "core/settings/kit/SKTitleValueCell.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Properties.h"
#include "foundation/PropertyList.h"
#include "support/TempDir.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using ns::Value;
namespace t = ui::testing;

namespace {

using support::DictionaryObject;

// A pane with the conditions, hooks and actions its files name.
class HookPane : public SKViewController {
public:
    // Starts false, so the pane is first built without the group. It changes through the
    // didChangeExtrasWithValue: hook below or by direct assignment in a test; the pane reads it
    // back through isExtras.
    bool extras = false;       // isExtras: shows the "Extras" group
    bool refuseVolume = false; // shouldChangeVolumeWithValue: answers the opposite
    // Log of the hook and action calls in the order they arrive, such as "should volume 7", "did
    // Volume 7" or "about: cell". Tests compare it exactly, so they clear it before each new step.
    std::vector<std::string> calls;

    // Enters the class and its selectors in registries that outlive a single test, hence the once
    // flag. It has to run before a pane with ClassName "HookPane" is built, since the class is
    // looked up by that string.
    static void registerAll() {
        static std::once_flag once;
        std::call_once(once, [] {
            using P = HookPane;
            using M = std::function<Value(P&, const std::vector<Value>&)>;
            SKViewController::registerClass<P>("HookPane");
            ns::Selectors::add<P>("isExtras", M([](P& p, const std::vector<Value>&) { return Value(p.extras); }));
            // The call is logged before the answer is given, so a refused change still leaves its
            // "should volume" entry. Of the keys used here only Volume has such a hook; the others
            // change without being asked about.
            ns::Selectors::add<P>("shouldChangeVolumeWithValue:", M([](P& p, const std::vector<Value>& a) {
                                      p.calls.push_back("should volume " + a.at(0).asString());
                                      return Value(!p.refuseVolume);
                                  }));
            // One hook per name, built from the setting's key with its first letter raised:
            // "volume" reports to didChangeVolumeWithValue:. The lambda captures key by value
            // because it outlives the loop variable.
            for (std::string key : {"Volume", "Extras", "Speed", "Name", "Mode", "Level", "Quality"})
                ns::Selectors::add<P>("didChange" + key + "WithValue:",
                                      M([key](P& p, const std::vector<Value>& a) {
                                          p.calls.push_back("did " + key + " " + a.at(0).asString());
                                          // The switch's value becomes the condition's answer
                                          // here, inside the change hook. That is what lets a tap
                                          // on the "Extras" switch show or hide the group without
                                          // further help from the test.
                                          if (key == "Extras") p.extras = a.at(0).asBool();
                                          return Value();
                                      }));
            for (std::string action : {"about:", "wipe:"})
                ns::Selectors::add<P>(action, M([action](P& p, const std::vector<Value>& a) {
                                          // The cast tells whether the sender passed as first
                                          // argument really is a cell; anything else is logged as
                                          // " none" and fails the exact comparison.
                                          p.calls.push_back(action + (a.at(0).as<SKCell>() ? " cell" : " none"));
                                          return Value();
                                      }));
        });
    }
};

// Builds one specifier entry. The dictionary is taken by value, so it can be given its Type and
// moved out without touching the caller's copy; a Type already in it would be overwritten.
Value row(const char* type, Value::Dictionary more = {}) {
    more["Type"] = type;
    return Value(std::move(more));
}

// Every row kind, a hidden-until-switched group, a radio group and a child pane.
Value kitchenSink() {
    // Tests address these rows by number, so their order matters. "Extras" is section 0; "General"
    // is section 1, with Version at row 0, the slider at 1, Name at 2, Speed at 3, Mode at 4, More
    // at 5, Broken at 6 and Wipe at 7. The radio group makes its own section with a row per title:
    // section 2 while "Extras group" is hidden, section 3 once it shows. Inserting a row shifts
    // the numbers after it.
    return Value::dict({
        {"Title", "Sink"},
        {"ClassName", "HookPane"},
        {"PreferenceSpecifiers", Value::array({
            row("PSToggleSwitchSpecifier", {{"Title", "Extras"}, {"Key", "extras"}, {"DefaultValue", false}}),
            row("PSGroupSpecifier", {{"Title", "General"}, {"FooterText", "About these"}}),
            row("PSTitleValueSpecifier", {{"Title", "Version"}, {"Key", "version"}, {"DefaultValue", "1.2"},
                                          {"Action", "about:"}, {"AccessoryType", "DisclosureIndicator"}}),
            row("PSSliderSpecifier", {{"Key", "volume"}, {"MinimumValue", 0}, {"MaximumValue", 10},
                                      {"DefaultValue", 4}}),
            row("PSTextFieldSpecifier", {{"Title", "Name"}, {"Key", "name"}, {"DefaultValue", "Ann"},
                                         {"IsSecure", true}, {"KeyboardType", "URL"}}),
            row("PSMultiValueSpecifier", {{"Title", "Speed"}, {"Key", "speed"}, {"DefaultValue", 2},
                                          {"Values", Value::array({1, 2, 3})},
                                          {"Titles", Value::array({"Slow speed", "Normal speed", "Fast speed"})},
                                          {"ShortTitles", Value::array({"Slow", "Normal", "Fast"})}}),
            row("SegmentedSpecifier", {{"Title", "Mode"}, {"Key", "mode"}, {"DefaultValue", "b"},
                                       {"Values", Value::array({"a", "b"})}, {"Titles", Value::array({"A", "B"})}}),
            row("PSChildPaneSpecifier", {{"Title", "More"}, {"File", "Child"}}),
            row("PSChildPaneSpecifier", {{"Title", "Broken"}, {"File", "NoSuchPane"}}),
            row("DestructiveButtonSpecifier", {{"Title", "Wipe"}, {"Action", "wipe:"}}),
            row("PSGroupSpecifier", {{"Title", "Extras group"}, {"ConditionSelector", "isExtras"}}),
            row("PSTextFieldSpecifier", {{"Title", "Secret"}, {"Key", "secret"}}),
            row("PSRadioGroupSpecifier", {{"Title", "Level"}, {"Key", "level"}, {"DefaultValue", "lo"},
                                          {"Values", Value::array({"lo", "hi"})},
                                          {"Titles", Value::array({"Low", "High"})}}),
        })},
    });
}

// Puts one pane on screen, with its own temporary bundle and settings object. Members are
// destroyed in reverse order, so this struct lets go of the window, the navigation controller and
// the pane before the directory is removed.
struct Screen {
    explicit Screen(Value pane = kitchenSink()) {
        HookPane::registerAll();
        // The "More" row names this pane by its File entry "Child". Nothing is written for
        // "NoSuchPane", which is what makes the "Broken" row lead nowhere.
        EXPECT_TRUE(ns::PropertyList::writeFile(childPane(), dir.file("Child.plist"), ns::PropertyList::Format::XML));
        bundle = ns::Bundle::bundleWithPath(dir.path());
        root = SKViewController::viewControllerWithPreferences(pane, bundle, settings, &error);
        // A rejected pane leaves root, nav and window null and the reason in error. Tests
        // therefore assert root before they call any helper, as the helpers dereference it
        // unchecked.
        if (!root) return;
        nav = ns::make<ui::NavigationController>(root);
        window = t::showWindow(nav);
        t::settle();
    }
    static Value childPane() {
        return Value::dict({{"Title", "Child title"},
                                   {"PreferenceSpecifiers", Value::array({row("PSToggleSwitchSpecifier",
                                                                              {{"Title", "Deep"}, {"Key", "deep"}})})}});
    }
    // The cast is unchecked, so this is valid only when the pane's dictionary names "HookPane" as
    // its ClassName. Panes built without a ClassName must not be reached through it.
    HookPane& pane() { return static_cast<HookPane&>(*root); }
    ns::Ref<ui::TableView> table() { return root->tableView(); }
    // Row comes first, then section: cell(5, 1) is the sixth row of the second section. The type
    // argument is the cell class expected there, and callers check the result for null before
    // using it.
    template <class T = SKCell> ns::Ref<T> cell(int r, int s) {
        auto ip = ns::IndexPath::indexPathForRow(r, s);
        // A table hands out cells just for rows on screen, so the row is scrolled into view and
        // the layout settled before the cell is asked for.
        table()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
        t::settle();
        return ns::cast<T>(table()->cellForRowAtIndexPath(ip));
    }
    // The title of each shown row, section by section.
    std::vector<std::vector<std::string>> rows() {
        // Row counts come from the table and titles from the pane, so the result also shows
        // whether the two agree. A row the table counts but the pane has no setting for reads "?";
        // a setting without a title, such as the slider, reads "-".
        std::vector<std::vector<std::string>> out;
        for (int s = 0; s < table()->numberOfSections(); ++s) {
            out.emplace_back();
            for (int r = 0; r < table()->numberOfRowsInSection(s); ++r) {
                auto setting = root->settingAtIndexPath(ns::IndexPath::indexPathForRow(r, s));
                out.back().push_back(setting ? setting->title().value_or("-") : "?");
            }
        }
        return out;
    }

    support::TempDir dir;
    ns::Ref<ns::Bundle> bundle;
    // Shared with the pane. Tests read it to see what a control stored and write to it directly to
    // change state behind the pane's back.
    ns::Ref<DictionaryObject> settings = ns::make<DictionaryObject>();
    ns::Error error;
    ns::Ref<SKViewController> root;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
};

using Rows = std::vector<std::vector<std::string>>;

} // namespace

TEST(SKViewController, EachRowKindGetsItsCell) {
    Screen s;
    ASSERT_TRUE(s.root) << s.error.localizedDescription();
    // "Secret" is missing as well as its group: a group's condition takes its rows along. The
    // radio group's titles stand as rows of their own.
    EXPECT_EQ(s.root->title(), "Sink");
    // A leading row gets an untitled section; the condition hides "Extras group".
    EXPECT_EQ(s.rows(), (Rows{{"Extras"},
                              {"Version", "-", "Name", "Speed", "Mode", "More", "Broken", "Wipe"},
                              {"Low", "High"}}));
    auto& tv = *s.table();
    EXPECT_EQ(s.root->titleForHeaderInSection(tv, 0), std::nullopt);
    EXPECT_EQ(s.root->titleForHeaderInSection(tv, 1), "General");
    EXPECT_EQ(s.root->titleForFooterInSection(tv, 1), "About these");
    EXPECT_EQ(s.root->titleForHeaderInSection(tv, 2), "Level");

    auto sw = s.cell<SKSwitchCell>(0, 0);
    ASSERT_TRUE(sw);
    // With the device's default system version the identifier ends in a 1; under version 6.1 the
    // last test expects the bare "SKSwitchCell".
    EXPECT_EQ(sw->reuseIdentifier(), "SKSwitchCell1");
    EXPECT_FALSE(sw->switchView()->isOn());
    EXPECT_EQ(sw->accessoryView(), sw->switchView());
    EXPECT_EQ(sw->selectionStyle(), ui::TableViewCellSelectionStyle::None);

    auto title = s.cell<SKTitleValueCell>(0, 1);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->reuseIdentifier(), "SKTitleValueCell1");
    EXPECT_EQ(title->textLabel()->text(), "Version");
    EXPECT_EQ(title->detailTextLabel()->text(), "1.2");
    EXPECT_EQ(title->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(title->textLabel()->numberOfLines(), 2);

    auto slider = s.cell<SKSliderCell>(1, 1);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->reuseIdentifier(), "SKSliderCell");
    EXPECT_EQ(slider->sliderView()->minimumValue(), 0);
    EXPECT_EQ(slider->sliderView()->maximumValue(), 10);
    EXPECT_EQ(slider->sliderView()->value(), 4);

    auto field = s.cell<SKTextFieldCell>(2, 1);
    ASSERT_TRUE(field);
    // A text field row shows its title as the field's caption, beside the editable text.
    EXPECT_EQ(field->textField()->caption(), "Name");
    EXPECT_EQ(field->textField()->text(), "Ann");
    EXPECT_TRUE(field->textField()->isSecureTextEntry());
    EXPECT_EQ(field->textField()->keyboardType(), ui::KeyboardType::URL);

    auto multi = s.cell<SKMultiValueCell>(3, 1);
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->reuseIdentifier(), "SKMultiValueCell1");
    // The default 2 sits at index 1 of Values, so the row shows ShortTitles[1], "Normal", and not
    // "Normal speed" from Titles. The full titles appear in the chooser.
    EXPECT_EQ(multi->detailTextLabel()->text(), "Normal");
    EXPECT_EQ(multi->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    auto seg = s.cell<SKSegmentedCell>(4, 1);
    ASSERT_TRUE(seg);
    ASSERT_TRUE(seg->segmentView());
    EXPECT_EQ(seg->accessoryView(), seg->segmentView());
    EXPECT_EQ(seg->segmentView()->numberOfSegments(), 2);
    // The default "b" is at index 1 of Values; the segment is picked by position in that list.
    EXPECT_EQ(seg->segmentView()->selectedSegmentIndex(), 1);

    auto child = s.cell<SKChildPaneCell>(5, 1);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    auto wipe = s.cell<SKDestructiveButtonCell>(7, 1);
    ASSERT_TRUE(wipe);
    EXPECT_EQ(t::textOf(*wipe->button()), "Wipe");

    auto low = s.cell<SKRadioGroupValueCell>(0, 2);
    auto high = s.cell<SKRadioGroupValueCell>(1, 2);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->reuseIdentifier(), "SKRadioGrouValueCell1");
    // The default "lo" is Values[0], so the checkmark belongs to the first row of the radio
    // section.
    EXPECT_EQ(low->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(high->accessoryType(), ui::TableViewCellAccessoryType::None);

    // Defaults reached the settings object when the pane was built.
    EXPECT_EQ(s.settings->values["speed"], Value(2));
    EXPECT_EQ(s.settings->values["level"], Value("lo"));
}

TEST(SKViewController, ControlsWriteTheirValuesThroughTheHooks) {
    Screen s;
    ASSERT_TRUE(s.root);
    auto slider = s.cell<SKSliderCell>(1, 1);
    slider->sliderView()->slideTo(7);
    EXPECT_EQ(s.settings->values["volume"].asDouble(), 7);
    // Sliding may log values between 4 and 7 as well, so just the last two entries are compared.
    // The size check also guards the step back from end() on the next line.
    ASSERT_GE(s.pane().calls.size(), 2u); // the slider reports on its way too
    EXPECT_EQ(s.pane().calls.end()[-2], "should volume 7");
    EXPECT_EQ(s.pane().calls.back(), "did Volume 7");

    // A refusal leaves value and object alone.
    s.pane().calls.clear();
    // The hook now answers false, so the slider's move to 2 must leave the stored 7 in place.
    s.pane().refuseVolume = true;
    slider->sliderView()->slideTo(2);
    EXPECT_EQ(s.settings->values["volume"].asDouble(), 7);
    EXPECT_EQ(s.pane().calls.back(), "should volume 2");
    // rfind with position 0 looks for "did" at the very start of the entry; npos means the entry
    // doesn't begin with it. No change may be reported after a refusal, not even for a value
    // passed on the way.
    for (auto& c : s.pane().calls) EXPECT_EQ(c.rfind("did", 0), std::string::npos) << c;

    s.pane().calls.clear();
    auto seg = s.cell<SKSegmentedCell>(4, 1);
    // Segment 0 maps to Values[0], "a". Mode has no "should" hook, so the log holds the single
    // "did" entry.
    seg->segmentView()->tapSegment(0);
    EXPECT_EQ(s.settings->values["mode"], Value("a"));
    EXPECT_EQ(s.pane().calls, (std::vector<std::string>{"did Mode a"}));

    s.pane().calls.clear();
    auto field = s.cell<SKTextFieldCell>(2, 1);
    // Typing adds to the text already there, "Ann" plus "x", and the value is stored at once,
    // without waiting for the field to lose focus.
    ASSERT_TRUE(t::type(field->textField(), "x"));
    EXPECT_EQ(s.settings->values["name"], Value("Annx"));
    EXPECT_EQ(s.pane().calls, (std::vector<std::string>{"did Name Annx"}));

    // A radio row in the pane itself.
    s.pane().calls.clear();
    ASSERT_TRUE(t::tapRow(s.table(), ns::IndexPath::indexPathForRow(1, 2)));
    EXPECT_EQ(s.settings->values["level"], Value("hi"));
    EXPECT_EQ(s.pane().calls, (std::vector<std::string>{"did Level hi"}));
    // The cells are fetched again after the tap, so the check holds whether the table updated them
    // or put new ones in their place.
    EXPECT_EQ(s.cell(1, 2)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(s.cell(0, 2)->accessoryType(), ui::TableViewCellAccessoryType::None);
    // The tap must not leave the radio row selected; the checkmark alone marks the choice.
    EXPECT_FALSE(s.table()->indexPathForSelectedRow());

    // Title-value and destructive rows call their actions with the cell.
    s.pane().calls.clear();
    // The title row acts on a tap on the row itself, the destructive one on a tap on the button
    // inside its cell. The exact log shows one call for each, in that order.
    ASSERT_TRUE(t::tapRow(s.table(), ns::IndexPath::indexPathForRow(0, 1)));
    ASSERT_TRUE(t::tap(s.cell<SKDestructiveButtonCell>(7, 1)->button()));
    EXPECT_EQ(s.pane().calls, (std::vector<std::string>{"about: cell", "wipe: cell"}));
}

TEST(SKViewController, RowsAndGroupsFollowThePaneLive) {
    Screen s;
    ASSERT_TRUE(s.root);
    // The switch's hook turns the condition on: the group fades in within the same refresh.
    ASSERT_TRUE(t::tap(s.cell<SKSwitchCell>(0, 0)->switchView()));
    EXPECT_EQ(s.settings->values["extras"], Value(true));
    EXPECT_TRUE(s.pane().extras);
    // The returning group takes section 2 and pushes the radio group to section 3. Code that holds
    // index paths across such a change would point at other rows.
    EXPECT_EQ(s.rows(), (Rows{{"Extras"},
                              {"Version", "-", "Name", "Speed", "Mode", "More", "Broken", "Wipe"},
                              {"Secret"},
                              {"Low", "High"}}));
    EXPECT_EQ(s.root->titleForHeaderInSection(*s.table(), 2), "Extras group");
    ASSERT_TRUE(t::tap(s.cell<SKSwitchCell>(0, 0)->switchView()));
    EXPECT_EQ(s.rows().size(), 3u);
    EXPECT_EQ(s.root->indexPathForSetting(s.root->sections()[2]->group), std::nullopt);
}

TEST(SKViewController, HiddenRowsReturnAtTheirPlace) {
    // Rows hidden by a predicate on the settings object and by a negated condition.
    Value pane = Value::dict({
        {"ClassName", "HookPane"},
        {"PreferenceSpecifiers", Value::array({
            row("PSGroupSpecifier", {{"Title", "G"}}),
            row("PSToggleSwitchSpecifier", {{"Title", "On"}, {"Key", "on"}, {"DefaultValue", false}}),
            row("PSTitleValueSpecifier", {{"Title", "A"}}),
            row("PSTitleValueSpecifier", {{"Title", "WhenOn"}, {"Predicate", "on == YES"}}),
            row("PSTitleValueSpecifier", {{"Title", "WhenNoExtras"}, {"ConditionSelector", "!isExtras"}}),
            row("PSTitleValueSpecifier", {{"Title", "Z"}}),
            row("PSGroupSpecifier", {{"Title", "Only on"}, {"Predicate", "on == YES"}}),
            row("PSTitleValueSpecifier", {{"Title", "In"}}),
            row("PSTitleValueSpecifier", {{"Title", "InNoExtras"}, {"ConditionSelector", "!isExtras"}}),
        })},
    });
    Screen s(pane);
    ASSERT_TRUE(s.root) << s.error.localizedDescription();
    // "on" is false and extras is false, so "WhenOn" is hidden and "WhenNoExtras" shows.
    // "InNoExtras" meets its own condition but stays away, because its group's predicate fails.
    EXPECT_EQ(s.rows(), (Rows{{"On", "A", "WhenNoExtras", "Z"}}));
    ASSERT_TRUE(t::tap(s.cell<SKSwitchCell>(0, 0)->switchView()));
    // "WhenOn" comes back between "A" and "WhenNoExtras", its place in the pane's list, and not at
    // the end of the section.
    EXPECT_EQ(s.rows(), (Rows{{"On", "A", "WhenOn", "WhenNoExtras", "Z"}, {"In", "InNoExtras"}}));

    // Both kinds of change at once: a row leaves, rows and a section come back.
    s.pane().extras = true;
    // The flag was set directly, with no control or hook involved, so the pane has to be told to
    // evaluate its conditions again.
    s.root->updateAnimated(true);
    EXPECT_EQ(s.rows(), (Rows{{"On", "A", "WhenOn", "Z"}, {"In"}}));
    s.settings->values["on"] = false;
    s.pane().extras = false;
    // One update now removes "WhenOn" and the whole second section while it inserts "WhenNoExtras"
    // in the first. Row and section changes have to be worked out against the same old and new
    // state to land right.
    s.root->updateAnimated(true);
    EXPECT_EQ(s.rows(), (Rows{{"On", "A", "WhenNoExtras", "Z"}}));
    s.settings->values["on"] = true;
    s.root->updateAnimated(true);
    EXPECT_EQ(s.rows(), (Rows{{"On", "A", "WhenOn", "WhenNoExtras", "Z"}, {"In", "InNoExtras"}}));
    // The cells shown agree with the model.
    EXPECT_EQ(s.cell(2, 0)->textLabel()->text(), "WhenOn");
    EXPECT_EQ(s.cell(1, 1)->textLabel()->text(), "InNoExtras");
}

TEST(SKViewController, MultiValueChooserReportsToTheOpeningPane) {
    Screen s;
    ASSERT_TRUE(s.root);
    ASSERT_TRUE(t::tapRow("Speed"));
    t::settle();
    // The chooser is itself a settings controller pushed on the same navigation stack, so it has
    // to be told apart from the root.
    auto chooser = ns::cast<SKViewController>(s.nav->topViewController());
    ASSERT_TRUE(chooser && chooser != s.root);
    EXPECT_EQ(chooser->title(), "Speed");
    EXPECT_EQ(chooser->parentSKViewController(), s.root);
    auto table = chooser->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    // Looks the cell up anew at each call, so later checks see the state after the tap. It doesn't
    // scroll, which relies on all three rows being on screen.
    auto at = [&](int r) { return table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, 0)); };
    EXPECT_EQ(at(0)->textLabel()->text(), "Slow speed");
    // Row 1 holds the value 2, the default.
    EXPECT_EQ(at(1)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);

    ASSERT_TRUE(t::tapRow("Fast speed"));
    EXPECT_EQ(s.settings->values["speed"], Value(3));
    // The tap happened in the chooser, yet the hook runs on the pane that opened it, and just
    // once.
    EXPECT_EQ(s.pane().calls, (std::vector<std::string>{"did Speed 3"}));
    EXPECT_EQ(at(2)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(at(1)->accessoryType(), ui::TableViewCellAccessoryType::None);

    ASSERT_TRUE(t::back());
    t::settle();
    EXPECT_EQ(s.nav->topViewController(), s.root);
    // Back in the first pane the row must show the new choice: value 3 is at index 2, so its short
    // title is "Fast".
    EXPECT_EQ(s.cell<SKMultiValueCell>(3, 1)->detailTextLabel()->text(), "Fast");
}

TEST(SKViewController, ChildPaneOpensAndTheRowFlashesOnReturn) {
    Screen s;
    ASSERT_TRUE(s.root);
    // A row whose file is missing opens nothing.
    ASSERT_TRUE(t::tapRow("Broken"));
    EXPECT_EQ(s.nav->topViewController(), s.root);

    ASSERT_TRUE(t::tapRow("More"));
    t::settle();
    auto child = ns::cast<SKViewController>(s.nav->topViewController());
    ASSERT_TRUE(child && child != s.root);
    EXPECT_EQ(child->title(), "Child title");
    // The child works on the same settings object and bundle as its parent, so a switch flipped
    // there is stored where the parent's values are.
    EXPECT_EQ(child->settingsObject(), s.settings);
    EXPECT_EQ(child->bundle(), s.bundle);
    ASSERT_TRUE(t::tap(t::findView<ui::Switch>()));
    EXPECT_EQ(s.settings->values["deep"], Value(true));

    ASSERT_TRUE(t::back());
    auto ip = ns::IndexPath::indexPathForRow(5, 1);
    // The highlight is short-lived, so it is read straight after going back, with no settle in
    // between; by 0.3 seconds later it must be gone. Row 5 of section 1 is "More", the row that
    // opened the child.
    EXPECT_TRUE(s.table()->cellForRowAtIndexPath(ip)->isHighlighted());
    t::wait(0.3);
    EXPECT_FALSE(s.table()->cellForRowAtIndexPath(ip)->isHighlighted());
    // The remembered row is cleared once the flash is over, so it can't flash again on a later
    // return.
    EXPECT_FALSE(s.root->lastSelectedIndexPath());
}

TEST(SKViewController, TextFieldsKeepTypingAndReturnMovesOn) {
    Screen s;
    ASSERT_TRUE(s.root);
    ASSERT_TRUE(t::tap(s.cell<SKSwitchCell>(0, 0)->switchView())); // shows the "Secret" field
    auto name = s.cell<SKTextFieldCell>(2, 1);
    ASSERT_TRUE(t::type(name->textField(), "!"));
    // A reload in the middle of typing could hand the row a different cell and lose the focus. The
    // check below therefore compares the cell objects themselves, not just their text.
    s.table()->reloadData();
    t::settle();
    EXPECT_EQ(s.cell<SKTextFieldCell>(2, 1), name);
    EXPECT_EQ(name->textField()->text(), "Ann!");

    // Return jumps across sections to the next field; in the last one it ends typing.
    ASSERT_TRUE(t::type(name->textField(), "\n"));
    // With "Extras group" shown, "Secret" is row 0 of section 2. Getting there from Name means
    // passing over the rows in between that have no text field.
    auto secret = s.cell<SKTextFieldCell>(0, 2);
    ASSERT_TRUE(secret);
    EXPECT_TRUE(secret->textField()->isFirstResponder());
    // No field is named here, so the key goes to the one that has the focus, which the line before
    // showed to be "Secret".
    ASSERT_TRUE(t::type("\n"));
    EXPECT_FALSE(secret->textField()->isFirstResponder());
    EXPECT_FALSE(name->textField()->isFirstResponder());
}

TEST(SKViewController, MalformedPanesMakeNoScreen) {
    HookPane::registerAll();
    struct Case {
        const char* name;
        Value pane;
    };
    const Case cases[] = {
        {"array", Value::array({1})},
        {"no rows", Value::dict({{"Title", "T"}})},
        {"rows not an array", Value::dict({{"PreferenceSpecifiers", "x"}})},
        {"unknown class", Value::dict({{"ClassName", "NoSuchPane"}, {"PreferenceSpecifiers", Value::array({})}})},
    };
    // The name in each case labels a failure, as all of them run through the same three checks: no
    // controller, the pane file error domain and a description that isn't empty.
    for (const auto& c : cases) {
        ns::Error error;
        EXPECT_FALSE(SKViewController::viewControllerWithPreferences(c.pane, nullptr, nullptr, &error)) << c.name;
        EXPECT_EQ(error.domain(), SKPaneFileErrorDomain) << c.name;
        EXPECT_FALSE(error.localizedDescription().empty()) << c.name;
    }
    // A null value is refused too, and leaving out the error pointer must be allowed.
    EXPECT_FALSE(SKViewController::viewControllerWithPreferences(Value(), nullptr, nullptr));
    ns::Error missing;
    support::TempDir dir;
    // The directory is empty, so the lookup by name fails. The message has to contain the name
    // asked for, or a reader couldn't tell which pane is missing.
    EXPECT_FALSE(SKViewController::viewControllerWithContentsOfFile("Nothing", ns::Bundle::bundleWithPath(dir.path()),
                                                                    nullptr, &missing));
    EXPECT_NE(missing.localizedDescription().find("Nothing"), std::string::npos);

    // Junk entries are left out; the rest of the pane still shows.
    Screen s(Value::dict({{"PreferenceSpecifiers", Value::array({
        "junk", 7, row("NoSuchSpecifier"), Value::dict({{"Title", "untyped"}}),
        row("PSTitleValueSpecifier", {{"Title", "Kept"}}),
        row("PSRadioGroupSpecifier", {{"Title", "Empty radio"}}),
    })}}));
    ASSERT_TRUE(s.root) << s.error.localizedDescription();
    // The string, the number, the unknown type and the entry without a Type are dropped. "Kept"
    // gets an untitled section of its own, and the radio group without values still makes a
    // section, with no rows in it.
    EXPECT_EQ(s.rows(), (Rows{{"Kept"}, {}}));
}

TEST(SKViewController, SwitchCellsBeforeSystem7ComeFromTheirInterfaceFile) {
    // Set before the screen is built, because the kind of switch cell depends on the system
    // version in force when cells are made.
    ui::Device::currentDevice()->setSystemVersion("6.1");
    Screen s(Value::dict({{"PreferenceSpecifiers", Value::array({
        row("PSToggleSwitchSpecifier", {{"Title", "A"}, {"Key", "a"}, {"TrueValue", "yes"}, {"FalseValue", "no"}}),
        row("PSToggleSwitchSpecifier", {{"Title", "B"}, {"Key", "b"}, {"CellStyle", "UITableViewCellStyleSubtitle"}}),
    })}}));
    ASSERT_TRUE(s.root);
    auto a = s.cell<SKSwitchCell>(0, 0);
    auto b = s.cell<SKSwitchCell>(1, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->reuseIdentifier(), "SKSwitchCell");
    // Both rows share one identifier even though B asks for a cell style: the style plays no part
    // in the name here.
    EXPECT_EQ(b->reuseIdentifier(), "SKSwitchCell");
    EXPECT_EQ(b->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    // With no default the switch starts off, so the first tap turns it on and stores TrueValue,
    // "yes", in place of a boolean; the second stores FalseValue, "no".
    ASSERT_TRUE(t::tap(a->switchView()));
    EXPECT_EQ(s.settings->values["a"], Value("yes"));
    ASSERT_TRUE(t::tap(a->switchView()));
    EXPECT_EQ(s.settings->values["a"], Value("no"));
}

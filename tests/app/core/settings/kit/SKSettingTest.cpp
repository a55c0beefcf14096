// The settings kit's specifier model: kinds, keys, visibility, values bound to
// the pane and to the settings object, multi-value texts, radio groups and pane
// files, good and bad.
#include <gtest/gtest.h>

#include <mutex>

#include "app/core/settings/SettingsTestSupport.h"
#include "core/settings/kit/SKChildPaneRowSetting.h"
#include "core/settings/kit/SKDestructiveButtonSetting.h"
#include "core/settings/kit/SKGroupRowSetting.h"
#include "core/settings/kit/SKMultiValueRowSetting.h"
#include "core/settings/kit/SKRadioGroupRowSetting.h"
#include "core/settings/kit/SKRadioGroupValueRowSetting.h"
#include "core/settings/kit/SKSegmentedRowSetting.h"
#include "core/settings/kit/SKSliderRowSetting.h"
#include "core/settings/kit/SKTextFieldRowSetting.h"
#include "core/settings/kit/SKTitleValueRowSetting.h"
#include "core/settings/kit/SKToggleSwitchRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Properties.h"
#include "foundation/PropertyList.h"
#include "support/TempDir.h"
#include "uikit/Device.h"

using ns::Value;

namespace {

// A pane with the getters, conditions and hooks its files name.
class TestPane : public SKViewController {
public:
    // The answer to the "isSkins" condition. Tests flip it after the rows are made, to see that
    // visibility is worked out at each call.
    bool skins = false;
    bool adBlock = true;
    // Counts reads of "adBlockSwitch", so that a test can prove the getter was not called even
    // when the resulting value would look the same.
    int valueKeyPathReads = 0;
    Value dynamicTitle = "First";
    Value footer = "Footer one";
    // The three lists are parallel: a value's position picks its title and short title. With "b"
    // chosen, position 1 gives "B" and "b.".
    Value values = Value::array({"a", "b"});
    Value titles = Value::array({"A", "B"});
    Value shortTitles = Value::array({"a.", "b."});
    Value chosen = "b";

    // Registers by class, not by object: the getters receive the pane as an argument, so one
    // registration serves every pane. The once flag is needed because each Pane fixture calls this
    // again.
    static void registerKeys() {
        static std::once_flag once;
        std::call_once(once, [] {
            using P = TestPane;
            // A condition is called as a selector, while the names below are properties read
            // through key paths. That is why this one goes to a different registry.
            ns::Selectors::add<P>("isSkins", std::function<Value(P&, const std::vector<Value>&)>(
                                                 [](P& p, const std::vector<Value>&) { return Value(p.skins); }));
            ns::Properties::add<P>("adBlockSwitch", [](const P& p) {
                // The getter is handed a const pane, and the cast lets it count the read. This is
                // well defined because the panes are created as non-const objects.
                const_cast<P&>(p).valueKeyPathReads++;
                return Value(p.adBlock);
            });
            ns::Properties::add<P>("dynamicTitle", [](const P& p) { return p.dynamicTitle; });
            ns::Properties::add<P>("footer", [](const P& p) { return p.footer; });
            ns::Properties::add<P>("valuesList", [](const P& p) { return p.values; });
            ns::Properties::add<P>("titlesList", [](const P& p) { return p.titles; });
            ns::Properties::add<P>("shortTitlesList", [](const P& p) { return p.shortTitles; });
            ns::Properties::add<P>("chosen", [](const P& p) { return p.chosen; });
        });
    }
};

using support::DictionaryObject;

// A pane joined to an empty settings object. The object is attached before any row is made,
// because making a row with a key and a default writes that default into it. Both members are
// initialised before the constructor's body runs, although they are declared further down.
struct Pane {
    Pane() {
        TestPane::registerKeys();
        pane->setSettingsObject(settings);
    }
    // Uses the same factory for every kind of row. The result is null when the dictionary does not
    // describe a row.
    ns::Ref<SKSetting> make(Value d) { return SKSetting::settingWithDictionary(d, pane); }
    // T may be a base class such as SKKeyValueSetting, which lets one test treat switches, text
    // fields and multi-value rows alike. A row of another class is recorded as a failure and comes
    // back as null.
    template <class T> ns::Ref<T> make(Value d) {
        auto s = std::dynamic_pointer_cast<T>(make(std::move(d)));
        EXPECT_TRUE(s) << "not made as the expected class";
        return s;
    }
    ns::Ref<TestPane> pane = ns::make<TestPane>();
    ns::Ref<DictionaryObject> settings = ns::make<DictionaryObject>();
};

Value rowOfType(const char* type, Value::Dictionary more = {}) {
    // Written after the caller's keys, so the type argument wins over a "Type" among them. The
    // dictionary is taken by value, so the caller's copy stays as it was.
    more["Type"] = type;
    return Value(more);
}

} // namespace

TEST(SKSetting, TypeChoosesTheClassAndAnythingElseMakesNoRow) {
    Pane p;
    struct Case {
        const char* type;
        std::function<bool(const ns::Ref<SKSetting>&)> is;
    } cases[] = {
        {"PSGroupSpecifier", [](auto& s) { return ns::isKindOf<SKGroupSpecifierSetting>(s); }},
        {"PSRadioGroupSpecifier", [](auto& s) { return ns::isKindOf<SKRadioGroupSpecifierSetting>(s); }},
        {"PSToggleSwitchSpecifier", [](auto& s) { return ns::isKindOf<SKToggleSwitchSpecifierSetting>(s); }},
        {"PSSliderSpecifier", [](auto& s) { return ns::isKindOf<SKSliderSpecifierSetting>(s); }},
        {"PSTextFieldSpecifier", [](auto& s) { return ns::isKindOf<SKTextFieldSpecifierSetting>(s); }},
        {"PSMultiValueSpecifier", [](auto& s) { return ns::isKindOf<SKMultiValueSpecifierSetting>(s); }},
        {"PSTitleValueSpecifier", [](auto& s) { return ns::isKindOf<SKTitleValueSpecifierSetting>(s); }},
        {"PSChildPaneSpecifier", [](auto& s) { return ns::isKindOf<SKChildPaneSpecifierSetting>(s); }},
        {"SegmentedSpecifier", [](auto& s) { return ns::isKindOf<SKSegmentedSpecifierSetting>(s); }},
        {"DestructiveButtonSpecifier", [](auto& s) { return ns::isKindOf<SKDestructiveButtonSetting>(s); }},
    };
    for (auto& c : cases) {
        auto s = p.make(rowOfType(c.type));
        // Ends the test on a null row, and the message names the type that failed.
        ASSERT_TRUE(s) << c.type;
        EXPECT_TRUE(c.is(s)) << c.type;
    }
    // Groups are told from rows by their interface.
    EXPECT_TRUE(dynamic_cast<SKGroupSetting*>(p.make(rowOfType("PSRadioGroupSpecifier")).get()));
    EXPECT_FALSE(dynamic_cast<SKGroupSetting*>(p.make(rowOfType("PSToggleSwitchSpecifier")).get()));

    // Each of these must give null and not some fallback row: an unknown type name, a dictionary
    // without a type, a type that is a number, a bare string in place of the dictionary, and null.
    EXPECT_FALSE(p.make(rowOfType("PSUnknownSpecifier")));
    EXPECT_FALSE(p.make(Value::dict({{"Title", "No type"}})));
    EXPECT_FALSE(p.make(Value::dict({{"Type", 3}})));
    EXPECT_FALSE(p.make(Value("PSGroupSpecifier")));
    EXPECT_FALSE(p.make(Value()));
}

TEST(SKSetting, CellStyleAndAlignmentMappings) {
    Pane p;
    struct Case {
        Value style;
        ui::TableViewCellStyle want;
    } styles[] = {
        {"UITableViewCellStyleDefault", ui::TableViewCellStyle::Default},
        {"UITableViewCellStyleValue2", ui::TableViewCellStyle::Value2},
        {"UITableViewCellStyleSubtitle", ui::TableViewCellStyle::Subtitle},
        {"UITableViewCellStyleValue1", ui::TableViewCellStyle::Value1},
        {"Other", ui::TableViewCellStyle::Value1},
        {Value(), ui::TableViewCellStyle::Value1}, // absent: value-1, not default
    };
    for (auto& c : styles) {
        Value d = rowOfType("PSChildPaneSpecifier");
        // The key is left out for the null case, so that case tests an absent style and not a key
        // holding null. An unknown name such as "Other" ends at the same style as an absent one.
        if (!c.style.isNull()) d["CellStyle"] = c.style;
        EXPECT_EQ(p.make(d)->cellStyle(), c.want) << c.style.description();
    }
    // "centre" is not one of the known names and falls back to left. Names must match exactly,
    // with no guess at what was meant.
    struct Align {
        const char* name;
        ui::TextAlignment want;
    } aligns[] = {{"UITextAlignmentCenter", ui::TextAlignment::Center},
                  {"UITextAlignmentRight", ui::TextAlignment::Right},
                  {"UITextAlignmentLeft", ui::TextAlignment::Left},
                  {"centre", ui::TextAlignment::Left}};
    for (auto& a : aligns)
        EXPECT_EQ(p.make(rowOfType("PSGroupSpecifier", {{"TextAlignment", a.name}}))->textAlignment(), a.want) << a.name;
}

TEST(SKSetting, VisibilityFollowsIdiomThenPredicateThenCondition) {
    Pane p;
    auto device = ui::Device::currentDevice();
    // The leading "!" is split off when the row is made: the selector is stored as "isSkins" and
    // the negation as a flag.
    auto negated = p.make(rowOfType("PSToggleSwitchSpecifier", {{"ConditionSelector", "!isSkins"}}));
    EXPECT_TRUE(negated->negativeCondition());
    EXPECT_EQ(negated->conditionSelector().value_or(""), "isSkins");
    auto plain = p.make(rowOfType("PSToggleSwitchSpecifier", {{"ConditionSelector", "isSkins"}}));
    // The same two rows are asked in both states. With skins false, the negated condition holds
    // and its row shows while the plain row hides; with skins true they swap.
    for (bool skins : {false, true}) {
        p.pane->skins = skins;
        EXPECT_EQ(negated->isHidden(), skins);
        EXPECT_EQ(plain->isHidden(), !skins);
    }

    // A condition the pane does not implement answers YES.
    EXPECT_FALSE(p.make(rowOfType("PSGroupSpecifier", {{"ConditionSelector", "isMissing"}}))->isHidden());
    // The missing condition still counts as YES, and the "!" then turns it into NO, so this row
    // hides.
    EXPECT_TRUE(p.make(rowOfType("PSGroupSpecifier", {{"ConditionSelector", "!isMissing"}}))->isHidden());

    // The predicate alone decides, over the settings object.
    p.pane->skins = false;
    // Predicate and condition are set to disagree both times. With mode 2 and skins false the row
    // shows, although the condition alone would hide it. With mode 1 and skins true it hides,
    // although the condition alone would show it.
    auto both = p.make(rowOfType("PSGroupSpecifier", {{"Predicate", "mode == 2"}, {"ConditionSelector", "isSkins"}}));
    p.settings->values["mode"] = 2;
    EXPECT_FALSE(both->isHidden());
    p.settings->values["mode"] = 1;
    p.pane->skins = true;
    EXPECT_TRUE(both->isHidden());

    // The other device family hides the row whatever else says.
    struct Case {
        // The device in use, the family named in the row, and whether that combination hides it.
        ui::UserInterfaceIdiom idiom;
        const char* only;
        bool hidden;
    } cases[] = {{ui::UserInterfaceIdiom::Phone, "Pad", true},
                 {ui::UserInterfaceIdiom::Phone, "Phone", false},
                 {ui::UserInterfaceIdiom::Pad, "Phone", true},
                 {ui::UserInterfaceIdiom::Pad, "Pad", false}};
    // This makes the predicate true, and skins is still true from above. Both would show the row,
    // so a hidden one can only be due to the idiom.
    p.settings->values["mode"] = 2;
    for (auto& c : cases) {
        device->setUserInterfaceIdiom(c.idiom);
        auto s = p.make(rowOfType("PSToggleSwitchSpecifier", {{"OnlyDisplayOnInterfaceIdiom", c.only},
                                                         {"Predicate", "mode == 2"},
                                                         {"ConditionSelector", "isSkins"}}));
        EXPECT_EQ(s->isHidden(), c.hidden) << c.only;
        EXPECT_EQ(s->displayOnCurrentInterfaceIdiom(), !c.hidden);
    }
    // The device is shared by the whole process and the last case left it as a Pad, so it is put
    // back for the tests that follow.
    device->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);

    // A predicate that does not parse is left out: the row shows.
    EXPECT_FALSE(p.make(rowOfType("PSGroupSpecifier", {{"Predicate", "mode == == ("}}))->isHidden());
}

TEST(SKKeyValueSetting, HooksAreNamedFromTheKeyWhateverTheCaseOfItsFirstLetter) {
    Pane p;
    // The first letter of the key is raised and the rest kept, so "adBlockSwitch" and
    // "AdBlockSwitch" both give "didChangeAdBlockSwitchWithValue:". A pane needs only one hook for
    // either spelling.
    auto lower = p.make<SKKeyValueSetting>(rowOfType("PSToggleSwitchSpecifier", {{"Key", "adBlockSwitch"}}));
    auto upper = p.make<SKKeyValueSetting>(rowOfType("PSToggleSwitchSpecifier", {{"Key", "AdBlockSwitch"}}));
    EXPECT_EQ(lower->didChangeValueSelector(), "didChangeAdBlockSwitchWithValue:");
    EXPECT_EQ(upper->didChangeValueSelector(), lower->didChangeValueSelector());
    EXPECT_EQ(lower->shouldChangeValueSelector(), "shouldChangeAdBlockSwitchWithValue:");
    EXPECT_EQ(upper->shouldChangeValueSelector(), lower->shouldChangeValueSelector());
    // Without a key there is nothing to name the hook after, so the result is empty and not
    // "didChangeWithValue:".
    EXPECT_TRUE(p.make<SKKeyValueSetting>(rowOfType("PSToggleSwitchSpecifier"))->didChangeValueSelector().empty());
}

TEST(SKKeyValueSetting, ValueComesFromTheObjectThenDefaultThenThePane) {
    Pane p;
    // No key: the pane's getter, boxed; a YES getter shows the switch on.
    auto bound = p.make<SKToggleSwitchSpecifierSetting>(rowOfType("PSToggleSwitchSpecifier", {{"ValueKeyPath", "adBlockSwitch"}}));
    EXPECT_EQ(bound->value(), Value(true));
    EXPECT_TRUE(bound->isOn());
    p.pane->adBlock = false;
    // The row was not refreshed after the pane changed, so this shows that the getter is read
    // again at each call.
    EXPECT_FALSE(bound->isOn());
    bound->setValue(Value(true)); // nothing to store without a key
    EXPECT_TRUE(p.settings->values.empty());

    // "DefaultValue" comes first: the key path is never read.
    p.pane->valueKeyPathReads = 0;
    auto withDefault = p.make<SKKeyValueSetting>(
        rowOfType("PSToggleSwitchSpecifier", {{"DefaultValue", false}, {"ValueKeyPath", "adBlockSwitch"}}));
    // The pane's own value is false by now, the same as the default, so this line alone could not
    // tell which source was used. The read counter below settles it.
    EXPECT_EQ(withDefault->value(), Value(false));
    EXPECT_EQ(p.pane->valueKeyPathReads, 0);

    // A default reaches an object without a value; an existing value stays.
    p.settings->values["kept"] = "mine";
    // Making the row is enough to store its default; no value() call is needed. "kept" already
    // holds "mine", so "theirs" is dropped.
    auto kept = p.make<SKKeyValueSetting>(rowOfType("PSTextFieldSpecifier", {{"Key", "kept"}, {"DefaultValue", "theirs"}}));
    auto filled = p.make<SKKeyValueSetting>(rowOfType("PSTextFieldSpecifier", {{"Key", "filled"}, {"DefaultValue", "dflt"}}));
    // The default can come from the pane as well: "chosen" is "b" at this moment, and that is what
    // gets stored.
    auto fromPath = p.make<SKKeyValueSetting>(rowOfType("PSMultiValueSpecifier", {{"Key", "path"}, {"DefaultValueKeyPath", "chosen"}}));
    EXPECT_EQ(p.settings->values["kept"], Value("mine"));
    EXPECT_EQ(p.settings->values["filled"], Value("dflt"));
    EXPECT_EQ(p.settings->values["path"], Value("b"));
    EXPECT_EQ(kept->value(), Value("mine"));
    // A later set goes straight through to the settings object and replaces the stored default.
    filled->setValue("typed");
    EXPECT_EQ(p.settings->values["filled"], Value("typed"));
    EXPECT_EQ(filled->value(), Value("typed"));

    // Without a settings object the pane's values still show and nothing is stored.
    Pane bare;
    // The fixture attaches a settings object in its constructor, so it has to be detached before
    // the row is made.
    bare.pane->setSettingsObject(nullptr);
    auto noObject = bare.make<SKKeyValueSetting>(rowOfType("PSToggleSwitchSpecifier", {{"Key", "x"}, {"ValueKeyPath", "adBlockSwitch"}}));
    EXPECT_EQ(noObject->value(), Value(true));
    noObject->setValue(false);
    // The false just set had nowhere to go, so the row again shows the pane's value, which is true
    // in this new pane.
    EXPECT_EQ(noObject->value(), Value(true));
}

TEST(SKKeyValueSetting, SwitchSliderAndTextFieldKeys) {
    Pane p;
    // A switch may stand for two texts instead of a boolean. The default "off" is stored when the
    // row is made, so the switch starts off.
    auto strings = p.make<SKToggleSwitchSpecifierSetting>(rowOfType(
        "PSToggleSwitchSpecifier", {{"Key", "mode"}, {"TrueValue", "on"}, {"FalseValue", "off"}, {"DefaultValue", "off"}}));
    EXPECT_FALSE(strings->isOn());
    strings->setValue(strings->trueValue());
    EXPECT_EQ(p.settings->values["mode"], Value("on"));
    EXPECT_TRUE(strings->isOn());
    // On means equal to the true value, not merely true: a boolean true is not the text "on", so
    // the switch reads as off.
    strings->setValue(Value(true)); // not the true string
    EXPECT_FALSE(strings->isOn());

    auto slider = p.make<SKSliderSpecifierSetting>(rowOfType("PSSliderSpecifier", {{"MinimumValue", 5}}));
    EXPECT_EQ(slider->minimumValue(), 5);
    // No maximum was given, and the default would not fit above a minimum of 5. The expected
    // maximum is one more than the minimum, which keeps the range from being empty.
    EXPECT_EQ(slider->maximumValue(), 6);
    auto plainSlider = p.make<SKSliderSpecifierSetting>(rowOfType("PSSliderSpecifier", {{"MaximumValue", 10.5}}));
    // A missing minimum is 0, so this slider runs from 0 to 10.5, and the fraction is kept.
    EXPECT_EQ(plainSlider->minimumValue(), 0);
    EXPECT_EQ(plainSlider->maximumValue(), 10.5);

    auto field = p.make<SKTextFieldSpecifierSetting>(rowOfType("PSTextFieldSpecifier", {{"IsSecure", true},
                                                                                   {"KeyboardType", "EmailAddress"},
                                                                                   {"AutocapitalizationType", "Words"},
                                                                                   {"AutocorrectionType", "No"}}));
    EXPECT_TRUE(field->secureTextEntry());
    EXPECT_EQ(field->keyboardType(), ui::KeyboardType::EmailAddress);
    EXPECT_EQ(field->autocapitalizationType(), ui::TextAutocapitalizationType::Words);
    EXPECT_EQ(field->autocorrectionType(), ui::TextAutocorrectionType::No);
    // "Alphabet" is the settings file's name for the ASCII keyboard. The other keys are left out
    // here, and each falls back by itself: not secure, no capitals, and the default correction.
    auto defaults = p.make<SKTextFieldSpecifierSetting>(rowOfType("PSTextFieldSpecifier", {{"KeyboardType", "Alphabet"}}));
    EXPECT_FALSE(defaults->secureTextEntry());
    EXPECT_EQ(defaults->keyboardType(), ui::KeyboardType::ASCIICapable);
    EXPECT_EQ(defaults->autocapitalizationType(), ui::TextAutocapitalizationType::None);
    EXPECT_EQ(defaults->autocorrectionType(), ui::TextAutocorrectionType::Default);

    // The action is kept as the text in the file, colon included, since the colon is part of a
    // selector's name.
    auto action = p.make<SKTitleValueSpecifierSetting>(
        rowOfType("PSTitleValueSpecifier", {{"Action", "clearCacheAction:"}, {"AccessoryType", "DisclosureIndicator"}}));
    EXPECT_EQ(action->action(), "clearCacheAction:");
    EXPECT_EQ(action->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(p.make<SKChildPaneSpecifierSetting>(rowOfType("PSChildPaneSpecifier", {{"File", "Browser"}}))->file().value_or(""),
              "Browser");
    EXPECT_EQ(p.make<SKDestructiveButtonSetting>(rowOfType("DestructiveButtonSpecifier", {{"Action", "resetAction:"}}))->action(),
              "resetAction:");
}

TEST(SKMultiValueSetting, TitlesOfTheCurrentValue) {
    Pane p;
    // The lists are matched by position. The default 2 stands at position 1, which gives "Two",
    // "2" and "two.png". The image list is one short on purpose.
    auto row = p.make<SKMultiValueSpecifierSetting>(rowOfType("PSMultiValueSpecifier", {
        {"Key", "count"},
        {"DefaultValue", 2},
        {"Values", Value::array({1, 2, 3})},
        {"Titles", Value::array({"One", "Two", "Three"})},
        {"ShortTitles", Value::array({"1", "2", "3"})},
        {"Images", Value::array({"one.png", "two.png"})},
    }));
    EXPECT_EQ(row->valueShortTitle().value_or(""), "2");
    EXPECT_EQ(row->valueTitle().value_or(""), "Two");
    EXPECT_EQ(row->valueImage().value_or(""), "two.png");
    // The value 3 stands at position 2, where there is a title but no image. A short list leaves a
    // gap only for the values beyond its end.
    row->setValue(3);
    EXPECT_EQ(row->valueTitle().value_or(""), "Three");
    EXPECT_FALSE(row->valueImage()); // no image at that position
    // The value is accepted and stored although the list does not offer it; it just has no title
    // to show.
    row->setValue(7);                // not among the values
    EXPECT_FALSE(row->valueTitle());
    EXPECT_FALSE(row->valueShortTitle());

    // Without short titles the row shows the full title.
    auto noShort = p.make<SKMultiValueSpecifierSetting>(rowOfType("PSMultiValueSpecifier", {
        {"DefaultValue", "b"}, {"Values", Value::array({"a", "b"})}, {"Titles", Value::array({"A", "B"})}}));
    // This row has no key, so its value is the default "b" itself, at position 1.
    EXPECT_EQ(noShort->valueShortTitle().value_or(""), "B");

    // Key paths replace the lists at every refresh.
    auto bound = p.make<SKMultiValueSpecifierSetting>(rowOfType("PSMultiValueSpecifier", {
        {"ValueKeyPath", "chosen"}, {"ValuesKeyPath", "valuesList"}, {"TitlesKeyPath", "titlesList"},
        {"ShortTitlesKeyPath", "shortTitlesList"}}));
    EXPECT_EQ(bound->valueShortTitle().value_or(""), "b.");
    // "b" moves from position 1 to position 0. Old values with new titles would give "Cee" and new
    // values with old titles "A", so only a refresh of both lists gives "Bee".
    p.pane->values = Value::array({"b", "c"});
    p.pane->titles = Value::array({"Bee", "Cee"});
    p.pane->shortTitles = Value();
    bound->update();
    EXPECT_EQ(bound->valueTitle().value_or(""), "Bee");
    // The pane's short titles are now null, so the earlier "b." must be gone and the full title
    // takes its place.
    EXPECT_EQ(bound->valueShortTitle().value_or(""), "Bee");
}

TEST(SKRadioGroupSpecifierSetting, OneNewRowPerValueAtEveryRefresh) {
    Pane p;
    // Three values, two titles and one image: the lengths differ so that the test can tell which
    // list sets the number of rows.
    auto group = p.make<SKRadioGroupSpecifierSetting>(rowOfType("PSRadioGroupSpecifier", {
        {"Key", "agent"}, {"DefaultValue", "b"}, {"Values", Value::array({"a", "b", "c"})},
        {"Titles", Value::array({"Alpha", "Beta"})}, {"Images", Value::array({"a.png"})}}));
    // Stops the test on a wrong count, because rows are picked by index further down.
    ASSERT_EQ(group->settings().size(), 3u);
    std::vector<std::string> titles;
    std::vector<bool> checked;
    for (auto& s : group->settings()) {
        auto row = std::dynamic_pointer_cast<SKRadioGroupValueSpecifierSetting>(s);
        ASSERT_TRUE(row);
        // The row must lead back to the very group that made it, not to a copy.
        EXPECT_EQ(row->radioGroup(), group);
        titles.push_back(row->title().value_or("<none>"));
        checked.push_back(row->isChecked());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "<none>"}));
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(group->settings()[0]->image().value_or(""), "a.png");
    EXPECT_FALSE(group->settings()[1]->image());

    // Holding the old row keeps its address in use, so the comparison after the update cannot pass
    // or fail by chance. Code that keeps a row across update() is left with one that is no longer
    // in the group.
    auto before = group->settings()[0];
    group->update();
    EXPECT_NE(group->settings()[0], before);
    EXPECT_EQ(group->settings().size(), 3u);
}

TEST(SKGroupSpecifierSetting, FooterFromTextElseFromThePaneEachTime) {
    Pane p;
    // Both keys are given here, and the fixed text must win over the pane's getter.
    auto fixed = p.make<SKGroupSpecifierSetting>(rowOfType("PSGroupSpecifier", {{"FooterText", "Fixed"}, {"FooterTextKeyPath", "footer"}}));
    auto bound = p.make<SKGroupSpecifierSetting>(rowOfType("PSGroupSpecifier", {{"FooterTextKeyPath", "footer"}}));
    EXPECT_EQ(fixed->footerText().value_or(""), "Fixed");
    EXPECT_EQ(bound->footerText().value_or(""), "Footer one");
    // No update() follows: the footer is read from the pane at each call.
    p.pane->footer = "Footer two";
    EXPECT_EQ(bound->footerText().value_or(""), "Footer two");
    EXPECT_TRUE(bound->settings().empty());
    EXPECT_FALSE(p.make<SKGroupSpecifierSetting>(rowOfType("PSGroupSpecifier"))->footerText());

    // Here the order is the other way round: the title from the key path wins over the fixed
    // "Static".
    auto titled = p.make(rowOfType("PSGroupSpecifier", {{"Title", "Static"}, {"TitleKeyPath", "dynamicTitle"}}));
    EXPECT_EQ(titled->title().value_or(""), "First");
    p.pane->dynamicTitle = "Second";
    // Unlike the footer above, the title is checked after a refresh. Code that changes a title's
    // source should call update() before showing it.
    titled->update();
    EXPECT_EQ(titled->title().value_or(""), "Second");
}

TEST(SKViewController, PaneFilesAndTheirStringsFromABundle) {
    support::TempDir dir;
    // "Untranslated" and "Slow" have no entry in this table. The checks below use the first to see
    // what a missing entry shows.
    dir.write("en.lproj/Pane.strings", "\"Speed\" = \"Vitesse\";\n\"Fast\" = \"Rapide\";\n\"About\" = \"A propos\";\n");
    // The texts to be translated sit in three different places: a title, a footer and a list of
    // value titles.
    ns::Value pane = Value::dict({
        {"Title", "Speed"},
        {"StringsTable", "Pane"},
        {"PreferenceSpecifiers", Value::array({
            Value::dict({{"Type", "PSGroupSpecifier"}, {"Title", "Speed"}, {"FooterText", "About"}}),
            Value::dict({{"Type", "PSMultiValueSpecifier"}, {"Title", "Untranslated"}, {"Key", "speed"},
                         {"DefaultValue", 1}, {"Values", Value::array({1, 2})}, {"Titles", Value::array({"Fast", "Slow"})}}),
        })},
    });
    // Written to disk so that the test takes the whole path from file to rows. The pane is later
    // asked for as "Speed", without the extension.
    ASSERT_TRUE(ns::PropertyList::writeFile(pane, dir.file("Speed.plist"), ns::PropertyList::Format::XML));
    auto bundle = ns::Bundle::bundleWithPath(dir.path());
    ns::Error error;
    Value read = SKViewController::preferencesWithContentsOfFile("Speed", bundle, &error);
    ASSERT_TRUE(read.isDict()) << error.localizedDescription();

    Pane p;
    // The bundle and the table are set before the rows are made, so that the rows can look up
    // their texts.
    p.pane->setBundle(bundle);
    // The table's name comes from the file just read: "Pane" leads to Pane.strings in the bundle.
    p.pane->setStringsTable(read["StringsTable"].asString());
    std::vector<ns::Ref<SKSetting>> made;
    for (auto& d : read["PreferenceSpecifiers"].asArray()) made.push_back(p.make(d));
    ASSERT_EQ(made.size(), 2u);
    auto group = std::dynamic_pointer_cast<SKGroupSpecifierSetting>(made[0]);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title().value_or(""), "Vitesse");
    EXPECT_EQ(group->footerText().value_or(""), "A propos");
    auto row = std::dynamic_pointer_cast<SKMultiValueSpecifierSetting>(made[1]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title().value_or(""), "Untranslated"); // a missing entry shows its key
    // The default 1 stands at position 0, whose title "Fast" is then looked up in the table. The
    // position is found first and the translation follows.
    EXPECT_EQ(row->valueTitle().value_or(""), "Rapide");
    // Values are not translated, and making the row from a file stores its default just as making
    // it by hand does.
    EXPECT_EQ(p.settings->values["speed"], Value(1));
}

TEST(SKViewController, BadPaneFilesGiveAClearError) {
    support::TempDir dir;
    // The files fail at different stages: this one is no property list at all, and the next is XML
    // cut off inside its array.
    dir.write("Garbage.plist", "\x01\x02 this is <not a plist");
    dir.write("Truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PreferenceSpecifiers</key><array>");
    // This file is a valid property list, but its top level is an array and not a dictionary. The
    // next one is a dictionary whose rows are a text, saved as binary so that both formats are
    // covered.
    ASSERT_TRUE(ns::PropertyList::writeFile(Value::array({1, 2}), dir.file("Array.plist"), ns::PropertyList::Format::XML));
    ASSERT_TRUE(ns::PropertyList::writeFile(Value::dict({{"PreferenceSpecifiers", "rows"}}), dir.file("NoRows.plist"),
                                            ns::PropertyList::Format::Binary));
    auto bundle = ns::Bundle::bundleWithPath(dir.path());
    // "Missing" was not written, so it stands for a file that does not exist. The five cases must
    // fail alike: a null result, the same error domain and a message that contains the pane's
    // name.
    for (auto name : {"Missing", "Garbage", "Truncated", "Array", "NoRows"}) {
        ns::Error error;
        Value v = SKViewController::preferencesWithContentsOfFile(name, bundle, &error);
        EXPECT_TRUE(v.isNull()) << name;
        EXPECT_EQ(error.domain(), SKPaneFileErrorDomain) << name;
        EXPECT_NE(error.localizedDescription().find(name), std::string::npos) << error.localizedDescription();
    }

    // Rows with keys of the wrong kinds make rows without those keys.
    Pane p;
    // Every key here except the type and the default is unusable in its own way, and none of them
    // may stop the row from being made.
    auto odd = p.make<SKMultiValueSpecifierSetting>(rowOfType("PSMultiValueSpecifier", {
        {"Title", 12}, {"Key", Value::array({})}, {"Values", "1,2"}, {"Titles", Value::array({Value::dict({}), "T"})},
        {"ConditionSelector", "!"}, {"CellStyle", 3}, {"DefaultValue", 2}, {"TitleKeyPath", "noSuchKey"}}));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->title());
    EXPECT_FALSE(odd->key());
    // The text "1,2" is not split into a list; it counts as no list at all.
    EXPECT_FALSE(odd->values());
    // A lone "!" leaves no name after it, so there is no condition and the row shows. Compare
    // "!isMissing" above, which names a condition and hides its row.
    EXPECT_FALSE(odd->conditionSelector());
    EXPECT_FALSE(odd->isHidden());
    // The value is 2, but without a list of values it has no position, so the usable title "T" is
    // not picked.
    EXPECT_FALSE(odd->valueTitle());
    auto radio = p.make<SKRadioGroupSpecifierSetting>(rowOfType("PSRadioGroupSpecifier", {
        {"Values", Value::array({1, 2})}, {"Titles", Value::array({Value::dict({}), "Two"})}}));
    ASSERT_EQ(radio->settings().size(), 2u);
    // A title of the wrong kind leaves its place empty and is not removed from the list. If it
    // were removed, "Two" would slide up to the first row.
    EXPECT_FALSE(radio->settings()[0]->title());
    EXPECT_EQ(radio->settings()[1]->title().value_or(""), "Two");
}

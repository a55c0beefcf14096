#pragma once
// The table screen of one settings pane. It reads the pane file, turns its
// row dictionaries into setting objects grouped in sections, shows the groups and
// rows visible at the moment (fading them in and out as visibility changes)
// and makes the cell of each row's kind. The pane itself answers the key paths,
// condition methods, change hooks and actions its file names, through
// ns::Properties and ns::Selectors registered by its subclass; a subclass that
// a pane file names in "ClassName" registers itself with registerClass.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "uikit/TableViewController.h"

class SKSetting;
class SKCell;
class SKTextFieldCell;

// The domain of the errors about unreadable pane files.
inline constexpr const char* SKPaneFileErrorDomain = "SKPaneFileErrorDomain";

class SKViewController : public ui::TableViewController {
public:
    using Factory = std::function<ns::Ref<SKViewController>()>;

    // One section of the pane: its group and the group's rows shown now, in the
    // group's order (the group's own settings() hold them all).
    struct Section {
        ns::Ref<SKSetting> group;
        std::vector<ns::Ref<SKSetting>> visibleRows;
    };

    SKViewController();

    // The class a pane file's "ClassName" names; "SKViewController" is known from the start.
    static void registerClass(const std::string& name, Factory factory);
    template <class T> static void registerClass(const std::string& name) {
        registerClass(name, [] { return ns::Ref<SKViewController>(ns::make<T>()); });
    }

    // Screens of their own (not pane files) that a child-pane row opens by the
    // class name in its "ClassName"; registered by the subsystem that has them.
    using ScreenFactory = std::function<ns::Ref<ui::ViewController>()>;
    static void registerScreenClass(const std::string& name, ScreenFactory factory);
    // Null when no screen of that name is registered.
    static ns::Ref<ui::ViewController> screenWithClassName(const std::string& name);

    // The pane file name.plist of the bundle (the main bundle when null): a
    // dictionary whose "PreferenceSpecifiers" is an array. Null, with error set,
    // when the file is missing, unreadable or of another shape.
    static ns::Value preferencesWithContentsOfFile(const std::string& name, const ns::Ref<ns::Bundle>& bundle,
                                                   ns::Error* error = nullptr);
    // The screen of a pane file; null (error set) when the file cannot be read
    // or names an unknown class. The bundle is handed on as given.
    static ns::Ref<SKViewController> viewControllerWithContentsOfFile(const std::string& name,
                                                                      const ns::Ref<ns::Bundle>& bundle,
                                                                      const ns::Ref<ns::Object>& settingsObject,
                                                                      ns::Error* error = nullptr,
                                                                      const std::string& receivingClass = "SKViewController");
    // The screen of a pane's contents, of class "ClassName" (receivingClass
    // when absent); null for null preferences, a malformed pane or an unknown class.
    static ns::Ref<SKViewController> viewControllerWithPreferences(const ns::Value& preferences,
                                                                   const ns::Ref<ns::Bundle>& bundle,
                                                                   const ns::Ref<ns::Object>& settingsObject,
                                                                   ns::Error* error = nullptr,
                                                                   const std::string& receivingClass = "SKViewController");

    // The object whose keys the rows' "Key" values name; may be null.
    const ns::Ref<ns::Object>& settingsObject() const { return settingsObject_; }
    void setSettingsObject(ns::Ref<ns::Object> o) { settingsObject_ = std::move(o); }
    const ns::Value& preferences() const { return preferences_; }
    void setPreferences(ns::Value p) { preferences_ = std::move(p); }
    const std::string& stringsTable() const { return stringsTable_; }
    void setStringsTable(std::string t);
    // Null means the main bundle.
    const ns::Ref<ns::Bundle>& bundle() const { return bundle_; }
    void setBundle(ns::Ref<ns::Bundle> b);
    const std::optional<ns::IndexPath>& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
    // The pane that opened this one as the chooser of a multi-value row (not retained).
    ns::Ref<SKViewController> parentSKViewController() const { return parentSKViewController_.lock(); }
    void setParentSKViewController(const ns::Ref<SKViewController>& p) { parentSKViewController_ = p; }

    // The text for key in the pane's strings table of its bundle; the key itself
    // when the table or the entry is missing.
    std::string localizedString(const std::string& key) const;

    // Rebuilds sections and settings from preferences().
    virtual void reload();
    // Brings the table in line with the visibility of every group and row now.
    virtual void updateAnimated(bool animated);

    const std::vector<std::shared_ptr<Section>>& sections() const { return sections_; }
    const std::vector<std::shared_ptr<Section>>& visibleSections() const { return visibleSections_; }
    // A group: its visible section with row ns::Range::NotFound; a row: where it
    // is shown; none when not shown.
    std::optional<ns::IndexPath> indexPathForSetting(const ns::Ref<SKSetting>& setting) const;
    ns::Ref<SKSetting> settingGroupWithSection(int section) const;
    ns::Ref<SKSetting> settingAtIndexPath(const ns::IndexPath& ip) const;
    // The next text-field row after setting, in table order across sections,
    // scrolled to the bottom of the table; null when there is none.
    ns::Ref<SKTextFieldCell> nextTextFieldCell(const ns::Ref<SKSetting>& setting);

    // --- table ---
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, const ns::IndexPath&) override {}
    // Tells the tapped row's cell; a subclass that overrides it calls this one.
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override;

private:
    bool usesMainBundle() const;
    ns::Ref<SKCell> makeCell(const ns::Ref<SKSetting>& setting);

    ns::Ref<ns::Object> settingsObject_;
    ns::Value preferences_;
    std::vector<std::shared_ptr<Section>> sections_;
    std::vector<std::shared_ptr<Section>> visibleSections_;
    // Cells of kinds never reused, by their setting.
    std::map<const SKSetting*, ns::Ref<SKCell>> notReusableCells_;
    std::string stringsTable_;
    ns::Ref<ns::Bundle> bundle_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    ns::Weak<SKViewController> parentSKViewController_;
    // The strings of a table of a bundle other than the main one, read once.
    mutable std::shared_ptr<std::map<std::string, std::string>> strings_;
};

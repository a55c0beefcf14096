/*
 * Builds a settings pane from a property list and drives its grouped table. A factory makes the
 * screen by class name, then reload turns the specifiers into sections_, the full model, and
 * visibleSections_, the filtered list the data source methods answer from. Both lists share the
 * same Section objects. updateAnimated refreshes the settings, brings visibleSections_ up to date
 * and only then tells the table what changed. Cells are chosen by the kind of setting and come
 * from the reuse pool, or from a per-setting cache for text fields.
 */
#include "core/settings/kit/SKViewController.h"

#include <algorithm>
#include <mutex>

#include "core/BPUtils.h"
#include "core/settings/kit/SKChildPaneCell.h"
#include "core/settings/kit/SKChildPaneRowSetting.h"
#include "core/settings/kit/SKDestructiveButtonCell.h"
#include "core/settings/kit/SKDestructiveButtonSetting.h"
#include "core/settings/kit/SKGroupSetting.h"
#include "core/settings/kit/SKMultiValueCell.h"
#include "core/settings/kit/SKMultiValueRowSetting.h"
#include "core/settings/panes/SKPasscodeViewController.h"
#include "core/settings/kit/SKRadioGroupValueCell.h"
#include "core/settings/kit/SKRadioGroupValueRowSetting.h"
#include "core/settings/kit/SKSegmentedCell.h"
#include "core/settings/kit/SKSegmentedRowSetting.h"
#include "core/settings/kit/SKSliderCell.h"
#include "core/settings/kit/SKSliderRowSetting.h"
#include "core/settings/kit/SKSwitchCell.h"
#include "core/settings/kit/SKTextFieldCell.h"
#include "core/settings/kit/SKTextFieldRowSetting.h"
#include "core/settings/kit/SKTitleValueCell.h"
#include "core/settings/kit/SKTitleValueRowSetting.h"
#include "core/settings/kit/SKToggleSwitchRowSetting.h"
#include "core/categories/UITableViewCell+Nib.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Perform.h"
#include "foundation/PropertyList.h"
#include "foundation/Range.h"

namespace {

// The map is built on first use, so registerClass can be called during static initialisation
// without depending on the order of source files.
std::map<std::string, SKViewController::Factory>& classes() {
    static std::map<std::string, SKViewController::Factory> c = {
        {"SKViewController", [] { return ns::make<SKViewController>(); }},
        {"SKPasscodeViewController", [] { return ns::make<SKPasscodeViewController>(); }},
    };
    return c;
}

// The cells that the platform loads from interface files are made in code here.
template <class T> void registerCellNib(const char* name) {
    // The lambda copies the pointer and not the text, so name must outlive the registration.
    // String literals do.
    UITableViewCellNib::registerNib(name, [name] {
        return std::vector<ns::Ref<ns::Object>>{SKCell::create<T>(ui::TableViewCellStyle::Default, name)};
    });
}

// Each pane's constructor calls this; the flag makes the registration happen once, even with panes
// built on several threads.
void registerCellNibs() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerCellNib<SKSliderCell>("SKSliderCell");
        registerCellNib<SKSwitchCell>("SKSwitchCell");
        registerCellNib<SKTextFieldCell>("SKTextFieldCell");
        registerCellNib<SKDestructiveButtonCell>("SKDestructiveButtonCell");
    });
}

// Null when the group is of another class. Callers dereference the result unchecked and rely on
// reload having stored a group setting there.
SKGroupSetting* groupOf(const SKViewController::Section& s) { return dynamic_cast<SKGroupSetting*>(s.group.get()); }

// Compares references, so two settings with equal contents are still different rows.
bool contains(const std::vector<ns::Ref<SKSetting>>& list, const ns::Ref<SKSetting>& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

SKViewController::SKViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) { registerCellNibs(); }

// An existing name gets the new factory, so a built-in screen can be replaced; panes already made
// stay as they are.
void SKViewController::registerClass(const std::string& name, Factory factory) {
    classes()[name] = std::move(factory);
}

namespace {
// Kept apart from classes() because these factories may make a view controller that is not a
// settings pane.
std::map<std::string, SKViewController::ScreenFactory>& screenClasses() {
    static std::map<std::string, SKViewController::ScreenFactory> c;
    return c;
}
} // namespace

void SKViewController::registerScreenClass(const std::string& name, ScreenFactory factory) {
    screenClasses()[name] = std::move(factory);
}

// Gives null both for an unknown name and for a name registered with an empty factory.
ns::Ref<ui::ViewController> SKViewController::screenWithClassName(const std::string& name) {
    auto it = screenClasses().find(name);
    return it == screenClasses().end() || !it->second ? nullptr : it->second();
}

ns::Ref<SKViewController> SKViewController::viewControllerWithContentsOfFile(const std::string& name,
                                                                             const ns::Ref<ns::Bundle>& bundle,
                                                                             const ns::Ref<ns::Object>& settingsObject,
                                                                             ns::Error* error,
                                                                             const std::string& receivingClass) {
    ns::Value preferences = preferencesWithContentsOfFile(name, bundle, error);
    // The loader has already logged the reason and filled in error, if one was given.
    if (preferences.isNull()) return nullptr;
    return viewControllerWithPreferences(preferences, bundle, settingsObject, error, receivingClass);
}

// Checks the dictionary, picks the factory, then configures the screen. reload has to come last
// because it reads the preferences and looks up the title through the bundle.
ns::Ref<SKViewController> SKViewController::viewControllerWithPreferences(const ns::Value& preferences,
                                                                          const ns::Ref<ns::Bundle>& bundle,
                                                                          const ns::Ref<ns::Object>& settingsObject,
                                                                          ns::Error* error,
                                                                          const std::string& receivingClass) {
    auto fail = [&](int code, const std::string& why) -> ns::Ref<SKViewController> {
        ns::log("settings pane: {}", why);
        if (error) *error = ns::Error(SKPaneFileErrorDomain, code, "Settings pane: " + why);
        return nullptr;
    };
    // Unlike the other failures this one leaves error untouched, so callers must test the result
    // and not error alone.
    if (preferences.isNull()) return nullptr;
    if (!preferences.isDict()) return fail(3, "not a dictionary");
    if (!preferences["PreferenceSpecifiers"].isArray()) return fail(4, "no \"PreferenceSpecifiers\" array");
    const ns::Value& className = preferences["ClassName"];
    // The pane's own class wins over the caller's. With "ClassName" set to
    // "SKPasscodeViewController" and receivingClass "SKViewController", the passcode screen is
    // made.
    std::string name = className.isString() ? className.asString() : receivingClass;
    auto it = classes().find(name);
    if (it == classes().end()) return fail(5, "no class \"" + name + "\"");
    ns::Ref<SKViewController> vc = it->second();
    if (!vc) return fail(5, "class \"" + name + "\" made no screen");
    // No interface files here: "NibName" screens are grouped tables built in code too.
    vc->setPreferences(preferences);
    vc->setSettingsObject(settingsObject);
    vc->setBundle(bundle);
    vc->reload();
    return vc;
}

// Rebuilds the whole model from preferences_ with new setting objects, and drops the cached text
// cells with whatever was typed in them. It does not tell the table to reload.
void SKViewController::reload() {
    if (!bundle_) setBundle(ns::Bundle::mainBundle());
    const ns::Value& table = preferences_["StringsTable"];
    // Set before the title, because localizedString looks in this table.
    setStringsTable(table.isString() ? table.asString() : std::string());
    const ns::Value& title = preferences_["Title"];
    setTitle(title.isString() ? localizedString(title.asString()) : std::string());

    sections_.clear();
    visibleSections_.clear();
    // The cache is keyed by the setting's address. The old settings may be freed and an address
    // used again, so a cell left here could turn up under the wrong row.
    notReusableCells_.clear();
    auto self = this->self<SKViewController>();
    std::shared_ptr<Section> current;
    const ns::Value& entries = preferences_["PreferenceSpecifiers"];
    if (entries.isArray()) {
        for (const auto& d : entries.asArray()) {
            auto setting = SKSetting::settingWithDictionary(d, self);
            // An entry that makes no setting is left out and the rest of the pane still loads.
            if (!setting) continue;
            if (dynamic_cast<SKGroupSetting*>(setting.get())) {
                current = std::make_shared<Section>(Section{setting, {}});
                sections_.push_back(current);
                continue;
            }
            // Rows listed before the first group still need a section, so an untitled one is made
            // for them. Entries toggle, group, slider give two sections: an untitled one with the
            // toggle, then the group with the slider.
            if (!current) {
                auto untitled = SKSetting::settingWithDictionary(ns::Value::dict({{"Type", "PSGroupSpecifier"}}), self);
                current = std::make_shared<Section>(Section{untitled, {}});
                sections_.push_back(current);
            }
            groupOf(*current)->settings().push_back(setting);
        }
    }
    for (auto& s : sections_) {
        if (!s->group->isHidden()) visibleSections_.push_back(s);
        // Rows are filtered for hidden sections too; updateAnimated builds the list afresh when
        // such a section appears.
        for (auto& row : groupOf(*s)->settings())
            if (!row->isHidden()) s->visibleRows.push_back(row);
    }
}

// Updates the settings, then works out how the shown rows differ from those that should show.
// Deletions are numbered before the change and insertions after it, as a batch update expects. Say
// A, B, C are shown and D is hidden; B hides and D appears. Row 1 is deleted, A and C remain, and
// D is inserted at row 2.
void SKViewController::updateAnimated(bool animated) {
    // Keeps the pane alive until the end, even if a setting's update releases the last other
    // reference to it.
    ns::Ref<SKViewController> keep = self<SKViewController>();
    for (auto& s : sections_) {
        s->group->update();
        for (auto& row : groupOf(*s)->settings()) row->update();
    }

    // Deletions, numbered as the table shows them now.
    std::vector<ns::IndexPath> deletedRows;
    std::vector<int> deletedSections;
    std::vector<std::shared_ptr<Section>> kept;
    for (std::size_t s = 0; s < visibleSections_.size(); ++s) {
        auto& section = visibleSections_[s];
        if (section->group->isHidden()) {
            // Its rows are not listed as deletions, because they go with the section.
            deletedSections.push_back(int(s));
            continue;
        }
        kept.push_back(section);
        auto& all = groupOf(*section)->settings();
        std::vector<ns::Ref<SKSetting>> still;
        for (std::size_t r = 0; r < section->visibleRows.size(); ++r) {
            auto& row = section->visibleRows[r];
            // A row also goes when its group no longer lists it, so rows can be taken out of
            // settings() between updates.
            if (row->isHidden() || !contains(all, row))
                deletedRows.push_back(ns::IndexPath::indexPathForRow(int(r), int(s)));
            else
                still.push_back(row);
        }
        section->visibleRows = std::move(still);
    }
    // From here the list holds only the surviving sections, still in declaration order, which the
    // insertions below build on.
    visibleSections_ = std::move(kept);

    // Insertions, numbered as the table will show them.
    std::vector<ns::IndexPath> insertedRows;
    std::vector<int> insertedSections;
    // The index the current section has, or would get, in the final table. It moves past shown
    // sections only: with A hidden, B shown and C newly shown, B has 0 and C is inserted at 1.
    int k = 0;
    for (auto& section : sections_) {
        bool shown = std::find(visibleSections_.begin(), visibleSections_.end(), section) != visibleSections_.end();
        auto& all = groupOf(*section)->settings();
        if (shown) {
            // Counts the shown rows passed so far. That is both the place of a new row in
            // visibleRows and its final index, as long as visibleRows keeps the order of
            // settings().
            std::size_t p = 0;
            for (auto& row : all) {
                if (contains(section->visibleRows, row)) {
                    ++p;
                } else if (!row->isHidden()) {
                    section->visibleRows.insert(section->visibleRows.begin() + std::ptrdiff_t(p), row);
                    insertedRows.push_back(ns::IndexPath::indexPathForRow(int(p), k));
                    ++p;
                }
            }
            ++k;
        } else if (!section->group->isHidden()) {
            // The list may be left over from when the section was last shown or loaded. Its rows
            // are not reported one by one, since inserting the section brings them in.
            section->visibleRows.clear();
            for (auto& row : all)
                if (!row->isHidden()) section->visibleRows.push_back(row);
            insertedSections.push_back(k);
            // The entries before k are already final, so inserting here keeps declaration order.
            visibleSections_.insert(visibleSections_.begin() + k, section);
            ++k;
        }
    }

    // The lists are updated even without a view, so a table loaded later starts from the right
    // rows.
    if (!isViewLoaded()) return;
    auto table = tableView();
    // A table that has loaded nothing has no earlier counts to apply the deletions and insertions
    // to, so it reads everything anew.
    if (!animated || !table->hasLoadedData()) {
        table->reloadData();
        return;
    }
    try {
        // At the end of the batch the table checks its old counts plus these changes against the
        // data source. The lists must therefore already hold the new state.
        table->beginUpdates();
        if (!deletedRows.empty()) table->deleteRowsAtIndexPaths(deletedRows, ui::TableViewRowAnimation::Fade);
        if (!deletedSections.empty()) table->deleteSections(deletedSections, ui::TableViewRowAnimation::Fade);
        if (!insertedSections.empty()) table->insertSections(insertedSections, ui::TableViewRowAnimation::Fade);
        if (!insertedRows.empty()) table->insertRowsAtIndexPaths(insertedRows, ui::TableViewRowAnimation::Fade);
        table->endUpdates();
    } catch (const ui::InconsistencyException& e) {
        // A pane whose conditions answered differently within one refresh: show what holds now.
        ns::log("settings pane {}: {}", className(), e.what());
        table->reloadData();
    }
}

// Finds shown settings only; one that is hidden, or sits in a hidden section, gives nullopt. A
// group is found too, but its path has NotFound as the row, so test the row before indexing with
// it.
std::optional<ns::IndexPath> SKViewController::indexPathForSetting(const ns::Ref<SKSetting>& setting) const {
    for (std::size_t s = 0; s < visibleSections_.size(); ++s) {
        auto& section = *visibleSections_[s];
        if (section.group == setting) return ns::IndexPath::indexPathForRow(int(ns::Range::NotFound), int(s));
        auto it = std::find(section.visibleRows.begin(), section.visibleRows.end(), setting);
        if (it != section.visibleRows.end())
            return ns::IndexPath::indexPathForRow(int(it - section.visibleRows.begin()), int(s));
    }
    return std::nullopt;
}

ns::Ref<SKSetting> SKViewController::settingGroupWithSection(int section) const {
    if (section < 0 || std::size_t(section) >= visibleSections_.size()) return nullptr;
    return visibleSections_[std::size_t(section)]->group;
}

// Null when either index is out of range; cellForRowAtIndexPath answers that with a blank cell.
ns::Ref<SKSetting> SKViewController::settingAtIndexPath(const ns::IndexPath& ip) const {
    if (ip.section() < 0 || std::size_t(ip.section()) >= visibleSections_.size()) return nullptr;
    auto& rows = visibleSections_[std::size_t(ip.section())]->visibleRows;
    if (ip.row() < 0 || std::size_t(ip.row()) >= rows.size()) return nullptr;
    return rows[std::size_t(ip.row())];
}

// Looks forward only and does not wrap. From row 2 of section 0 it tries row 3 onwards, then row 0
// onwards of section 1, and so on.
ns::Ref<SKTextFieldCell> SKViewController::nextTextFieldCell(const ns::Ref<SKSetting>& setting) {
    auto from = indexPathForSetting(setting);
    if (!from) return nullptr;
    for (std::size_t s = std::size_t(from->section()); s < visibleSections_.size(); ++s) {
        auto& rows = visibleSections_[s]->visibleRows;
        std::size_t r = s == std::size_t(from->section()) ? std::size_t(from->row()) + 1 : 0;
        for (; r < rows.size(); ++r) {
            if (!ns::cast<SKTextFieldSpecifierSetting>(rows[r])) continue;
            auto ip = ns::IndexPath::indexPathForRow(int(r), int(s));
            auto table = tableView();
            table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Bottom, true);
            auto cell = ns::cast<SKTextFieldCell>(table->cellForRowAtIndexPath(ip));
            // The table may have no cell yet for a row that is still scrolling in. Asking the data
            // source makes one, and since text cells are cached per setting, the table later shows
            // this same cell with its focus.
            return cell ? cell : ns::cast<SKTextFieldCell>(cellForRowAtIndexPath(*table, ip));
        }
    }
    return nullptr;
}

int SKViewController::numberOfSectionsInTableView(ui::TableView&) { return int(visibleSections_.size()); }

int SKViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section < 0 || std::size_t(section) >= visibleSections_.size()) return 0;
    return int(visibleSections_[std::size_t(section)]->visibleRows.size());
}

std::optional<std::string> SKViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto group = settingGroupWithSection(section);
    return group ? group->title() : std::nullopt;
}

std::optional<std::string> SKViewController::titleForFooterInSection(ui::TableView&, int section) {
    auto group = settingGroupWithSection(section);
    // Casting a null pointer gives null, so the one check below covers a bad section as well as a
    // group of another class.
    auto g = dynamic_cast<SKGroupSetting*>(group.get());
    return g ? g->footerText() : std::nullopt;
}

// The first cast that succeeds decides, so a kind derived from another must be tested before it. A
// kind that matches none gives null, which the caller must handle.
ns::Ref<SKCell> SKViewController::makeCell(const ns::Ref<SKSetting>& setting) {
    auto table = tableView();
    // A cell's style is fixed when it is created, so it is part of the pool identifier: style 1 of
    // SKTitleValueCell is pooled as "SKTitleValueCell1" and never handed to a row with another
    // style.
    const std::string style = std::to_string(int(setting->cellStyle()));
    // Reusable kinds come from the table's pool first, then from code or their interface file.
    auto reuse = [&](const std::string& identifier, auto make) -> ns::Ref<SKCell> {
        if (auto cell = ns::cast<SKCell>(table->dequeueReusableCellWithIdentifier(identifier))) return cell;
        return make(identifier);
    };
    // The unnamed pointer is always null and only tells the lambda which T to create.
    auto code = [&]<class T>(T*, const char* name) {
        return reuse(name + style, [&](const std::string& id) -> ns::Ref<SKCell> {
            return SKCell::create<T>(setting->cellStyle(), id);
        });
    };
    // These are pooled by name alone, because registerCellNib makes them all in the Default style.
    auto nib = [&]<class T>(T*, const char* name) {
        return reuse(name, [&](const std::string& id) -> ns::Ref<SKCell> {
            return UITableViewCellNib::cellWithNibName<T>(name, nullptr, id);
        });
    };
    if (ns::cast<SKTitleValueSpecifierSetting>(setting)) return code((SKTitleValueCell*)nullptr, "SKTitleValueCell");
    if (ns::cast<SKSliderSpecifierSetting>(setting)) return nib((SKSliderCell*)nullptr, "SKSliderCell");
    if (ns::cast<SKToggleSwitchSpecifierSetting>(setting)) {
        auto cell = BPUtils::isIOS7AndLater() ? code((SKSwitchCell*)nullptr, "SKSwitchCell")
                                              : nib((SKSwitchCell*)nullptr, "SKSwitchCell");
        if (cell) cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    if (ns::cast<SKChildPaneSpecifierSetting>(setting)) return code((SKChildPaneCell*)nullptr, "SKChildPaneCell");
    if (ns::cast<SKTextFieldSpecifierSetting>(setting)) {
        // If creation fails an empty entry stays behind. The next call then tries again, and
        // cellForRowAtIndexPath tests the pointer as well as the key.
        auto& cached = notReusableCells_[setting.get()];
        if (!cached) cached = UITableViewCellNib::cellWithNibName<SKTextFieldCell>("SKTextFieldCell", nullptr,
                                                                                   "SKTextFieldCell");
        return cached;
    }
    if (ns::cast<SKRadioGroupValueSpecifierSetting>(setting))
        return code((SKRadioGroupValueCell*)nullptr, "SKRadioGrouValueCell");
    if (ns::cast<SKMultiValueSpecifierSetting>(setting)) return code((SKMultiValueCell*)nullptr, "SKMultiValueCell");
    if (ns::cast<SKSegmentedSpecifierSetting>(setting)) return code((SKSegmentedCell*)nullptr, "SKSegmentedCell");
    if (ns::cast<SKDestructiveButtonSetting>(setting))
        return nib((SKDestructiveButtonCell*)nullptr, "SKDestructiveButtonCell");
    return nullptr;
}

// Always answers with a cell, as the table needs one for each row it asks about; a bad path or an
// unknown kind gets a blank one.
ns::Ref<ui::TableViewCell> SKViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    auto setting = settingAtIndexPath(ip);
    if (!setting) return ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    // Returning here skips setSetting, which would put the stored value over the text in the
    // field.
    if (ns::cast<SKTextFieldSpecifierSetting>(setting))
        if (auto it = notReusableCells_.find(setting.get()); it != notReusableCells_.end() && it->second)
            return it->second; // keeps what is being typed
    auto cell = makeCell(setting);
    if (!cell) {
        ns::log("settings pane {}: no cell for a {}", className(), setting->className());
        return ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    }
    // A pooled cell still carries the accessories of its last row. They are cleared before
    // setSetting, not after, because cells such as SKSwitchCell install their own there.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    cell->setSetting(setting);
    return cell;
}

void SKViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    // Only a tap gets here; the table also selects cells it lays out.
    if (auto cell = ns::cast<SKCell>(table.cellForRowAtIndexPath(ip))) cell->didSelect();
    // Remembered so that viewWillAppear can flash the row when the user comes back.
    lastSelectedIndexPath_ = ip;
    table.deselectRowAtIndexPath(ip, true);
}

void SKViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Values may have changed while another screen was on top, so the rows are refreshed before
    // the remembered path is looked up.
    updateAnimated(false);
    auto last = lastSelectedIndexPath_;
    // Cleared even when no flash follows, so one tap leads to one flash at most.
    lastSelectedIndexPath_.reset();
    if (!animated || !last) return;
    auto table = tableView();
    auto visible = table->indexPathsForVisibleRows();
    // After the refresh the path may be gone or out of view, and then there is nothing to flash.
    if (std::find(visible.begin(), visible.end(), *last) == visible.end()) return;
    if (auto cell = table->cellForRowAtIndexPath(*last)) cell->setHighlighted(true, false);
    // The row the user came back from flashes once.
    ns::Weak<ui::TableView> weakTable = table;
    // The table is held weakly because the pane may close within the 0.2 seconds. The rows may
    // also change or scroll in that time, so visibility is tested again.
    ns::performSelector(this, "unhighlightLastSelectedRow", 0.2, [weakTable, ip = *last] {
        auto t = weakTable.lock();
        if (!t) return;
        auto rows = t->indexPathsForVisibleRows();
        if (std::find(rows.begin(), rows.end(), ip) == rows.end()) return;
        if (auto cell = t->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
    });
}

unsigned SKViewController::supportedInterfaceOrientations() { return ui::InterfaceOrientationMaskAll; }

// Fails with code 1 for a missing file, 2 for an unreadable one, 3 for a root that is not a
// dictionary and 4 for missing specifiers. Codes 3 and 4 mean the same in
// viewControllerWithPreferences, which adds 5 for the class.
ns::Value SKViewController::preferencesWithContentsOfFile(const std::string& name, const ns::Ref<ns::Bundle>& bundle,
                                                          ns::Error* error) {
    auto fail = [&](int code, const std::string& why) {
        ns::log("settings pane {}: {}", name, why);
        if (error) *error = ns::Error(SKPaneFileErrorDomain, code, "Settings pane \"" + name + "\": " + why);
        return ns::Value();
    };
    auto b = bundle ? bundle : ns::Bundle::mainBundle();
    std::string path = b ? b->pathForResource(name, "plist") : std::string();
    if (path.empty()) return fail(1, "no such file");
    // A local error lets a read failure be noticed even when the caller passed no error pointer.
    ns::Error readError;
    ns::Value v = ns::PropertyList::readFile(path, &readError);
    if (readError.code() != 0) return fail(2, "unreadable: " + readError.localizedDescription());
    if (!v.isDict()) return fail(3, "not a dictionary");
    if (!v["PreferenceSpecifiers"].isArray()) return fail(4, "no \"PreferenceSpecifiers\" array");
    return v;
}

// The cached strings belong to one table in one bundle. Changing either drops them, and the next
// lookup loads the right file.
void SKViewController::setStringsTable(std::string t) {
    stringsTable_ = std::move(t);
    strings_.reset();
}

void SKViewController::setBundle(ns::Ref<ns::Bundle> b) {
    bundle_ = std::move(b);
    strings_.reset();
}

bool SKViewController::usesMainBundle() const {
    if (!bundle_) return true;
    auto main = ns::Bundle::mainBundle();
    // Paths are compared and not references, so another Bundle object for the same folder still
    // counts as the main one.
    return main && main->bundlePath() == bundle_->bundlePath();
}

// Panes from the main bundle use the shared lookup; others read their own strings file once and
// keep it. For those, a key without a text comes back unchanged and is shown as it stands.
std::string SKViewController::localizedString(const std::string& key) const {
    const std::string table = stringsTable_.empty() ? "Localizable" : stringsTable_;
    if (usesMainBundle()) return ns::localized(key, table);
    if (!strings_) {
        // Created before the file is read, so a missing or broken file leaves an empty map and is
        // not tried again on each lookup.
        strings_ = std::make_shared<std::map<std::string, std::string>>();
        std::string path = bundle_->pathForResource(table, "strings");
        if (!path.empty()) {
            ns::Error e;
            ns::Value v = ns::PropertyList::readStringsFile(path, &e);
            if (e.code() != 0) ns::log("settings pane strings {}: {}", path, e.localizedDescription());
            if (v.isDict())
                for (const auto& [k, text] : v.asDict())
                    if (text.isString()) (*strings_)[k] = text.asString();
        }
    }
    auto it = strings_->find(key);
    return it == strings_->end() ? key : it->second;
}

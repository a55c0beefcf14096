#pragma once
// The table screen of one settings pane. This is the part its setting objects
// rely on: the pane's settings object, its bundle and strings table, and the
// reading of a pane file. The pane itself answers the key paths, condition
// methods and change hooks its file names, through ns::Properties and
// ns::Selectors registered by its subclass.
#include <map>
#include <memory>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "uikit/TableViewController.h"

// The domain of the errors about unreadable pane files.
inline constexpr const char* SKPaneFileErrorDomain = "SKPaneFileErrorDomain";

class SKViewController : public ui::TableViewController {
public:
    SKViewController();

    // The pane file name.plist of the bundle (the main bundle when null): a
    // dictionary whose "PreferenceSpecifiers" is an array. Null, with error set,
    // when the file is missing, unreadable or of another shape.
    static ns::Value preferencesWithContentsOfFile(const std::string& name, const ns::Ref<ns::Bundle>& bundle,
                                                   ns::Error* error = nullptr);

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

    // The text for key in the pane's strings table of its bundle; the key itself
    // when the table or the entry is missing.
    std::string localizedString(const std::string& key) const;

private:
    bool usesMainBundle() const;

    ns::Ref<ns::Object> settingsObject_;
    ns::Value preferences_;
    std::string stringsTable_;
    ns::Ref<ns::Bundle> bundle_;
    // The strings of a table of a bundle other than the main one, read once.
    mutable std::shared_ptr<std::map<std::string, std::string>> strings_;
};

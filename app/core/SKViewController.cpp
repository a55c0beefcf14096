#include "core/SKViewController.h"

#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"

SKViewController::SKViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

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
    ns::Error readError;
    ns::Value v = ns::PropertyList::readFile(path, &readError);
    if (readError.code() != 0) return fail(2, "unreadable: " + readError.localizedDescription());
    if (!v.isDict()) return fail(3, "not a dictionary");
    if (!v["PreferenceSpecifiers"].isArray()) return fail(4, "no \"PreferenceSpecifiers\" array");
    return v;
}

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
    return main && main->bundlePath() == bundle_->bundlePath();
}

std::string SKViewController::localizedString(const std::string& key) const {
    const std::string table = stringsTable_.empty() ? "Localizable" : stringsTable_;
    if (usesMainBundle()) return ns::localized(key, table);
    if (!strings_) {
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

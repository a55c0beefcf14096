/*
 * Makes row and group settings from the dictionaries of a pane file and answers for their title,
 * image and visibility. settingWithDictionary() picks the class by "Type"; initWithDictionary()
 * then stores the pane, reads the fixed keys and runs update(), which fills in whatever is bound
 * to key paths. Visibility is not stored but worked out by isHidden() from what was read and the
 * pane's present state. The pane is held weakly, so the lookups here cope with its being gone.
 */
#include "core/settings/kit/SKSetting.h"

#include <functional>
#include <map>

#include "core/settings/kit/SKChildPaneRowSetting.h"
#include "core/settings/kit/SKDestructiveButtonSetting.h"
#include "core/settings/kit/SKGroupRowSetting.h"
#include "core/settings/kit/SKMultiValueRowSetting.h"
#include "core/settings/kit/SKRadioGroupRowSetting.h"
#include "core/settings/kit/SKSegmentedRowSetting.h"
#include "core/settings/kit/SKSliderRowSetting.h"
#include "core/settings/kit/SKTextFieldRowSetting.h"
#include "core/settings/kit/SKTitleValueRowSetting.h"
#include "core/settings/kit/SKToggleSwitchRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Log.h"
#include "foundation/Properties.h"
#include "uikit/Device.h"

ns::Ref<SKSetting> SKSetting::settingWithDictionary(const ns::Value& dictionary,
                                                    const ns::Ref<SKViewController>& viewController) {
    using Make = std::function<ns::Ref<SKSetting>()>;
    // Built once, at the first call. A new kind of row needs an entry here, or its specifiers are
    // dropped.
    static const std::map<std::string, Make> kinds = {
        {"PSGroupSpecifier", [] { return ns::make<SKGroupSpecifierSetting>(); }},
        {"PSRadioGroupSpecifier", [] { return ns::make<SKRadioGroupSpecifierSetting>(); }},
        {"PSToggleSwitchSpecifier", [] { return ns::make<SKToggleSwitchSpecifierSetting>(); }},
        {"PSSliderSpecifier", [] { return ns::make<SKSliderSpecifierSetting>(); }},
        {"PSTextFieldSpecifier", [] { return ns::make<SKTextFieldSpecifierSetting>(); }},
        {"PSMultiValueSpecifier", [] { return ns::make<SKMultiValueSpecifierSetting>(); }},
        {"PSTitleValueSpecifier", [] { return ns::make<SKTitleValueSpecifierSetting>(); }},
        {"PSChildPaneSpecifier", [] { return ns::make<SKChildPaneSpecifierSetting>(); }},
        {"SegmentedSpecifier", [] { return ns::make<SKSegmentedSpecifierSetting>(); }},
        {"DestructiveButtonSpecifier", [] { return ns::make<SKDestructiveButtonSetting>(); }},
    };
    if (!dictionary.isDict()) {
        ns::log("settings pane: a specifier that is no dictionary is left out");
        return nullptr;
    }
    auto type = stringFor(dictionary, "Type");
    // A missing or unknown "Type" gives null without a log line, unlike a specifier that is no
    // dictionary.
    auto it = type ? kinds.find(*type) : kinds.end();
    if (it == kinds.end()) return nullptr;
    auto setting = it->second();
    setting->initWithDictionary(dictionary, viewController);
    return setting;
}

void SKSetting::initWithDictionary(const ns::Value& dictionary, const ns::Ref<SKViewController>& viewController) {
    // Must come first: localized() and paneValue(), used while reading and refreshing, reach the
    // pane through it.
    viewController_ = viewController;
    // Every level reads its keys before the first refresh, so that key paths of
    // the subclasses count from the start.
    readDictionary(dictionary);
    update();
}

void SKSetting::initWithViewController(const ns::Ref<SKViewController>& viewController) {
    viewController_ = viewController;
    displayOnCurrentInterfaceIdiom_ = true;
}

void SKSetting::readDictionary(const ns::Value& d) {
    title_ = stringFor(d, "Title");
    titleKeyPath_ = stringFor(d, "TitleKeyPath");
    // Only a title written in the file is localized here. With a title key path as well, update()
    // replaces it by the pane's text as it stands, or by none if the pane gives no text.
    if (title_) title_ = localized(*title_);

    image_ = stringFor(d, "Image");
    imageKeyPath_ = stringFor(d, "ImageKeyPath");
    auto alignment = stringFor(d, "TextAlignment").value_or("");
    // A missing or unknown name falls back to Left here, and to Value1 for the cell style below.
    textAlignment_ = alignment == "UITextAlignmentCenter"  ? ui::TextAlignment::Center
                     : alignment == "UITextAlignmentRight" ? ui::TextAlignment::Right
                                                           : ui::TextAlignment::Left;
    auto style = stringFor(d, "CellStyle").value_or("");
    cellStyle_ = style == "UITableViewCellStyleDefault"    ? ui::TableViewCellStyle::Default
                 : style == "UITableViewCellStyleValue2"   ? ui::TableViewCellStyle::Value2
                 : style == "UITableViewCellStyleSubtitle" ? ui::TableViewCellStyle::Subtitle
                                                           : ui::TableViewCellStyle::Value1;

    displayOnCurrentInterfaceIdiom_ = true;
    onlyDisplayOnInterfaceIdiom_ = stringFor(d, "OnlyDisplayOnInterfaceIdiom");
    if (onlyDisplayOnInterfaceIdiom_) {
        auto device = ui::Device::currentDevice();
        std::string family = device && device->isPad() ? "Pad" : "Phone";
        const std::string& wanted = *onlyDisplayOnInterfaceIdiom_;
        // Only the exact names "Phone" and "Pad" restrict the row: "Pad" hides it on a phone,
        // while any other text leaves it shown on both.
        if ((wanted == "Phone" || wanted == "Pad") && wanted != family) displayOnCurrentInterfaceIdiom_ = false;
    }

    predicate_ = nullptr;
    if (auto format = stringFor(d, "Predicate")) {
        ns::Error error;
        // A format that cannot be parsed leaves predicate_ null, so isHidden() goes on to the
        // condition selector as if no predicate were given.
        predicate_ = ns::Predicate::predicateWithFormat(*format, {}, &error);
        if (!predicate_) ns::log("settings pane: predicate \"{}\" ignored: {}", *format, error.localizedDescription());
    }

    conditionSelector_.reset();
    negativeCondition_ = false;
    if (auto name = stringFor(d, "ConditionSelector")) {
        std::string sel = *name;
        // "!isReady" becomes the selector "isReady" with negativeCondition_ set. A lone "!" leaves
        // no selector, and the flag then has no effect.
        if (!sel.empty() && sel[0] == '!') {
            negativeCondition_ = true;
            sel.erase(0, 1);
        }
        if (!sel.empty()) conditionSelector_ = sel;
    }
}

void SKSetting::update() {
    if (titleKeyPath_) title_ = textOf(paneValue(*titleKeyPath_));
    if (imageKeyPath_) image_ = textOf(paneValue(*imageKeyPath_));
}

bool SKSetting::isHidden() const {
    // The checks run in a fixed order and the first that applies decides: device, predicate,
    // condition selector. A row with a predicate does not consult its selector at all.
    if (!displayOnCurrentInterfaceIdiom_) return true;
    auto vc = viewController();
    if (predicate_) {
        // Without a pane or settings object the predicate is evaluated against null.
        ns::Value object = vc && vc->settingsObject() ? ns::Value(vc->settingsObject()) : ns::Value();
        return !predicate_->evaluateWithObject(object);
    }
    if (conditionSelector_) {
        // A condition the pane does not implement answers YES.
        bool answer = true;
        if (vc && ns::Selectors::respondsTo(*vc, *conditionSelector_))
            answer = ns::Selectors::perform(*vc, *conditionSelector_).asBool();
        // A plain condition shows the row on true, a negated one on false. With the default answer
        // of true, an unimplemented "isReady" shows the row and an unimplemented "!isReady" hides
        // it.
        return negativeCondition_ ? answer : !answer;
    }
    return false;
}

ns::Value SKSetting::paneValue(const std::string& keyPath) const {
    auto vc = viewController();
    if (!vc || keyPath.empty()) return ns::Value();
    ns::Value v = ns::Properties::valueForKeyPath(*vc, keyPath);
    // Null may be a proper answer, so the log line is kept for a first key the pane does not know:
    // for "account.name" only "account" is checked.
    if (v.isNull() && !ns::Properties::has(*vc, keyPath.substr(0, keyPath.find('.'))))
        ns::log("settings pane: {} answers no key path \"{}\"", vc->className(), keyPath);
    return v;
}

std::string SKSetting::localized(const std::string& key) const {
    auto vc = viewController();
    // Without a pane the key itself serves as the text.
    return vc ? vc->localizedString(key) : key;
}

std::optional<std::string> SKSetting::stringFor(const ns::Value& d, const char* key) {
    const ns::Value& v = d[key];
    if (v.isNull()) return std::nullopt;
    if (!v.isString()) {
        ns::log("settings pane: \"{}\" is not a string and is ignored", key);
        return std::nullopt;
    }
    return v.asString();
}

std::optional<ns::Value::Array> SKSetting::arrayFor(const ns::Value& d, const char* key) {
    const ns::Value& v = d[key];
    if (v.isNull()) return std::nullopt;
    if (!v.isArray()) {
        ns::log("settings pane: \"{}\" is not an array and is ignored", key);
        return std::nullopt;
    }
    return v.asArray();
}

std::optional<std::string> SKSetting::textOf(const ns::Value& v) {
    // Numbers count as text, so a title or footer key path may lead to one; other kinds, null
    // included, give none.
    if (v.isString() || v.isNumber()) return v.asString();
    return std::nullopt;
}

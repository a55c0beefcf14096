/*
 * Resolves a setting's value from the settings object or its fallbacks, and writes changes back
 * under the key. Reading the dictionary also builds the two hook names that SKCell uses when a
 * control changes. The value isn't cached here, so each call to value() looks at the settings
 * object again.
 */
#include "core/settings/kit/SKKeyValueSetting.h"

#include "core/settings/kit/SKViewController.h"
#include "foundation/Log.h"
#include "foundation/Properties.h"

std::string SKKeyValueSetting::hookKey(const std::string& key) {
    std::string k = key;
    // Changes only a leading ASCII a to z: "volume" gives "Volume", while "_volume" stays as it
    // is.
    if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') k[0] = char(k[0] - 'a' + 'A');
    return k;
}

void SKKeyValueSetting::readDictionary(const ns::Value& d) {
    SKSetting::readDictionary(d);
    key_ = stringFor(d, "Key");
    defaultValue_ = d["DefaultValue"];
    defaultValueKeyPath_ = stringFor(d, "DefaultValueKeyPath");
    valueKeyPath_ = stringFor(d, "ValueKeyPath");
    shouldChangeValueSelector_.clear();
    didChangeValueSelector_.clear();
    // Without a key both names stay empty, which offerValue takes as no hooks.
    if (key_ && !key_->empty()) {
        std::string k = hookKey(*key_);
        shouldChangeValueSelector_ = "shouldChange" + k + "WithValue:";
        didChangeValueSelector_ = "didChange" + k + "WithValue:";
    }
}

void SKKeyValueSetting::initWithDictionary(const ns::Value& dictionary,
                                           const ns::Ref<SKViewController>& viewController) {
    SKSetting::initWithDictionary(dictionary, viewController);
    // A default reaches the settings object the first time the row is made.
    if (key_ && storedValue().isNull()) {
        // Nothing is stored yet, so value() falls through to the defaults and even to
        // "ValueKeyPath"; whatever it finds is stored directly, without calling the change hooks.
        ns::Value v = value();
        if (!v.isNull()) setValue(v);
    }
}

ns::Value SKKeyValueSetting::storedValue() const {
    auto vc = viewController();
    if (!key_ || !vc || !vc->settingsObject()) return ns::Value();
    return ns::Properties::valueForKey(*vc->settingsObject(), *key_);
}

ns::Value SKKeyValueSetting::value() const {
    ns::Value stored = storedValue();
    // Only null counts as missing, so a stored false or 0 still wins over the default.
    if (!stored.isNull()) return stored;
    if (!defaultValue_.isNull()) return defaultValue_;
    if (defaultValueKeyPath_) {
        ns::Value v = paneValue(*defaultValueKeyPath_);
        if (!v.isNull()) return v;
    }
    if (valueKeyPath_) return paneValue(*valueKeyPath_);
    return ns::Value();
}

void SKKeyValueSetting::setValue(const ns::Value& v) {
    auto vc = viewController();
    if (!key_ || !vc || !vc->settingsObject()) return;
    if (!ns::Properties::setValueForKey(*vc->settingsObject(), *key_, v))
        ns::log("settings pane: the settings object takes no key \"{}\"", *key_);
}

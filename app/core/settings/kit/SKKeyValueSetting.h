#pragma once
// A setting with a value: stored in the pane's settings object under "Key", or
// taken from the specifier's default or from the pane's key paths. The key also
// names the pane's change hooks shouldChange<Key>WithValue: and didChange<Key>WithValue:.
#include "core/settings/kit/SKSetting.h"

class SKKeyValueSetting : public SKSetting {
public:
    // Also hands the default to a settings object that has no value for the key yet.
    void initWithDictionary(const ns::Value& dictionary, const ns::Ref<SKViewController>& viewController) override;

    const std::optional<std::string>& key() const { return key_; }
    const ns::Value& defaultValue() const { return defaultValue_; }
    // Empty without a key.
    const std::string& shouldChangeValueSelector() const { return shouldChangeValueSelector_; }
    const std::string& didChangeValueSelector() const { return didChangeValueSelector_; }
    const std::optional<std::string>& defaultValueKeyPath() const { return defaultValueKeyPath_; }
    const std::optional<std::string>& valueKeyPath() const { return valueKeyPath_; }

    // The settings object's value for the key, else "DefaultValue", else the
    // pane's "DefaultValueKeyPath", else its "ValueKeyPath"; null when none.
    ns::Value value() const;
    // Stores in the settings object under the key; without key or object nothing is stored.
    void setValue(const ns::Value& v);

    // "hook" -> "shouldChangeHookWithValue:": the key's first character capitalised.
    static std::string hookKey(const std::string& key);

protected:
    void readDictionary(const ns::Value& dictionary) override;
    ns::Value storedValue() const;

    std::optional<std::string> key_;
    ns::Value defaultValue_;
    std::string shouldChangeValueSelector_;
    std::string didChangeValueSelector_;
    std::optional<std::string> defaultValueKeyPath_;
    std::optional<std::string> valueKeyPath_;
};

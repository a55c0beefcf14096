#pragma once
// One row or group of a settings pane, made from a specifier dictionary of the
// pane file. "Type" picks the class; the setting reaches its pane (the owning
// controller) by key path and method name, and the pane's settings object by key.
// Main thread only. Each kind of row, SK<Kind>SpecifierSetting, lives in SK<Kind>RowSetting.h/.cpp.
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Predicate.h"
#include "foundation/Value.h"
#include "uikit/Font.h"
#include "uikit/TableViewCell.h"

class SKViewController;

class SKSetting : public ns::Object {
public:
    SKSetting() = default;

    // settingWithDictionary:viewController: — a new setting of the class that
    // "Type" names, or null for a missing or unknown "Type" or a dictionary that
    // is no dictionary.
    static ns::Ref<SKSetting> settingWithDictionary(const ns::Value& dictionary,
                                                    const ns::Ref<SKViewController>& viewController);

    // Reads the keys of every level of the class, then refreshes.
    virtual void initWithDictionary(const ns::Value& dictionary, const ns::Ref<SKViewController>& viewController);
    // A setting without dictionary, displayable on this device.
    virtual void initWithViewController(const ns::Ref<SKViewController>& viewController);
    // Refreshes what is bound to key paths of the pane.
    virtual void update();
    // Whether the row or group is hidden now; asked anew each time.
    virtual bool isHidden() const;
    bool hidden() const { return isHidden(); }

    ns::Ref<SKViewController> viewController() const { return viewController_.lock(); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    // The name of an image resource.
    const std::optional<std::string>& image() const { return image_; }
    void setImage(std::optional<std::string> i) { image_ = std::move(i); }
    const std::optional<std::string>& titleKeyPath() const { return titleKeyPath_; }
    const std::optional<std::string>& onlyDisplayOnInterfaceIdiom() const { return onlyDisplayOnInterfaceIdiom_; }
    const ns::Ref<ns::Predicate>& predicate() const { return predicate_; }
    const std::optional<std::string>& conditionSelector() const { return conditionSelector_; }
    bool negativeCondition() const { return negativeCondition_; }
    bool displayOnCurrentInterfaceIdiom() const { return displayOnCurrentInterfaceIdiom_; }
    const std::optional<std::string>& imageKeyPath() const { return imageKeyPath_; }
    ui::TextAlignment textAlignment() const { return textAlignment_; }
    ui::TableViewCellStyle cellStyle() const { return cellStyle_; }

protected:
    // One level's keys; each override reads its parent's first.
    virtual void readDictionary(const ns::Value& dictionary);

    // --- for the subclasses ---
    // The pane's value for a key path (null without pane or when it has no such key).
    ns::Value paneValue(const std::string& keyPath) const;
    // The pane's localized text for key.
    std::string localized(const std::string& key) const;
    // A string entry of the dictionary; none when absent or not a string.
    static std::optional<std::string> stringFor(const ns::Value& dictionary, const char* key);
    // An array entry; none when absent or not an array.
    static std::optional<ns::Value::Array> arrayFor(const ns::Value& dictionary, const char* key);
    // The texts of an array that is made of texts; none otherwise.
    static std::optional<std::string> textOf(const ns::Value& v);

    ns::Weak<SKViewController> viewController_;
    std::optional<std::string> title_;
    std::optional<std::string> image_;
    std::optional<std::string> titleKeyPath_;
    std::optional<std::string> onlyDisplayOnInterfaceIdiom_;
    ns::Ref<ns::Predicate> predicate_;
    std::optional<std::string> conditionSelector_;
    bool negativeCondition_ = false;
    bool displayOnCurrentInterfaceIdiom_ = true;
    std::optional<std::string> imageKeyPath_;
    ui::TextAlignment textAlignment_ = ui::TextAlignment::Left;
    ui::TableViewCellStyle cellStyle_ = ui::TableViewCellStyle::Value1;
};

#pragma once
// The cell of one settings row: shows its setting and carries out what a tap or
// a control change means. Each kind of row has its subclass; the table
// controller picks it by the setting's class.
#include <functional>
#include <optional>
#include <string>

#include "core/settings/kit/SKSetting.h"
#include "foundation/Value.h"
#include "uikit/Control.h"
#include "uikit/TableViewCell.h"

class SKViewController;

class SKCell : public ui::TableViewCell {
public:
    SKCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Makes a cell and wires its controls (which needs the cell owned by a Ref).
    template <class T> static ns::Ref<T> create(ui::TableViewCellStyle style, std::string reuseIdentifier) {
        auto cell = ns::make<T>(style, std::move(reuseIdentifier));
        cell->awakeFromNib();
        return cell;
    }
    virtual void awakeFromNib() {}

    // Whether the table may hand the cell to another row of its kind.
    virtual bool allowsReusing() const { return true; }
    // What the control shows now; null for kinds without a control.
    virtual ns::Value value() const { return ns::Value(); }
    virtual void setValue(const ns::Value&) {}
    // Offers value() to the pane's hooks and stores it; false when refused or
    // when the row has no value.
    virtual bool didChangeValue();

    const ns::Ref<SKSetting>& setting() const { return setting_; }
    // Each kind shows its setting.
    virtual void setSetting(const ns::Ref<SKSetting>& setting);
    // What a tap on the row does.
    virtual void didSelect() {}

protected:
    ns::Ref<SKViewController> pane() const;
    // The named image resource, or none.
    void showImage(const std::optional<std::string>& name);
    void showTitle();
    // The pane's hooks for key: should-change (may refuse), store, did-change, refresh.
    static bool offerValue(const ns::Ref<SKViewController>& hooks, const std::string& shouldChange,
                           const std::string& didChange, const ns::Value& v, const std::function<void()>& store);
    // Calls the pane's action named by a row, with this cell as its argument.
    void performAction(const std::string& action);
    // Sends the control's events to what (didChangeValue by default) while the cell lives.
    void wireControl(ui::Control& control, unsigned events, const std::string& selector,
                     std::function<void(SKCell&)> what = nullptr);
    // The content's area right of the image, for a control that fills the row.
    ui::Rect controlFrame();

    ns::Ref<SKSetting> setting_;
};

/*
 * Binds a table cell to one setting and carries control changes back to the pane. A control event
 * runs the handler installed by wireControl, by default didChangeValue, which reads value(), lets
 * the pane's hooks refuse it in offerValue, stores it in the row and then refreshes the pane. The
 * pane is reached through setting_, so without a setting both didChangeValue and performAction do
 * nothing.
 */
#include "core/settings/kit/SKCell.h"

#include <algorithm>

#include "core/settings/kit/SKKeyValueSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Log.h"
#include "foundation/Properties.h"
#include "uikit/Image.h"
#include "uikit/TableView.h"

SKCell::SKCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    textLabel()->setNumberOfLines(2);
}

ns::Ref<SKViewController> SKCell::pane() const { return setting_ ? setting_->viewController() : nullptr; }

void SKCell::setSetting(const ns::Ref<SKSetting>& setting) { setting_ = setting; }

void SKCell::showTitle() {
    textLabel()->setText(setting_ ? setting_->title().value_or("") : "");
    if (setting_) textLabel()->setTextAlignment(setting_->textAlignment());
}

void SKCell::showImage(const std::optional<std::string>& name) {
    ns::Ref<ui::Image> image = name && !name->empty() ? ui::Image::imageNamed(*name) : nullptr;
    // A null image is still set when an image view exists, so a reused cell loses the picture of
    // its previous row.
    if (image || hasImageView()) imageView()->setImage(image);
}

bool SKCell::offerValue(const ns::Ref<SKViewController>& hooks, const std::string& shouldChange,
                        const std::string& didChange, const ns::Value& v, const std::function<void()>& store) {
    // An empty selector or a hook the pane doesn't implement counts as consent; only an
    // implemented hook that answers false stops the store.
    if (hooks && !shouldChange.empty() && ns::Selectors::respondsTo(*hooks, shouldChange) &&
        !ns::Selectors::perform(*hooks, shouldChange, {v}).asBool())
        return false;
    store();
    if (hooks && !didChange.empty() && ns::Selectors::respondsTo(*hooks, didChange))
        ns::Selectors::perform(*hooks, didChange, {v});
    return true;
}

bool SKCell::didChangeValue() {
    auto row = ns::cast<SKKeyValueSetting>(setting_);
    if (!row) return false;
    auto p = pane();
    ns::Value v = value();
    // Holds a reference to the cell until the method returns, because a hook or the refresh below
    // may drop the others.
    ns::Ref<SKCell> keep = self<SKCell>();
    if (!offerValue(p, row->shouldChangeValueSelector(), row->didChangeValueSelector(), v,
                    [&] { row->setValue(v); }))
        return false;
    // Comes after the store, so the refresh sees the new value; a refused value skips it.
    if (p) p->updateAnimated(true);
    return true;
}

void SKCell::performAction(const std::string& action) {
    auto p = pane();
    if (!p || action.empty()) return;
    if (!ns::Selectors::respondsTo(*p, action)) {
        ns::log("settings pane: {} has no action \"{}\"", p->className(), action);
        return;
    }
    ns::Selectors::perform(*p, action, {ns::Value(self<SKCell>())});
}

void SKCell::wireControl(ui::Control& control, unsigned events, const std::string& selector,
                         std::function<void(SKCell&)> what) {
    // The handler captures the cell weakly: a cell that owns its control would otherwise be kept
    // alive by that control's own closure.
    ns::Weak<SKCell> weak = self<SKCell>();
    if (!what) what = [](SKCell& cell) { cell.didChangeValue(); };
    control.addTarget(self<SKCell>(), [weak, what](ns::Object*) {
        if (auto cell = weak.lock()) what(*cell);
    }, events, selector);
}

ui::Rect SKCell::controlFrame() {
    ui::Rect b = contentView()->bounds();
    ui::Float left = 10;
    // With an image at x 10 and 30 wide, left is 50, so a content width of 320 leaves 260; a width
    // under 60 gives 0, not a negative size.
    if (hasImageView() && imageView()->image()) left = imageView()->frame().origin.x + imageView()->frame().size.width + 10;
    return ui::Rect(left, 0, std::max<ui::Float>(0, b.size.width - left - 10), b.size.height);
}

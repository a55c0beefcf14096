/*
 * Fills the row with a button that carries the title and triggers the action. awakeFromNib has to
 * run first, as create() does, because layout and setSetting use button_ without a check. A button
 * press and a row tap meet in didSelect.
 */
#include "core/settings/kit/SKDestructiveButtonCell.h"

#include "core/settings/kit/SKDestructiveButtonSetting.h"
#include "uikit/Image.h"

void SKDestructiveButtonCell::awakeFromNib() {
    button_ = ns::make<ui::Button>(ui::Rect(0, 0, 300, 44));
    if (auto image = ui::Image::imageNamed("SettingsKit.bundle/destructiveButton.png"))
        button_->setBackgroundImage(image->stretchableImageWithLeftCapWidth(20, 0));
    // The handler receives the cell that wired it, so the downcast holds.
    wireControl(*button_, ui::ControlEventTouchUpInside, "onButton:",
                [](SKCell& cell) { static_cast<SKDestructiveButtonCell&>(cell).didSelect(); });
    contentView()->addSubview(button_);
}

void SKDestructiveButtonCell::layoutSubviews() {
    SKCell::layoutSubviews();
    button_->setFrame(contentView()->bounds());
}

void SKDestructiveButtonCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    // The button draws the title, so the cell's own label stays blank.
    textLabel()->setText("");
    button_->setTitle(setting ? setting->title().value_or("") : "");
}

void SKDestructiveButtonCell::didSelect() {
    if (auto row = ns::cast<SKDestructiveButtonSetting>(setting_)) performAction(row->action());
}

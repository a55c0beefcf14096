/*
 * Builds a table row with an edit field to the right of its title label and refuses edits that
 * would exceed a length limit. The constructor makes the field, and create() then connects it to
 * the finished cell, so cells have to come from create() for the limit and the Return key to work.
 * Layout places the field from the label's position, which the base class sets first.
 */
#include "tageditor/ZeltoMediaTagEditValueTableViewCell.h"

#include "foundation/Strings.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Label.h"

ZeltoMediaTagEditValueTableViewCell::ZeltoMediaTagEditValueTableViewCell(ui::TableViewCellStyle style,
                                                                         std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    textField_ = ns::make<UITextFieldTempPlaceholder>();
    auto detail = detailTextLabel();
    ui::Float size = 15;
    textField_->setFont(detail && detail->font() ? detail->font()->fontWithSize(size) : ui::Font::systemFontOfSize(size));
    textField_->setReturnKeyType(ui::ReturnKeyType::Done);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    addSubview(textField_);
    setNeedsLayout();
}

ns::Ref<ZeltoMediaTagEditValueTableViewCell> ZeltoMediaTagEditValueTableViewCell::create(
    ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto cell = ns::make<ZeltoMediaTagEditValueTableViewCell>(style, reuseIdentifier);
    // The delegate is set here and not in the constructor because a weak reference to the cell
    // needs the owning reference that ns::make returns.
    cell->textField_->setDelegate(cell->weakSelf<ZeltoMediaTagEditValueTableViewCell>());
    return cell;
}

void ZeltoMediaTagEditValueTableViewCell::setEnterNumbers(bool on) {
    enterNumbers_ = on;
    textField_->setKeyboardType(on ? ui::KeyboardType::NumberPad : ui::KeyboardType::Default);
    textField_->setDisableActions(on);
}

void ZeltoMediaTagEditValueTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    ui::Rect l = textLabel()->convertRectToView(textLabel()->bounds(), this);
    l.origin.y -= 3;
    l.size.height += 6;
    auto device = ui::Device::currentDevice();
    ui::Float r = device && device->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 40 : 0;
    ui::Float maxX = l.origin.x + l.size.width;
    // With a label ending at 90 in a 320-point cell the field starts at 100 and is 210 wide, which
    // leaves 10 points on the right, or 50 on a pad.
    textField_->setFrame(ui::Rect(maxX + 10, l.origin.y, bounds().width() - maxX - 20 - r, l.size.height));
}

bool ZeltoMediaTagEditValueTableViewCell::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range,
                                                                        const std::string& s) {
    if (&field != textField_.get() || charactersLimit_ == kNoLimit) return true;
    // Lengths are counted in UTF-16 units, so an emoji outside the basic plane counts as two.
    std::u16string text = ns::strings::toUTF16(field.text());
    std::u16string repl = ns::strings::toUTF16(s);
    // The location is clamped before the length, so the subtraction on the next line can't wrap
    // below zero.
    if (range.location > text.size()) range.location = text.size();
    if (range.location + range.length > text.size()) range.length = text.size() - range.location;
    std::size_t resulting = text.size() - range.length + repl.size();
    return resulting <= charactersLimit_;
}

bool ZeltoMediaTagEditValueTableViewCell::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

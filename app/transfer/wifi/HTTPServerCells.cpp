/*
 * Builds and lays out the two rows of the transfer screen. The constructors create the subviews
 * once, and layoutSubviews places them from the current bounds and labelLeft_, so a new left edge
 * shows at the next layout pass.
 */
#include "transfer/wifi/HTTPServerCells.h"

#include "uikit/Font.h"

HTTPServerOnOffCell::HTTPServerOnOffCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    label_ = ns::make<ui::Label>();
    label_->setFont(ui::Font::boldSystemFontOfSize(17));
    contentView()->addSubview(label_);
    // The switch sits where the platform puts an accessory.
    onOff_ = ns::make<ui::Switch>();
    onOff_->sizeToFit();
    setAccessoryView(onOff_);
}

// The base class goes first because it sizes the content view that the label is measured against.
// With 320 points of width and a left edge of 15, the label gets 320 - 15 - 10 = 295; the lower
// limit of 0 avoids a negative width.
void HTTPServerOnOffCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto bounds = contentView()->bounds();
    label_->setFrame(ui::Rect(labelLeft_, 0, std::max<ui::Float>(0, bounds.size.width - labelLeft_ - 10), bounds.size.height));
}

HTTPServerAddressCell::HTTPServerAddressCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    label_ = ns::make<ui::Label>();
    label_->setFont(ui::Font::systemFontOfSize(15));
    label_->setNumberOfLines(2);
    contentView()->addSubview(label_);
    addressLabel_ = ns::make<ui::Label>();
    addressLabel_->setFont(ui::Font::boldSystemFontOfSize(17));
    addressLabel_->setNumberOfLines(2);
    addressLabel_->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(addressLabel_);
}

void HTTPServerAddressCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto bounds = contentView()->bounds();
    ui::Float width = std::max<ui::Float>(0, bounds.size.width - labelLeft_ - 10);
    label_->setFrame(ui::Rect(labelLeft_, 6, width, 44));
    // Starts where the upper label ends (6 + 44 = 50) and leaves 6 below: 44 high in bounds of
    // 100.
    addressLabel_->setFrame(ui::Rect(labelLeft_, 50, width, bounds.size.height - 56));
}

#pragma once
// The two rows of the Wi-Fi transfer screen: the server switch and the address to type.
#include "uikit/Label.h"
#include "uikit/Switch.h"
#include "uikit/TableViewCell.h"

class HTTPServerOnOffCell : public ui::TableViewCell {
public:
    explicit HTTPServerOnOffCell(std::string reuseIdentifier);
    const ns::Ref<ui::Label>& label() const { return label_; }
    const ns::Ref<ui::Switch>& onOff() const { return onOff_; }
    void layoutSubviews() override;
    // The label's left edge (the table's separator inset).
    void setLabelLeft(ui::Float x) { labelLeft_ = x; }

private:
    ns::Ref<ui::Label> label_;
    ns::Ref<ui::Switch> onOff_;
    ui::Float labelLeft_ = 15;
};

class HTTPServerAddressCell : public ui::TableViewCell {
public:
    explicit HTTPServerAddressCell(std::string reuseIdentifier);
    const ns::Ref<ui::Label>& label() const { return label_; }
    const ns::Ref<ui::Label>& addressLabel() const { return addressLabel_; }
    void layoutSubviews() override;
    void setLabelLeft(ui::Float x) { labelLeft_ = x; }

private:
    ns::Ref<ui::Label> label_, addressLabel_;
    ui::Float labelLeft_ = 15;
};

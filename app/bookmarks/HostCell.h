#pragma once
// The login editor's rows: one text field over the row. HostCell edits the
// site's host; LoginCell and PasswordCell add a label beside the field.
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class HostCell : public ui::TableViewCell {
public:
    explicit HostCell(std::string reuseIdentifier);

    const ns::Ref<ui::TextField>& textField() const { return textField_; }

protected:
    HostCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    // Moves the field right and narrows it by dx.
    void indentField(ui::Float dx);

private:
    void makeField();
    ns::Ref<ui::TextField> textField_;
};

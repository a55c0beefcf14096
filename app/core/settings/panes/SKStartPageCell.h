#pragma once
// The start-page screen's first row: an editable address field across the cell.
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class SKStartPageCell : public ui::TableViewCell {
public:
    SKStartPageCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static ns::Ref<SKStartPageCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);

    void initTextField();
    const ns::Ref<ui::TextField>& textField() const { return textField_; }

private:
    ns::Ref<ui::TextField> textField_;
};

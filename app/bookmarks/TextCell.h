#pragma once
// A row holding one text field: the name and address rows of the bookmark
// editors and the title editor.
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class TextCell : public ui::TableViewCell {
public:
    TextCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    const ns::Ref<ui::TextField>& textField() const { return textField_; }

private:
    void initTextField();
    ns::Ref<ui::TextField> textField_;
};

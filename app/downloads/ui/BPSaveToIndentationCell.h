#pragma once
// An indented folder row of the save-to folder lists: the image moves with the
// indentation and the label follows it.
#include "uikit/TableViewCell.h"

class BPSaveToIndentationCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    void layoutSubviews() override;
};

#pragma once
// The folder chooser's row: its image follows the separator inset, so deeper
// folders stand further right.
#include "uikit/TableViewCell.h"

class FolderWithImageInsetCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    void layoutSubviews() override;
};

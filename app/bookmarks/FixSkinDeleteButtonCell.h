#pragma once
// The bookmarks list's row: while editing, its background stays at the row's
// origin when the delete control slides in.
#include "uikit/TableViewCell.h"

class FixSkinDeleteButtonCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    void layoutSubviews() override;
};

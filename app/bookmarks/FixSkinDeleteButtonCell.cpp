#include "bookmarks/FixSkinDeleteButtonCell.h"

#include "core/BPUtils.h"

void FixSkinDeleteButtonCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!BPUtils::isIOS7AndLater() || !isEditing()) return;
    if (auto& background = backgroundView()) {
        ui::Rect b = background->bounds();
        background->setFrame(ui::Rect(0, 0, b.size.width, b.size.height));
    }
}

#include "bookmarks/FolderWithImageInsetCell.h"

#include "core/BPUtils.h"
#include "uikit/ImageView.h"

void FolderWithImageInsetCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!BPUtils::isIOS7AndLater() || !hasImageView()) return;
    auto& image = imageView();
    ui::Rect f = image->frame();
    f.origin.x += separatorInset().left - f.size.width - 30;
    image->setFrame(f);
}

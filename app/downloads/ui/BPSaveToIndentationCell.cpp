#include "downloads/ui/BPSaveToIndentationCell.h"

#include "core/BPUtils.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

void BPSaveToIndentationCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    bool modern = BPUtils::isIOS7AndLater();
    auto image = imageView();
    if (modern) {
        ui::Rect f = image->frame();
        f.origin.x = indentationWidth() * indentationLevel();
        image->setFrame(f);
    }
    ui::Rect label = textLabel()->frame();
    label.origin.x = image->frame().x() + image->frame().width() + 10;
    label.size.width = contentView()->bounds().width() - image->frame().width() - 10;
    textLabel()->setFrame(label);
    if (modern) {
        setSeparatorInset(ui::EdgeInsets{0, label.x(), 0, 0});
        if (auto accessory = accessoryView()) {
            ui::Rect a = accessory->frame();
            a.origin.x = bounds().width() - a.width();
            a.origin.y = (bounds().height() - a.height()) / 2;
            accessory->setFrame(a);
        }
    }
}

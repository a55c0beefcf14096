#include "transfer/dropbox/DropboxCell.h"

#include <algorithm>

namespace {
constexpr ui::Float kInset = 55;
}

DropboxCell::DropboxCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

ns::Ref<DropboxCell> DropboxCell::cell(const std::string& reuseIdentifier) {
    auto c = ns::make<DropboxCell>(ui::TableViewCellStyle::Subtitle, reuseIdentifier);
    c->setSeparatorInset(ui::EdgeInsets{0, kInset, 0, 0});
    c->thumbImageView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, kInset - 5, c->bounds().size.height));
    c->thumbImageView_->setClipsToBounds(true);
    c->thumbImageView_->setContentMode(ui::ViewContentMode::Center);
    c->contentView()->addSubview(c->thumbImageView_);
    return c;
}

void DropboxCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!thumbImageView_) return;
    thumbImageView_->setFrame(ui::Rect(0, 0, kInset - 5, bounds().size.height));
    if (!thumbImageView_->image()) return;
    // The texts start right of the picture, where the separator starts.
    for (auto& label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect f = label->frame();
        ui::Float right = f.origin.x + f.size.width;
        f.origin.x = std::max<ui::Float>(f.origin.x, kInset + 5);
        f.size.width = std::max<ui::Float>(0, right - f.origin.x);
        label->setFrame(f);
    }
}

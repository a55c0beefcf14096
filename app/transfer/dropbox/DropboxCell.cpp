#include "transfer/dropbox/DropboxCell.h"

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
    if (thumbImageView_) thumbImageView_->setFrame(ui::Rect(0, 0, kInset - 5, bounds().size.height));
}

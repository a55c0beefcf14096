#include "transfer/dropbox/DropboxCell.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"

namespace {
constexpr ui::Float kInset = 55;
constexpr ui::Float kIndentation = 50;
// The picture's width: the separator inset less 5 points, or the indentation width.
ui::Float pictureWidth() { return DropboxCell::isNewStyle() ? kInset - 5 : kIndentation; }
} // namespace

bool DropboxCell::isNewStyle() {
    return BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "7.0") >= 0;
}

void DropboxCell::styleForRow(int row) {
    if (isNewStyle()) {
        textLabel()->setFont(ui::Font::systemFontOfSize(17));
        detailTextLabel()->setFont(ui::Font::systemFontOfSize(12));
        detailTextLabel()->setTextColor(ui::Color::lightGrayColor());
        setSeparatorInset(ui::EdgeInsets{0, row == 0 ? 0.0 : 60.0, 0, 0});
    } else {
        textLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
        detailTextLabel()->setFont(ui::Font::boldSystemFontOfSize(14));
        setIndentationLevel(row == 0 ? 0 : 1);
    }
}

DropboxCell::DropboxCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

ns::Ref<DropboxCell> DropboxCell::cell(const std::string& reuseIdentifier) {
    auto c = ns::make<DropboxCell>(ui::TableViewCellStyle::Subtitle, reuseIdentifier);
    if (isNewStyle()) {
        c->setSeparatorInset(ui::EdgeInsets{0, kInset, 0, 0});
    } else {
        c->setIndentationWidth(kIndentation);
        c->setIndentationLevel(1);
    }
    c->thumbImageView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, pictureWidth(), c->bounds().size.height));
    c->thumbImageView_->setClipsToBounds(true);
    c->thumbImageView_->setContentMode(ui::ViewContentMode::Center);
    c->contentView()->addSubview(c->thumbImageView_);
    return c;
}

void DropboxCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!thumbImageView_) return;
    thumbImageView_->setFrame(ui::Rect(0, 0, pictureWidth(), bounds().size.height));
    if (!thumbImageView_->image() || !isNewStyle()) return;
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

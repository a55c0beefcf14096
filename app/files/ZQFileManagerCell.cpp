#include "files/ZQFileManagerCell.h"

#include <cmath>

#include "core/BPUtils.h"
#include "core/categories/UITableViewCell+Nib.h"
#include "foundation/Assert.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"

namespace {
constexpr ui::Float kThumbWidth = 60, kThumbHeight = 44;
constexpr ui::Float kSelectSide = 44;
constexpr ui::Float kIndentation = 44;
constexpr ui::Float kMarkWidth = 32, kMarkHeight = 15, kMarkRightGap = 5;
constexpr ui::Float kGap = 10;
} // namespace

ZQFileManagerCell::ZQFileManagerCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

ns::Ref<ui::Image> ZQFileManagerCell::imageWithColor(const ns::Ref<ui::Color>& color, ui::Size size) {
    ui::beginImageContext(size, false, 1);
    ui::currentContext()->setFillColor(color);
    ui::rectFill(ui::Rect(0, 0, size.width, size.height));
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return image;
}

ns::Ref<ui::Image> ZQFileManagerCell::placeholderImage() {
    return imageWithColor(ui::Color::clearColor(), ui::Size{61, 44});
}

bool ZQFileManagerCell::isUseAnimatedNowPlaying() {
    return BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "7.0") >= 0;
}

void ZQFileManagerCell::initWithCoder() {
    setIndentationWidth(kIndentation);
    imageView()->setImage(placeholderImage());
    thumbnailView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, kThumbWidth, kThumbHeight));
    thumbnailView_->setClipsToBounds(true);
    imageView()->addSubview(thumbnailView_);
    selectIndicator_ = ns::make<ui::ImageView>(ui::Rect(0, 0, kSelectSide, kSelectSide));
    selectIndicator_->setContentMode(ui::ViewContentMode::Center);
    selectIndicator_->setHidden(true);
    contentView()->addSubview(selectIndicator_);
}

void ZQFileManagerCell::createIsPlayingIndicator() {
    if (isUseAnimatedNowPlaying()) {
        isPlayingIndicator_ = ns::make<ui::ImageView>(ui::Rect(0, 0, kMarkWidth, kMarkHeight));
        isZeltoMediaPlayingIndicator_ = ns::make<ZeltoMediaPlayingView>(isPlayingIndicator_->bounds());
        isZeltoMediaPlayingIndicator_->setBarsEdgeInset({0, 6, 0, 6});
        isZeltoMediaPlayingIndicator_->setAutoDetectPlaying(true);
        isPlayingIndicator_->addSubview(isZeltoMediaPlayingIndicator_);
    } else {
        // A missing picture leaves an empty mark that takes no room.
        isPlayingIndicator_ = ns::make<ui::ImageView>(ui::Image::imageNamed(kNowPlayingImage));
    }
    isPlayingIndicator_->setContentMode(ui::ViewContentMode::Center);
    isPlayingIndicator_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    isPlayingIndicator_->setHidden(true);
    contentView()->addSubview(isPlayingIndicator_);
    placeIsPlayingIndicator();
}

void ZQFileManagerCell::placeIsPlayingIndicator() {
    if (!isPlayingIndicator_) return;
    ui::Float cw = contentView()->bounds().width(), h = bounds().height();
    ui::Size s = isPlayingIndicator_->frame().size;
    ui::Float y = isZeltoMediaPlayingIndicator_ ? h / 2 - 7 : (h - s.height) / 2;
    isPlayingIndicator_->setFrame(ui::Rect(cw - kMarkRightGap - s.width, y, s.width, s.height));
}

const ns::Value& ZQFileManagerCell::recordValue(const ns::Value& record, const char* key) {
    static const ns::Value none;
    if (!record.isDict()) return none;
    auto it = record.asDict().find(key);
    return it == record.asDict().end() ? none : it->second;
}

void ZQFileManagerCell::registerNibNamed(const char* nibName, std::function<ns::Ref<ZQFileManagerCell>()> make) {
    UITableViewCellNib::registerNib(nibName,
                                    [make = std::move(make)] { return std::vector<ns::Ref<ns::Object>>{make()}; });
}

void ZQFileManagerCell::setSel(bool selected) {
    selectIndicator_->setImage(ui::Image::imageNamed(selected ? kSelectedImage : kUnselectedImage));
}

void ZQFileManagerCell::setEditMode(bool editing) {
    selectIndicator_->setHidden(!editing);
    setIndentationLevel(editing ? 1 : 0);
    setNeedsLayout();
}

void ZQFileManagerCell::setIsPlaying(bool playing) {
    if (!isPlayingIndicator_) return;
    isPlayingIndicator_->setHidden(!playing || indentationLevel() != 0);
    setNeedsLayout();
}

void ZQFileManagerCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    setIsPlaying(false);
}

bool ZQFileManagerCell::isFileCell() const {
    NS_ASSERT(!"isFileCell is answered by the file and folder cells");
    return false;
}

void ZQFileManagerCell::applyRowState(const ns::Value& record, bool editing, bool playing) {
    setSel(recordValue(record, kSelectedKey).asInt() == 1);
    setEditMode(editing);
    setIsPlaying(playing);
}

void ZQFileManagerCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    bool seven = isUseAnimatedNowPlaying();
    ui::Float h = bounds().height(), cellWidth = bounds().width();
    auto content = contentView();
    auto image = imageView();
    ui::Float indent = indentationWidth() * indentationLevel();

    // The standard layout moves the content view by the indentation; these rows
    // indent their own views inside it instead, so the selection mark can take
    // the indented room at the content view's origin.
    ui::Rect c = content->frame();
    content->setFrame(ui::Rect(c.x() - indent, c.y(), c.width() + indent, c.height()));

    if (seven && backgroundView()) sendSubviewToBack(backgroundView());

    // The picture area keeps the placeholder's whole size (the standard layout
    // fits images into a square of the row height).
    ui::Rect iv = image->frame();
    ui::Size ps = image->image() ? image->image()->size() : ui::Size{61, 44};
    iv = ui::Rect(seven ? indent : iv.x() + indent, std::floor((h - ps.height) / 2), ps.width, ps.height);
    image->setFrame(iv);

    if (seven && isFileCell()) {
        ui::Float aw = 0;
        if (auto acc = accessoryView()) {
            ui::Size as = acc->frame().size;
            aw = as.width;
            acc->setFrame(ui::Rect(cellWidth - aw, h / 2 - as.height / 2, as.width, as.height));
        }
        ui::Rect cf = content->frame();
        content->setFrame(ui::Rect(cf.x(), cf.y(), cellWidth - aw, cf.height()));
    }

    placeIsPlayingIndicator();
    ui::Float mark = isPlayingIndicator_ && !isPlayingIndicator_->isHidden()
                         ? std::trunc(isPlayingIndicator_->frame().width())
                         : 0;
    ui::Float W = content->bounds().width() - iv.width();
    if (indentationLevel() != 0) W -= selectIndicator_->frame().width();
    ui::Float x = iv.x() + iv.width() + kGap;
    ui::Float w = W - kGap - mark - kGap;
    for (const auto& label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect lf = label->frame();
        label->setFrame(ui::Rect(x, lf.y(), w, lf.height()));
    }
    if (seven) setSeparatorInset({0, textLabel()->frame().x(), 0, 0});
}

#include "libraryui/ZeltoMediaItemsAlbumCoverTableViewCell.h"

#include <cmath>

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Layer.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

} // namespace

// --- header row ---

ZeltoMediaItemsAlbumCoverTableViewCell::ZeltoMediaItemsAlbumCoverTableViewCell(ui::TableViewCellStyle style,
                                                                               std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    artistLabel_ = ns::make<ui::Label>();
    artistLabel_->setBackgroundColor(ui::Color::clearColor());
    artistLabel_->setTextColor(ui::Color::blackColor());
    artistLabel_->setFont(ui::Font::boldSystemFontOfSize(15));
    contentView()->addSubview(artistLabel_);
    textLabel()->setFont(textLabel()->font()->fontWithSize(20));
    textLabel()->setNumberOfLines(1);
    textLabel()->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    if (detailTextLabel()) {
        detailTextLabel()->setFont(detailTextLabel()->font()->fontWithSize(10));
        detailTextLabel()->setNumberOfLines(0);
        detailTextLabel()->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    }
    shuffleButton_ = ns::make<ui::Button>();
    auto background = ui::Image::imageNamed("zeltomedia/shuffle-items-button");
    if (background) shuffleButton_->setBackgroundImage(background->stretchableImageWithLeftCapWidth(10, 10));
    shuffleButton_->setTitle(text("Shuffle"));
    if (BPUtils::isIOS7AndLater()) {
        shuffleButton_->titleLabel()->setFont(ui::Font::systemFontOfSize(13));
        shuffleButton_->setTitleColor(ui::Color::colorWithRed(0, 0.49, 0.96));
    } else {
        shuffleButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(13));
        shuffleButton_->setTitleColor(ui::Color::colorWithWhite(70 / 255.0, 1));
    }
    shuffleButton_->titleLabel()->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    shuffleButton_->setBounds(boundsForShuffleButtonWithHeight(background ? background->size().height : 0));
    shuffleButton_->setHidden(true);
    addSubview(shuffleButton_);
    reflectedImageView_ = ns::make<ZeltoMediaReflectedImageView>(ui::Rect(7, 7, 88, 88));
    reflectedImageView_->setReflectionYOffset(0);
    reflectedImageView_->setScaleImage(true);
    reflectedImageView_->setReflectionAlpha(0.4f);
    imageView()->addSubview(reflectedImageView_);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void ZeltoMediaItemsAlbumCoverTableViewCell::updateText() {
    artistLabel_->setText(artist_);
    textLabel()->setText(album_);
    int minutes = int(std::ceil(duration_));
    std::string counts = text("Songs") + ": " + std::to_string(songsCount_) + ", " + std::to_string(minutes) + " " + text("min");
    if (detailTextLabel())
        detailTextLabel()->setText(year_ ? std::to_string(year_) + "\n" + counts : counts);
    setNeedsLayout();
}

void ZeltoMediaItemsAlbumCoverTableViewCell::setArtist(const std::string& artist) {
    artist_ = artist;
    updateText();
}

void ZeltoMediaItemsAlbumCoverTableViewCell::setAlbum(const std::string& album) {
    album_ = album;
    updateText();
}

void ZeltoMediaItemsAlbumCoverTableViewCell::setYear(unsigned year) {
    year_ = year;
    updateText();
}

void ZeltoMediaItemsAlbumCoverTableViewCell::setSongsCount(unsigned count) {
    songsCount_ = count;
    updateText();
}

void ZeltoMediaItemsAlbumCoverTableViewCell::setDuration(double minutes) {
    duration_ = minutes;
    updateText();
}

ui::Rect ZeltoMediaItemsAlbumCoverTableViewCell::boundsForShuffleButtonWithHeight(ui::Float height) {
    ui::Rect b = shuffleButton_->bounds();
    ui::Float w = ui::sizeWithFont(shuffleButton_->currentTitle(), shuffleButton_->titleLabel()->font()).width + 34;
    return ui::Rect(b.x(), b.y(), w, height > 1 ? height : b.height());
}

void ZeltoMediaItemsAlbumCoverTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    ui::Float W = bounds().width(), H = bounds().height();
    bool ios7 = BPUtils::isIOS7AndLater();
    ui::Float x0 = ios7 ? 115 : 100;
    if (ios7) setSeparatorInset(ui::EdgeInsets{});
    // A clear image as large as the row keeps the row's own image view shown: it carries the cover.
    auto clear = ui::GraphicsContext::imageContext(ui::Size(W, H), false, 1)->makeUIImage();
    imageView()->setImage(clear);
    imageView()->setFrame(ui::Rect(0, 0, W, H));
    artistLabel_->setFrame(ui::Rect(x0, 5, W - x0, 18));
    textLabel()->setFrame(ui::Rect(x0, 23, W - x0, 23));
    if (auto detail = detailTextLabel()) {
        bool twoLines = detail->text().find('\n') != std::string::npos || detail->text().empty();
        detail->setFrame(ui::Rect(x0, 46, W - x0, twoLines ? 28 : 14));
    }
    ui::Rect sb = shuffleButton_->bounds();
    shuffleButton_->setCenter(ui::Point(W - sb.width() / 2 - 10, H - sb.height() / 2 - 10));
    if (!shuffleButton_->isHidden()) shuffleButton_->setTitleEdgeInsets(ui::EdgeInsets{0, -10, 0, sb.height() / 2});
    reflectedImageView_->setFrame(ui::Rect(7, 7, 88, 88));
    ui::Float ch = reflectedImageView_->bounds().height();
    reflectedImageView_->setReflectionVal(float(8 / (ch < 1 ? 8 : ch)));
}

// --- song row ---

ZeltoMediaItemsAlbumItemTableViewCell::ZeltoMediaItemsAlbumItemTableViewCell(ui::TableViewCellStyle style,
                                                                             std::string reuseIdentifier)
    : ZeltoMediaIpodItemTableViewCell(style, std::move(reuseIdentifier)) {
    textLabel()->setFont(textLabel()->font()->fontWithSize(17));
    indexLabel_ = ns::make<ui::Label>();
    indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    indexLabel_->setBackgroundColor(ui::Color::clearColor());
    indexLabel_->setTextColor(ui::Color::blackColor());
    indexLabel_->setFont(ui::Font::boldSystemFontOfSize(16));
    durationLabel_ = ns::make<ui::Label>();
    durationLabel_->setTextAlignment(ui::TextAlignment::Center);
    durationLabel_->setBackgroundColor(ui::Color::clearColor());
    durationLabel_->setTextColor(ui::Color::colorWithWhite(128 / 255.0, 1));
    durationLabel_->setFont(ui::Font::boldSystemFontOfSize(14));
    addSubview(indexLabel_);
    addSubview(durationLabel_);
    setUserInteractionEnabled(true);
    textLabel()->setBackgroundColor(ui::Color::clearColor());
    if (detailTextLabel()) detailTextLabel()->setBackgroundColor(ui::Color::clearColor());
}

void ZeltoMediaItemsAlbumItemTableViewCell::layoutSubviews() {
    ZeltoMediaIpodItemTableViewCell::layoutSubviews();
    ui::Float W = bounds().width(), H = bounds().height();
    bool accessory = accessoryView() || accessoryType() != ui::TableViewCellAccessoryType::None;
    ui::Float A = accessory ? H : 0;
    indexLabel_->setBounds(ui::Rect(0, 0, H, H));
    indexLabel_->setCenter(ui::Point(H / 2, H / 2));
    durationLabel_->setBounds(ui::Rect(0, 0, 1.28 * H, H));
    durationLabel_->setCenter(ui::Point(W - 0.64 * H - A, H / 2));
    for (auto& label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect f = label->frame();
        label->setFrame(ui::Rect(f.x() + H + 5, f.y(), f.width(), f.height()));
    }
    // The badge and the playing mark sit left of the duration column.
    ui::Float L = convertPointToView(durationLabel_->frame().origin, contentView().get()).x;
    auto badge = typeImageView();
    if (badge) {
        ui::Rect f = badge->frame();
        badge->setFrame(ui::Rect(L - f.width() - 8, f.y(), f.width(), f.height()));
    }
    ns::Ref<ui::View> mark = playingImageView() ? ns::Ref<ui::View>(playingImageView()) : ns::Ref<ui::View>(playingView());
    if (mark) {
        ui::Rect f = mark->frame();
        ui::Float x = badge ? badge->frame().x() - f.width() - 10 : L - f.width() - 8;
        mark->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
    }
    ui::Float R = 0;
    if (mark) R = mark->frame().x();
    else if (badge) R = badge->frame().x();
    R = R > 1 ? contentView()->convertPointToView(ui::Point(R, 0), this).x : durationLabel_->frame().x();
    for (auto& label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect f = label->frame();
        label->setFrame(ui::Rect(f.x(), f.y(), R - 3 - f.x(), f.height()));
    }
}

void ZeltoMediaItemsAlbumItemTableViewCell::drawRect(const ui::Rect& rect) {
    ZeltoMediaIpodItemTableViewCell::drawRect(rect);
    if (BPUtils::isIOS7AndLater()) return;
    auto ctx = ui::currentContext();
    if (!ctx) return;
    ui::Float W = bounds().width(), H = bounds().height();
    bool accessory = accessoryView() || accessoryType() != ui::TableViewCellAccessoryType::None;
    ui::Float A = accessory ? H : 0, x = W - 1.28 * H - A;
    ctx->setRGBStrokeColor(228 / 255.0, 228 / 255.0, 228 / 255.0, 1);
    ctx->setLineWidth(1);
    ctx->strokeLineSegments({{0, 0}, {W, 0}, {0, H - 1}, {W, H - 1}, {H, 0}, {H, H}, {x, 0}, {x, H}});
}

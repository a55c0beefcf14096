#include "playerscreen/ZeltoAudioPlayerPlaylistViewCell.h"

#include "core/BPUtils.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaPlayingView.h"
#include "uikit/Color.h"
#include "uikit/Font.h"

ZeltoAudioPlayerPlaylistViewCell::ZeltoAudioPlayerPlaylistViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void ZeltoAudioPlayerPlaylistViewCell::setup() {
    bool seven = BPUtils::isIOS7AndLater();
    indexLabel_ = ns::make<ui::Label>();
    indexLabel_->setBackgroundColor(ui::Color::clearColor());
    indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    indexLabel_->setFont(ui::Font::boldSystemFontOfSize(10));
    if (seven) {
        indexLabel_->setTextColor(ui::Color::blackColor());
        indexLabel_->setShadowColor(ui::Color::clearColor());
    } else {
        indexLabel_->setTextColor(ui::Color::whiteColor());
    }
    addSubview(indexLabel_);
    if (!seven) {
        imageView_ = ns::make<ui::ImageView>(ZeltoMediaPlayerImage("nowplaying"));
    } else {
        auto bars = ns::make<ZeltoMediaPlayingView>(ui::Rect(0, 0, 20, 20));
        bars->setAutoDetectPlaying(true);
        imageView_ = bars;
    }
    addSubview(imageView_);
    setUserInteractionEnabled(true);
    textLabel()->setBackgroundColor(ui::Color::clearColor());
    if (detailTextLabel()) detailTextLabel()->setBackgroundColor(ui::Color::clearColor());
}

void ZeltoAudioPlayerPlaylistViewCell::setPlaying(bool on) {
    if (imageView_) imageView_->setHidden(!on);
    setNeedsLayout();
}

void ZeltoAudioPlayerPlaylistViewCell::setBroken(bool on) {
    if (on == broken_) return;
    broken_ = on;
    if (on && !brokenIconView_) {
        brokenIconView_ = ns::make<ui::ImageView>(ZeltoMediaPlayerImage("broken-file"));
        brokenIconView_->setContentMode(ui::ViewContentMode::Center);
        contentView()->addSubview(brokenIconView_);
    } else if (!on && brokenIconView_) {
        brokenIconView_->removeFromSuperview();
        brokenIconView_ = nullptr;
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void ZeltoAudioPlayerPlaylistViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    ui::Float h = bounds().height();
    if (indexLabel_) indexLabel_->setFrame(ui::Rect(0, 0, 32, h));
    bool markShown = imageView_ && !imageView_->isHidden();
    ui::Float markRight = 32;
    if (imageView_) {
        ui::Float w = imageView_->bounds().width();
        imageView_->setCenter(ui::Point(32 + w / 2, h / 2));
        markRight = imageView_->frame().maxX();
        if (auto bars = std::dynamic_pointer_cast<ZeltoMediaPlayingView>(imageView_)) bars->checkState();
    }
    ui::Float start;
    if (brokenIconView_) {
        ui::Float w = brokenIconView_->bounds().width();
        ui::Float cx = markShown ? markRight + 16 + w / 2 : 32 + w / 2;
        brokenIconView_->setCenter(ui::Point(cx, h / 2));
        start = brokenIconView_->frame().maxX() + 16;
    } else {
        start = markShown ? markRight + 16 : 32;
    }
    auto accessory = currentAccessoryView();
    ui::Float A = accessory ? accessory->frame().x() : bounds().width();
    for (auto& label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect f = label->frame();
        label->setFrame(ui::Rect(start, f.y(), A - start - 16, f.height()));
    }
}

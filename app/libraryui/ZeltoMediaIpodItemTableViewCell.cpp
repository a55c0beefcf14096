#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/AlertView.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"

ZeltoMediaIpodItemTableViewCell::ZeltoMediaIpodItemTableViewCell(ui::TableViewCellStyle style,
                                                                 std::string reuseIdentifier)
    : ZeltoMediaTableViewCell(style, std::move(reuseIdentifier)) {
    textLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
    if (detailTextLabel()) detailTextLabel()->setFont(ui::Font::boldSystemFontOfSize(14));
    countLabel_ = ns::make<ui::Label>();
    countLabel_->setBackgroundColor(ui::Color::clearColor());
    countLabel_->layer()->setCornerRadius(4);
    countLabel_->setTextColor(ui::Color::grayColor());
    countLabel_->setFont(ui::Font::boldSystemFontOfSize(12));
    countLabel_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(countLabel_);
    setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    setSubItemsCount(0);
}

ZeltoMediaIpodItemTableViewCell::~ZeltoMediaIpodItemTableViewCell() = default;

void ZeltoMediaIpodItemTableViewCell::applySwipeRule() {
    setEnableSwipeGestureRecognizers(typeImageView_ != nullptr && !disableDeleteNotification_);
}

void ZeltoMediaIpodItemTableViewCell::setDisableDeleteNotification(bool on) {
    disableDeleteNotification_ = on;
    applySwipeRule();
}

void ZeltoMediaIpodItemTableViewCell::setIsIpodItem(bool on) {
    if (on && !typeImageView_) {
        typeImageView_ = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/ipod-item-icon"));
        typeImageView_->setContentMode(ui::ViewContentMode::Center);
        contentView()->addSubview(typeImageView_);
    } else if (!on && typeImageView_) {
        typeImageView_->removeFromSuperview();
        typeImageView_ = nullptr;
    }
    applySwipeRule();
    setNeedsLayout();
}

void ZeltoMediaIpodItemTableViewCell::deleteSwipeDeleted() {
    std::string message = isIpodContainer_
                              ? "You can hide or show songs from iPod Music Library. Go to app Settings -> Show iPod Library"
                              : "You can't delete iPod Song!";
    auto alert = ns::make<ui::AlertView>("", ns::localized(message, "ZeltoMedia"), ns::Weak<ui::AlertViewDelegate>(),
                                         ns::localized("OK", "ZeltoMedia"));
    alert->show();
}

void ZeltoMediaIpodItemTableViewCell::setAccessoryView(const ns::Ref<ui::View>& v) {
    ZeltoMediaTableViewCell::setAccessoryView(v);
    setNeedsLayout();
}

void ZeltoMediaIpodItemTableViewCell::setAccessoryType(ui::TableViewCellAccessoryType t) {
    ZeltoMediaTableViewCell::setAccessoryType(t);
    setNeedsLayout();
}

void ZeltoMediaIpodItemTableViewCell::prepareForReuse() {
    ZeltoMediaTableViewCell::prepareForReuse();
    setIsPlaying(false);
}

void ZeltoMediaIpodItemTableViewCell::setIsPlaying(bool on) {
    if (on == isPlaying_) return;
    isPlaying_ = on;
    bool ios7 = BPUtils::isIOS7AndLater();
    if (on && ios7 && !playingView_) {
        playingView_ = ns::make<ZeltoMediaPlayingView>();
        playingView_->setBarsEdgeInset({0, 6, 0, 6});
        playingView_->setAccessibilityLabel("playing");
        contentView()->addSubview(playingView_);
    } else if (on && !ios7 && !playingImageView_) {
        playingImageView_ = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/playing"));
        playingImageView_->setContentMode(ui::ViewContentMode::Center);
        playingImageView_->setAccessibilityLabel("playing");
        contentView()->addSubview(playingImageView_);
    } else if (!on) {
        if (playingView_) playingView_->removeFromSuperview();
        if (playingImageView_) playingImageView_->removeFromSuperview();
        playingView_ = nullptr;
        playingImageView_ = nullptr;
    }
    if (playingView_) {
        bool paused = ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
                      ZeltoMediaPlayerController::sharedController()->isPaused();
        if (paused) playingView_->stopAnimating();
        else playingView_->startAnimating();
    }
    setNeedsLayout();
}

void ZeltoMediaIpodItemTableViewCell::setSubItemsCount(unsigned count) {
    countLabel_->setText(count ? "x" + std::to_string(count) : "");
    countLabel_->setHidden(count == 0);
    setNeedsLayout();
}

void ZeltoMediaIpodItemTableViewCell::layoutSubviews() {
    ZeltoMediaTableViewCell::layoutSubviews();
    ui::Rect content = contentView()->bounds();
    ui::Float W = content.width(), H = content.height();
    if (typeImageView_) {
        ui::Float iw = typeImageView_->image() ? typeImageView_->image()->size().width : 0;
        typeImageView_->setFrame(ui::Rect(W - iw - 10, 0, iw, H));
    }
    ui::Float r = typeImageView_ ? typeImageView_->frame().x() : W;
    if (playingView_) playingView_->setFrame(ui::Rect(r - 32 - 10, (H - 15) / 2, 32, 15));
    if (playingImageView_) {
        ui::Float pw = playingImageView_->image() ? playingImageView_->image()->size().width : 15;
        playingImageView_->setFrame(ui::Rect(r - pw - 10, 0, pw, H));
    }
    ui::View* stop = playingImageView_ ? static_cast<ui::View*>(playingImageView_.get())
                     : playingView_    ? static_cast<ui::View*>(playingView_.get())
                                       : typeImageView_.get();
    for (auto label : {textLabel(), detailTextLabel()}) {
        if (!label) continue;
        ui::Rect f = label->frame();
        ui::Float width = stop ? stop->frame().x() - f.x() - 10 : W - f.x() - 5;
        label->setFrame(ui::Rect(f.x(), f.y(), width, f.height()));
    }
    if (countLabel_->text().empty()) {
        countLabel_->setBounds(ui::Rect(0, 0, 10, 2));
    } else {
        ui::Size s = countLabel_->sizeThatFits({1e6, 1e6});
        countLabel_->setBounds(ui::Rect(0, 0, s.width + 10, s.height + 2));
        ui::Float accessoryRight = bounds().width();
        if (auto acc = currentAccessoryView()) {
            ui::Rect a = acc->convertRectToView(acc->bounds(), this);
            accessoryRight = a.midX() - a.width() / 2;
        }
        countLabel_->setCenter({accessoryRight - s.width / 2, countLabel_->bounds().height() / 2});
    }
}

#include "libraryui/ZeltoMediaTableViewCell.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "foundation/Notification.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Label.h"

namespace {

ns::Ref<ui::Color> checkedBackground() { return ui::Color::colorWithRed(110 / 255.0, 132 / 255.0, 162 / 255.0, 0.1); }

} // namespace

ZeltoMediaTableViewCell::ZeltoMediaTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)), style_(style) {
    textLabel()->setBackgroundColor(ui::Color::clearColor());
    if (detailTextLabel()) detailTextLabel()->setBackgroundColor(ui::Color::clearColor());
}

ZeltoMediaTableViewCell::~ZeltoMediaTableViewCell() = default;

bool ZeltoMediaTableViewCell::isIOS8andLater() {
    static const bool later = ui::Device::currentDevice()->systemVersionNumber() >= 8.0;
    return later;
}

ns::Ref<ui::View> ZeltoMediaTableViewCell::hitTest(ui::Point point, ui::Event* event) {
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01) return nullptr;
    if (!BPUtils::isIOS7AndLater() && showingDeleteConfirmation()) return ui::TableViewCell::hitTest(point, event);
    if (!pointInside(point, event)) return nullptr;
    auto accessory = currentAccessoryView();
    if (!accessory || accessory->isHidden()) return ui::TableViewCell::hitTest(point, event);
    ui::Rect r = accessory->convertRectToView(accessory->bounds(), this);
    ui::Float grow = std::max<ui::Float>(0, kAccessoryTapWidth - r.width());
    ui::Rect strip(r.x() - grow / 2, 0, r.width() + grow, bounds().height());
    if (strip.contains(point)) return accessory;
    return ui::TableViewCell::hitTest(point, event);
}

void ZeltoMediaTableViewCell::didTransitionToState(unsigned state) {
    ui::TableViewCell::didTransitionToState(state);
    bool showing = showingDeleteConfirmation();
    if (showing == oldState_) return;
    oldState_ = showing;
    ns::NotificationCenter::defaultCenter().post(showing ? ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification
                                                         : ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification,
                                                 ns::Value(self<ns::Object>()));
}

void ZeltoMediaTableViewCell::reloadGestureRecognizers() {
    if (enableSwipe_ && !swipeRight_) {
        auto weak = weakSelf<ZeltoMediaTableViewCell>();
        auto fire = [weak](ns::Object*) {
            if (auto c = weak.lock()) c->_swipeDetected();
        };
        swipeRight_ = ns::make<ui::SwipeGestureRecognizer>();
        swipeRight_->addTarget(self<ns::Object>(), fire, "_swipeDetected");
        swipeRight_->setDirection(ui::SwipeGestureRecognizerDirectionRight);
        swipeLeft_ = ns::make<ui::SwipeGestureRecognizer>();
        swipeLeft_->addTarget(self<ns::Object>(), fire, "_swipeDetected");
        swipeLeft_->setDirection(ui::SwipeGestureRecognizerDirectionLeft);
        addGestureRecognizer(swipeRight_);
        addGestureRecognizer(swipeLeft_);
    } else if (!enableSwipe_ && swipeRight_) {
        removeGestureRecognizer(swipeRight_);
        removeGestureRecognizer(swipeLeft_);
        swipeRight_ = nullptr;
        swipeLeft_ = nullptr;
    }
}

void ZeltoMediaTableViewCell::_swipeDetected() {
    if (swipeAction_) swipeAction_();
    swipeDetected();
}

void ZeltoMediaTableViewCell::setEnableSwipeGestureRecognizers(bool on) {
    if (on == enableSwipe_) return;
    enableSwipe_ = on;
    reloadGestureRecognizers();
}

ns::Ref<ui::Image> ZeltoMediaTableViewCell::imageAtTheRightOfText() const {
    return rightImageView_ ? rightImageView_->image() : nullptr;
}

void ZeltoMediaTableViewCell::setImageAtTheRightOfText(const ns::Ref<ui::Image>& image) {
    if (!image) {
        if (rightImageView_) rightImageView_->removeFromSuperview();
        rightImageView_ = nullptr;
        return;
    }
    if (!rightImageView_) {
        rightImageView_ = ns::make<ui::ImageView>(image);
        auto parent = textLabel()->superview();
        (parent ? parent : contentView())->addSubview(rightImageView_);
    } else {
        rightImageView_->setImage(image);
    }
    rightImageView_->sizeToFit();
    setNeedsLayout();
}

void ZeltoMediaTableViewCell::setApplyIOS7ImageViewFix(bool on) {
    applyIOS7ImageViewFix_ = on;
    setNeedsLayout();
}

void ZeltoMediaTableViewCell::updateCheckImage() {
    if (checkMode_) {
        ui::Float h = bounds().height();
        if (!checkImageView_) {
            checkImageView_ = ns::make<ui::ImageView>(ui::Rect(-0.35 * h, 0, 0.7 * h, h));
            checkImageView_->setContentMode(ui::ViewContentMode::Center);
            checkImageView_->setBackgroundColor(ui::Color::clearColor());
            addSubview(checkImageView_);
        }
        if (doNotShowCheck_) {
            setBackgroundColor(ui::Color::whiteColor());
            checkImageView_->setImage(nullptr);
        } else if (isChecked_) {
            setBackgroundColor(checkedBackground());
            checkImageView_->setImage(ui::Image::imageNamed("zeltomedia/filemanager-selected"));
        } else {
            setBackgroundColor(ui::Color::whiteColor());
            checkImageView_->setImage(ui::Image::imageNamed("zeltomedia/filemanager-notselected"));
        }
    } else {
        if (checkImageView_) checkImageView_->removeFromSuperview();
        checkImageView_ = nullptr;
        isChecked_ = false;
        setBackgroundColor(ui::Color::whiteColor());
    }
    contentView()->setBackgroundColor(backgroundColor());
    setNeedsLayout();
}

void ZeltoMediaTableViewCell::setDoNotShowCheck(bool on) {
    if (on == doNotShowCheck_) return;
    doNotShowCheck_ = on;
    updateCheckImage();
}

void ZeltoMediaTableViewCell::setCheckMode(bool on) {
    if (on == checkMode_) return;
    checkMode_ = on;
    updateCheckImage();
}

void ZeltoMediaTableViewCell::setIsChecked(bool on) {
    if (on == isChecked_) return;
    isChecked_ = on;
    updateCheckImage();
}

ui::View* ZeltoMediaTableViewCell::editControlView() const { return editingControl().get(); }

void ZeltoMediaTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    bool ios7 = BPUtils::isIOS7AndLater();
    if (ios7 && backgroundView()) sendSubviewToBack(backgroundView());
    bool hasImage = hasImageView() && imageView()->image();
    if (applyIOS7ImageViewFix_ && ios7 &&
        (style_ == ui::TableViewCellStyle::Default || style_ == ui::TableViewCellStyle::Subtitle)) {
        if (!isIOS8andLater() && hasImage) {
            auto iv = imageView();
            ui::Float oldX = iv->center().x;
            ui::Float newX = iv->frame().width() / 2;
            iv->setCenter({newX, iv->center().y});
            ui::Float d = newX - oldX;
            for (auto label : {textLabel(), detailTextLabel()}) {
                if (!label) continue;
                ui::Rect f = label->frame();
                label->setFrame(ui::Rect(f.x() + d, f.y(), f.width() - d, f.height()));
            }
        }
        // Setting the inset lays the row out again; that pass is the one skipped.
        if (skipLayoutSubviews_) {
            skipLayoutSubviews_ = false;
        } else {
            skipLayoutSubviews_ = true;
            setSeparatorInset(ui::EdgeInsets{0, textLabel()->frame().x(), 0, 0});
        }
    }
    ui::Float h = bounds().height();
    bool editControlHidden = true;
    if (auto control = editControlView()) {
        control->setFrame(ui::Rect(0, 0, h, h));
        editControlHidden = control->isHidden() || !control->superview();
    }
    if (!isIOS8andLater() && !editControlHidden && isEditing() && hasImage)
        contentView()->setFrame(bounds().offsetBy(-9, 0));
    if (rightImageView_) {
        auto label = textLabel();
        ui::Float textWidth = label->sizeThatFits({1e6, 1e6}).width;
        ui::Float parentHeight = label->superview() ? label->superview()->bounds().height() : h;
        rightImageView_->setCenter({label->frame().x() + textWidth + 10 + parentHeight / 2, parentHeight / 2});
    }
    if (checkMode_) {
        if (checkImageView_) checkImageView_->setFrame(ui::Rect(-0.15 * h, 0, h, h));
        if (!hasImage) {
            for (auto label : {textLabel(), detailTextLabel()}) {
                if (!label) continue;
                ui::Rect f = label->frame();
                label->setFrame(ui::Rect(0, f.y(), f.maxX(), f.height()));
            }
        }
        ui::Rect c = contentView()->frame();
        contentView()->setFrame(ui::Rect(0.7 * h, c.y(), c.maxX() - 0.7 * h, c.height()));
    }
}

#include "libraryui/ZeltoMediaItemAddModeTableViewCell.h"

#include "uikit/Device.h"
#include "uikit/Image.h"

ZeltoMediaItemAddModeTableViewCell::ZeltoMediaItemAddModeTableViewCell(ui::TableViewCellStyle style,
                                                                       std::string reuseIdentifier)
    : ZeltoMediaIpodItemTableViewCell(style, std::move(reuseIdentifier)) {
    auto add = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
    add->setAccessibilityLabel("add");
    setAccessoryView(add);
}

ZeltoMediaItemAddModeTableViewCell::~ZeltoMediaItemAddModeTableViewCell() = default;

void ZeltoMediaItemAddModeTableViewCell::action() {
    if (addAction_) addAction_();
}

void ZeltoMediaItemAddModeTableViewCell::setAddAction(std::function<void()> block) {
    addAction_ = std::move(block);
    auto image = ui::Image::imageNamed("zeltomedia/add");
    if (addAction_) {
        addButton_ = ns::make<ui::Button>();
        addButton_->setImage(image);
        if (image) addButton_->setBounds(ui::Rect(0, 0, image->size().width, image->size().height));
        addButton_->setAccessibilityLabel("add");
        auto weak = weakSelf<ZeltoMediaItemAddModeTableViewCell>();
        addButton_->addTarget(self<ns::Object>(), [weak](ns::Object*) {
            if (auto c = weak.lock()) c->action();
        }, ui::ControlEventTouchUpInside, "action");
        setAccessoryView(addButton_);
    } else {
        addButton_ = nullptr;
        auto plain = ns::make<ui::ImageView>(image);
        plain->setAccessibilityLabel("add");
        setAccessoryView(plain);
    }
}

void ZeltoMediaItemAddModeTableViewCell::setShowDisclosureIndicator(bool on) {
    if (on == showDisclosureIndicator_) return;
    showDisclosureIndicator_ = on;
    setNeedsLayout();
}

void ZeltoMediaItemAddModeTableViewCell::layoutSubviews() {
    ZeltoMediaIpodItemTableViewCell::layoutSubviews();
    bool hasImage = hasImageView() && imageView()->image();
    if (doNotMoveImageViewOnIOS7_ && ui::Device::currentDevice()->systemVersionNumber() >= 7.0 && hasImageView()) {
        ui::Rect f = imageView()->frame();
        if (f.x() < 1) imageView()->setFrame(f.offsetBy(5, 0));
    }
    if (doNotMoveImageViewOnIOS7_ && hasImage && addButton_) {
        ui::Rect t = textLabel()->convertRectToView(textLabel()->bounds(), addButton_.get());
        if (t.maxX() >= 0) {
            ui::Rect f = textLabel()->frame();
            textLabel()->setFrame(ui::Rect(f.x(), f.y(), f.width() - t.maxX() - 1, f.height()));
        }
    }
    if (showDisclosureIndicator_) {
        ui::Rect c = contentView()->frame();
        contentView()->setFrame(ui::Rect(c.x(), c.y(), c.width() - c.height(), c.height()));
    }
}

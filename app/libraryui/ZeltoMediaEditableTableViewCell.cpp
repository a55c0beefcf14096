#include "libraryui/ZeltoMediaEditableTableViewCell.h"

#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/TableView.h"

ZeltoMediaEditableTableViewCell::ZeltoMediaEditableTableViewCell(ui::TableViewCellStyle style,
                                                                 std::string reuseIdentifier)
    : ZeltoMediaIpodItemTableViewCell(style, std::move(reuseIdentifier)) {
    discloseButton_ = ns::make<ui::Button>(ui::Rect(0, 0, 30, 30));
    discloseButton_->setImage(ui::Image::imageNamed("zeltomedia/disclosure-button"));
    discloseButton_->setAccessibilityLabel("disclosure");
    // The button and the recognizer live inside the row, so they never outlast it.
    discloseButton_->addTarget(nullptr, [this](ns::Object*) { clicked(); }, ui::ControlEventTouchUpInside, "clicked");
    addSubview(discloseButton_);
    addTapRecognizer();
}

ZeltoMediaEditableTableViewCell::~ZeltoMediaEditableTableViewCell() = default;

void ZeltoMediaEditableTableViewCell::addTapRecognizer() {
    contentView()->addGestureRecognizer(
        ns::make<ui::TapGestureRecognizer>(nullptr, [this](ns::Object*) { tapped(); }, "tapped"));
}

void ZeltoMediaEditableTableViewCell::setEnableDisclosureButton(bool on) {
    discloseButton_->setHidden(!on);
    setNeedsLayout();
}

void ZeltoMediaEditableTableViewCell::clicked() {
    if (auto d = delegate()) d->editableTableViewCellDidClickDisclosureButton(*this);
}

void ZeltoMediaEditableTableViewCell::setDisableTextEdit(bool on) {
    if (on == disableTextEdit_) return;
    disableTextEdit_ = on;
    if (on) {
        auto recognizers = contentView()->gestureRecognizers();
        for (auto& g : recognizers)
            if (ns::isKindOf<ui::TapGestureRecognizer>(g)) contentView()->removeGestureRecognizer(g);
    } else {
        addTapRecognizer();
    }
}

void ZeltoMediaEditableTableViewCell::tapped() {
    if (disableTextEdit_ || discloseButton_->isHidden()) return;
    if (!textField_) {
        if (auto d = delegate(); d && !d->editableTableViewCellCanStartEditing(*this)) return;
        textField_ = ns::make<ui::TextField>();
        textField_->setClearButtonMode(ui::TextFieldViewMode::Always);
        textField_->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
        textField_->layer()->setCornerRadius(5);
        textField_->setFont(textLabel()->font());
        textField_->setBackgroundColor(ui::Color::colorWithWhite(0.9, 1));
        textField_->setTextColor(ui::Color::blackColor());
        textField_->setDelegate(weakSelf<ZeltoMediaEditableTableViewCell>());
        textField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        addSubview(textField_);
        setNeedsLayout();
    }
    textField_->becomeFirstResponder();
}

void ZeltoMediaEditableTableViewCell::textFieldDidBeginEditing(ui::TextField& field) {
    field.setText(textLabel()->text());
    if (!indexPath_) return;
    ns::IndexPath ip = indexPath_->section() == -1 ? ns::IndexPath::indexPathForRow(indexPath_->row(), 0) : *indexPath_;
    auto table = editTableView();
    if (table && ip.section() < table->numberOfSections() && ip.row() < table->numberOfRowsInSection(ip.section()))
        table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Top, true);
}

void ZeltoMediaEditableTableViewCell::textFieldDidEndEditing(ui::TextField& field) {
    std::string text = field.text();
    textLabel()->setText(text);
    auto keep = textField_;
    if (textField_) textField_->removeFromSuperview();
    textField_ = nullptr;
    if (auto d = delegate()) d->editableTableViewCellDidChangeText(*this, text);
}

bool ZeltoMediaEditableTableViewCell::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZeltoMediaEditableTableViewCell::layoutSubviews() {
    ZeltoMediaIpodItemTableViewCell::layoutSubviews();
    ui::Float h = bounds().height();
    if (!discloseButton_->isHidden()) {
        discloseButton_->setBounds(ui::Rect(0, 0, h - 2, h - 2));
        discloseButton_->setCenter({bounds().width() - (h - 2) / 2, h / 2});
    }
    if (textField_) {
        ui::Rect t = textLabel()->convertRectToView(textLabel()->bounds(), this);
        textField_->setFrame(ui::Rect(t.x(), t.y() - 3, bounds().width() - t.x(), t.height() + 6));
    }
    if (auto detail = detailTextLabel(); detail && !discloseButton_->isHidden()) {
        ui::Rect d = detail->convertRectToView(detail->bounds(), this);
        ui::Rect overlap = d.intersection(discloseButton_->frame());
        if (overlap.width() > 0.01) {
            ui::Rect f = detail->frame();
            detail->setFrame(ui::Rect(f.x(), f.y(), f.width() - overlap.width(), f.height()));
        }
    }
}

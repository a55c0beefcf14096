/*
 * Builds a table row around one text field, keeps that field as wide as the row allows, and
 * supplies the character check that the name screens apply to edits.
 */
#include "downloads/ui/BPDownloadSaveToFileNameCell.h"

#include "core/BPUtils.h"
#include "uikit/Font.h"

BPDownloadSaveToFileNameCell::BPDownloadSaveToFileNameCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    textFieldFileName_ = ns::make<ui::TextField>(ui::Rect(10, 7, 300, 30));
    textFieldFileName_->setTag(kFieldTag);
    textFieldFileName_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    textFieldFileName_->setReturnKeyType(ui::ReturnKeyType::Done);
    textFieldFileName_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    if (BPUtils::isIOS7AndLater()) textFieldFileName_->setFont(ui::Font::systemFontOfSize(17));
    contentView()->addSubview(textFieldFileName_);
}

void BPDownloadSaveToFileNameCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    ui::Rect f = textFieldFileName_->frame();
    // Needs the base layout above to have sized the content view. The right margin stays 10
    // wherever the field starts: a content width of 320 with the field at x 15 gives 295.
    f.size.width = contentView()->bounds().width() - f.x() - 10;
    textFieldFileName_->setFrame(f);
}

bool BPDownloadSaveToFileNameCell::acceptsInsertedText(const std::string& text) {
    return text.find_first_of("\\/?:;") == std::string::npos;
}

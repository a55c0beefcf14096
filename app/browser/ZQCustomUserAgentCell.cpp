#include "browser/ZQCustomUserAgentCell.h"

#include "core/BPUtils.h"
#include "uikit/Font.h"

ZQCustomUserAgentCell::ZQCustomUserAgentCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    userAgentText_ = ns::make<ui::TextField>(ui::Rect(10, 3, contentView()->bounds().size.width - 20,
                                                      contentView()->bounds().size.height - 6));
    userAgentText_->setFont(ui::Font::systemFontOfSize(15));
    userAgentText_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    userAgentText_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    userAgentText_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    userAgentText_->setReturnKeyType(ui::ReturnKeyType::Done);
    userAgentText_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    contentView()->addSubview(userAgentText_);
}

void ZQCustomUserAgentCell::didMoveToWindow() {
    ui::TableViewCell::didMoveToWindow();
    if (!window() || !BPUtils::isIOS7AndLater()) return;
    const ui::EdgeInsets in = separatorInset();
    const ui::Size content = contentView()->bounds().size;
    userAgentText_->setFrame(ui::Rect(in.left + 5, in.top + 3, content.width - 5 - in.left - in.right,
                                      content.height - 6 - in.top - in.bottom));
}

#pragma once
// The custom user agent's row: one text field filling the row inside its
// separator insets.
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class ZQCustomUserAgentCell : public ui::TableViewCell {
public:
    explicit ZQCustomUserAgentCell(std::string reuseIdentifier = "customuseragentcell");

    const ns::Ref<ui::TextField>& userAgentText() const { return userAgentText_; }
    void didMoveToWindow() override;

private:
    ns::Ref<ui::TextField> userAgentText_;
};

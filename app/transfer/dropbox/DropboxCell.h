#pragma once
// The row of the Dropbox folder lists: a picture at the left edge, the name
// and a detail line.
#include "uikit/ImageView.h"
#include "uikit/TableViewCell.h"

class DropboxCell : public ui::TableViewCell {
public:
    DropboxCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static ns::Ref<DropboxCell> cell(const std::string& reuseIdentifier);

    const ns::Ref<ui::ImageView>& thumbImageView() const { return thumbImageView_; }
    // iOS 7 and later: separator insets; earlier systems indent the texts.
    static bool isNewStyle();
    // The row's fonts, insets and indentation; row 0 is the select-all row.
    void styleForRow(int row);
    void layoutSubviews() override;

private:
    ns::Ref<ui::ImageView> thumbImageView_;
};

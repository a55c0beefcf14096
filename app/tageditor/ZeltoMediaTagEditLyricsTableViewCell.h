/*
 * Declares a cell that owns a text view and also receives its editing events, so the resizing and
 * the Done action stay inside the cell.
 */
#pragma once
// The lyrics row: a multi-line text view with a Done bar above the keyboard.
#include "uikit/TableViewCell.h"
#include "uikit/TextView.h"

class ZeltoMediaTagEditLyricsTableViewCell : public ui::TableViewCell, public ui::TextViewDelegate {
public:
    ZeltoMediaTagEditLyricsTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    // Callers should use this rather than the constructor, since it also connects the delegate and
    // the Done bar.
    static ns::Ref<ZeltoMediaTagEditLyricsTableViewCell> create(ui::TableViewCellStyle style,
                                                                const std::string& reuseIdentifier);
    const ns::Ref<ui::TextView>& textView() const { return textView_; }

    void layoutSubviews() override;
    bool textViewShouldEndEditing(ui::TextView& view) override;
    void textViewDidBeginEditing(ui::TextView& view) override;
    void textViewDidEndEditing(ui::TextView& view) override;
    void hideKeyBoard();

private:
    // Set in the constructor and not replaced afterwards.
    ns::Ref<ui::TextView> textView_;
};

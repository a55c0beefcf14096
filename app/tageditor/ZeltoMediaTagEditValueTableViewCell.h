#pragma once
// The editor's value row: a title label and an editable field with a characters
// limit and a numbers-only mode (number pad, no edit menu; nothing filtered).
#include <cstdint>

#include "tageditor/UITextFieldTempPlaceholder.h"
#include "uikit/TableViewCell.h"

class ZeltoMediaTagEditValueTableViewCell : public ui::TableViewCell, public ui::TextFieldDelegate {
public:
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
    ZeltoMediaTagEditValueTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    // Made and wired (the cell is its field's delegate).
    static ns::Ref<ZeltoMediaTagEditValueTableViewCell> create(ui::TableViewCellStyle style,
                                                               const std::string& reuseIdentifier);

    const ns::Ref<UITextFieldTempPlaceholder>& textField() const { return textField_; }
    bool enterNumbers() const { return enterNumbers_; }
    void setEnterNumbers(bool on);
    std::uint32_t charactersLimit() const { return charactersLimit_; }
    void setCharactersLimit(std::uint32_t l) { charactersLimit_ = l; }
    bool tempPlaceHolderMode() const { return textField_->tempPlaceHolderMode(); }
    void setTempPlaceHolderMode(bool on) { textField_->setTempPlaceHolderMode(on); }

    void layoutSubviews() override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& s) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    ns::Ref<UITextFieldTempPlaceholder> textField_;
    bool enterNumbers_ = false;
    std::uint32_t charactersLimit_ = kNoLimit;
};

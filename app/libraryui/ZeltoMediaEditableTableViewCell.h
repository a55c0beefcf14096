#pragma once
// A library row of the edit mode that renames its object in place: a tap opens
// a text field over the title; a disclosure button at the right edge.
#include <optional>
#include <string>

#include "foundation/IndexPath.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "uikit/Button.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/TextField.h"

class ZeltoMediaEditableTableViewCell;

class ZeltoMediaEditableTableViewCellDelegate {
public:
    virtual ~ZeltoMediaEditableTableViewCellDelegate() = default;
    virtual bool editableTableViewCellCanStartEditing(ZeltoMediaEditableTableViewCell&) { return true; }
    virtual void editableTableViewCellDidChangeText(ZeltoMediaEditableTableViewCell&, const std::string&) {}
    virtual void editableTableViewCellDidClickDisclosureButton(ZeltoMediaEditableTableViewCell&) {}
};

class ZeltoMediaEditableTableViewCell : public ZeltoMediaIpodItemTableViewCell, public ui::TextFieldDelegate {
public:
    ZeltoMediaEditableTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZeltoMediaEditableTableViewCell() override;

    bool enableDisclosureButton() const { return !discloseButton_->isHidden(); }
    void setEnableDisclosureButton(bool on);
    void clicked();
    bool disableTextEdit() const { return disableTextEdit_; }
    void setDisableTextEdit(bool on);
    void tapped();

    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void layoutSubviews() override;

    ZeltoMediaEditableTableViewCellDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoMediaEditableTableViewCellDelegate>& d) { delegate_ = d; }
    ui::TableView* editTableView() const { return table_.lock().get(); }
    void setEditTableView(const ns::Ref<ui::TableView>& t) { table_ = t; }
    const ns::Ref<ns::Object>& associatedItem() const { return associatedItem_; }
    void setAssociatedItem(const ns::Ref<ns::Object>& o) { associatedItem_ = o; }
    const std::optional<ns::IndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(const std::optional<ns::IndexPath>& ip) { indexPath_ = ip; }
    const ns::Ref<ui::TextField>& textField() const { return textField_; }
    const ns::Ref<ui::Button>& discloseButton() const { return discloseButton_; }

private:
    void addTapRecognizer();

    ns::Ref<ui::TextField> textField_;
    ns::Ref<ui::Button> discloseButton_;
    bool disableTextEdit_ = false;
    ns::Weak<ZeltoMediaEditableTableViewCellDelegate> delegate_;
    ns::Weak<ui::TableView> table_;
    ns::Ref<ns::Object> associatedItem_;
    std::optional<ns::IndexPath> indexPath_;
};

#pragma once
// The selection control at the right of every Dropbox row: a check box, a
// folder's disclosure arrow and check box, or the select-all plus and minus.
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/TableViewCell.h"

class DropboxAccessoryView : public ui::Button {
public:
    DropboxAccessoryView();

    static ns::Ref<DropboxAccessoryView> fileAccessory();
    static ns::Ref<DropboxAccessoryView> folderAccessory();
    static ns::Ref<DropboxAccessoryView> selectAllAccessory();

    bool isSelectedState() const { return selected_; }
    // Changes the picture only when the state changes.
    void setSelectedState(bool selected);
    bool isSelectAll() const { return isSelectAll_; }
    bool isFolder() const { return isFolder_; }
    ns::Ref<ui::TableViewCell> associatedCell() const { return associatedCell_.lock(); }
    void setAssociatedCell(const ns::Ref<ui::TableViewCell>& cell) { associatedCell_ = cell; }

    // Touches count up to 20 points right of the bounds.
    bool pointInside(ui::Point point, ui::Event* event) const override;

private:
    void build(const char* leftImage, bool folder);
    std::string pictureFor(bool selected) const;

    bool selected_ = false;
    bool isSelectAll_ = false;
    bool isFolder_ = false;
    ns::Weak<ui::ImageView> imageView_;
    ns::Weak<ui::TableViewCell> associatedCell_;
};

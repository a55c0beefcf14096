#pragma once
// A folder's row: the folder picture, the name, a disclosure indicator outside
// edit mode, and the now-playing mark while the playing file lies below it.
#include "files/ZQFileManagerCell.h"

class ZeltoMediaFolder;

class ZQFileManagerFolderCell : public ZQFileManagerCell {
public:
    static constexpr const char* kReuseIdentifier = "filemanagerfoldercell";
    static constexpr const char* kNibName = "ZQFileManagerFolderCell";

    ZQFileManagerFolderCell();
    // A cell as its interface file makes it.
    static ns::Ref<ZQFileManagerFolderCell> cellFromNib();
    // Makes the interface file known to UITableViewCellNib.
    static void registerNib();

    bool isFileCell() const override { return false; }
    void setEditMode(bool editing) override;

    // Fills the row from a record holding a folder under "ZeltoMediaFolder".
    void fillWithRecord(const ns::Value& record, bool editing);

protected:
    void initWithCoder() override;
};

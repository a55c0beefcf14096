#pragma once
// A file's row: its icon or thumbnail, name, a detail line (duration for media,
// size and date), the now-playing mark, and an action button that hands taps to
// the owner (the folder screen) as onAccessoryButton: with the button.
#include "files/ZQFileManagerCell.h"
#include "uikit/Button.h"

class ZeltoMediaItem;

class ZQFileManagerFileCell : public ZQFileManagerCell {
public:
    static constexpr const char* kReuseIdentifier = "filemanagerfilecell";
    static constexpr const char* kNibName = "ZQFileManagerFileCell";
    static constexpr const char* kAccessorySelector = "onAccessoryButton:";
    static constexpr int kActionButtonTag = 1;

    ZQFileManagerFileCell();
    // A cell as its interface file makes it.
    static ns::Ref<ZQFileManagerFileCell> cellFromNib();
    // Makes the interface file known to UITableViewCellNib.
    static void registerNib();

    // The action button, sending onAccessoryButton: to the given cell.
    static ns::Ref<ui::Button> createAccessoryButtonForCell(const ns::Ref<ZQFileManagerFileCell>& cell);
    // Passed on to the owner when it answers onAccessoryButton:.
    void onAccessoryButton(const ns::Ref<ui::Button>& button);

    bool isFileCell() const override { return true; }
    void setEditMode(bool editing) override;

    // Fills the row from a record holding an item under "ZeltoMediaItem".
    void fillWithRecord(const ns::Value& record, bool editing);
    // "<duration> / <size> MB / <date>" for audio and video, "<size> MB / <date>" otherwise.
    static std::string detailTextForItem(ZeltoMediaItem& item);

protected:
    void initWithCoder() override;

private:
    ns::Ref<ZQFileManagerFileCell> self();
    void showPicture(ZeltoMediaItem& item);
};

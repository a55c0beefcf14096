#include "files/ZQFileManagerFolderCell.h"

#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/Font.h"

ZQFileManagerFolderCell::ZQFileManagerFolderCell()
    : ZQFileManagerCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

ns::Ref<ZQFileManagerFolderCell> ZQFileManagerFolderCell::cellFromNib() {
    auto cell = ns::make<ZQFileManagerFolderCell>();
    cell->initWithCoder();
    return cell;
}

void ZQFileManagerFolderCell::registerNib() { registerNibNamed(kNibName, [] { return cellFromNib(); }); }

void ZQFileManagerFolderCell::initWithCoder() {
    ZQFileManagerCell::initWithCoder();
    thumbnailView()->setContentMode(ui::ViewContentMode::Center);
    thumbnailView()->setImage(ui::Image::imageNamed(kFolderImage));
    createIsPlayingIndicator();
    if (isUseAnimatedNowPlaying()) textLabel()->setFont(ui::Font::systemFontOfSize(20));
}

void ZQFileManagerFolderCell::setEditMode(bool editing) {
    ZQFileManagerCell::setEditMode(editing);
    setAccessoryType(editing ? ui::TableViewCellAccessoryType::None
                             : ui::TableViewCellAccessoryType::DisclosureIndicator);
}

void ZQFileManagerFolderCell::fillWithRecord(const ns::Value& record, bool editing) {
    auto folder = recordValue(record, kFolderKey).as<ZeltoMediaFolder>();
    textLabel()->setText(folder ? folder->name() : std::string());
    applyRowState(record, editing, folder && folder->isFolderContainsItemCurrentlyPlayed());
}

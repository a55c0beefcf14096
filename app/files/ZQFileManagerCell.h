#pragma once
// What the file manager's file and folder rows share: a fixed picture area at the
// left (icon or thumbnail), the selection mark of edit mode, the now-playing mark
// at the right, and a layout that keeps the texts between them. Edit mode is one
// indentation level of 44 points, which the selection mark fills.
#include <functional>
#include <string>

#include "playerscreen/ZeltoMediaPlayingView.h"
#include "foundation/Value.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/TableViewCell.h"

class ZQFileManagerCell : public ui::TableViewCell {
public:
    // Row record keys shared with the folder screen.
    static constexpr const char* kFolderKey = "ZeltoMediaFolder";
    static constexpr const char* kItemKey = "ZeltoMediaItem";
    static constexpr const char* kSelectedKey = "selected";

    static constexpr const char* kSelectedImage = "files/selected";
    static constexpr const char* kUnselectedImage = "files/unselected";
    static constexpr const char* kNowPlayingImage = "files/nowplaying";
    static constexpr const char* kFolderImage = "files/folder";
    static constexpr const char* kActionImage = "files/action";

    ZQFileManagerCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Drawn at scale 1.
    static ns::Ref<ui::Image> imageWithColor(const ns::Ref<ui::Color>& color, ui::Size size);
    // Clear, 61 x 44: it gives the standard image area its width.
    static ns::Ref<ui::Image> placeholderImage();
    // Compared with "7.0" at the moment of asking.
    static bool isUseAnimatedNowPlaying();

    const ns::Ref<ui::ImageView>& thumbnailView() const { return thumbnailView_; }
    const ns::Ref<ui::ImageView>& selectIndicator() const { return selectIndicator_; }
    const ns::Ref<ui::ImageView>& isPlayingIndicator() const { return isPlayingIndicator_; }
    // Null before 7.0, where the mark is a still picture.
    const ns::Ref<ZeltoMediaPlayingView>& isZeltoMediaPlayingIndicator() const {
        return isZeltoMediaPlayingIndicator_;
    }
    ns::Ref<ns::Object> owner() const { return owner_.lock(); }
    void setOwner(const ns::Ref<ns::Object>& owner) { owner_ = owner; }

    void setSel(bool selected);
    virtual void setEditMode(bool editing);
    // Shown only outside edit mode.
    void setIsPlaying(bool playing);
    void prepareForReuse() override;
    virtual bool isFileCell() const;
    void layoutSubviews() override;

    // How the folder screen finishes every row: the selection mark (shown only while
    // editing, set from the record's "selected"), the mode, and the playing mark.
    void applyRowState(const ns::Value& record, bool editing, bool playing);

protected:
    // Creation as from the interface file; subclasses extend it.
    virtual void initWithCoder();
    void createIsPlayingIndicator();
    static const ns::Value& recordValue(const ns::Value& record, const char* key);
    // Makes the interface file of the name give the cells that make() creates.
    static void registerNibNamed(const char* nibName, std::function<ns::Ref<ZQFileManagerCell>()> make);

private:
    void placeIsPlayingIndicator();

    ns::Ref<ui::ImageView> thumbnailView_;
    ns::Ref<ui::ImageView> selectIndicator_;
    ns::Ref<ui::ImageView> isPlayingIndicator_;
    ns::Ref<ZeltoMediaPlayingView> isZeltoMediaPlayingIndicator_;
    ns::Weak<ns::Object> owner_;
};

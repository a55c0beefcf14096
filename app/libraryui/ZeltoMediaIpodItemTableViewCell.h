#pragma once
// A library row for one item or one container (album, artist): the playing
// mark, the badge of the device's music library, and an "x%d" count badge.
#include "libraryui/ZeltoMediaTableViewCell.h"
#include "playerscreen/ZeltoMediaPlayingView.h"
#include "uikit/Label.h"

class ZeltoMediaIpodItemTableViewCell : public ZeltoMediaTableViewCell {
public:
    ZeltoMediaIpodItemTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZeltoMediaIpodItemTableViewCell() override;

    void swipeDetected() override { deleteSwipeDeleted(); }
    bool disableDeleteNotification() const { return disableDeleteNotification_; }
    void setDisableDeleteNotification(bool on);
    bool isIpodItem() const { return typeImageView_ && typeImageView_->image(); }
    void setIsIpodItem(bool on);
    // The alert a swipe on a music-library row shows.
    void deleteSwipeDeleted();

    void setAccessoryView(const ns::Ref<ui::View>& v);
    void setAccessoryType(ui::TableViewCellAccessoryType t);
    void layoutSubviews() override;
    void prepareForReuse() override;

    bool isPlaying() const { return isPlaying_; }
    void setIsPlaying(bool on);
    void setSubItemsCount(unsigned count);
    bool isIpodContainer() const { return isIpodContainer_; }
    void setIsIpodContainer(bool on) { isIpodContainer_ = on; }

    // The playing mark: the player's animated bars from system 7, the still
    // "zeltomedia/playing" image before.
    const ns::Ref<ZeltoMediaPlayingView>& playingView() const { return playingView_; }
    const ns::Ref<ui::ImageView>& playingImageView() const { return playingImageView_; }
    const ns::Ref<ui::ImageView>& typeImageView() const { return typeImageView_; }
    const ns::Ref<ui::Label>& countLabel() const { return countLabel_; }

private:
    void applySwipeRule();

    ns::Ref<ZeltoMediaPlayingView> playingView_;
    ns::Ref<ui::ImageView> playingImageView_;
    ns::Ref<ui::ImageView> typeImageView_;
    ns::Ref<ui::Label> countLabel_;
    bool isPlaying_ = false;
    bool disableDeleteNotification_ = false;
    bool isIpodContainer_ = false;
};

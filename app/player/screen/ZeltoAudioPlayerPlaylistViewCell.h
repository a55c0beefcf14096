#pragma once
// A row of the player's play list (and of the album cover flow's song list): the
// row number, the now-playing mark, an optional broken-file mark, title and
// performer, the duration as accessory.
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

class ZeltoAudioPlayerPlaylistViewCell : public ui::TableViewCell {
public:
    ZeltoAudioPlayerPlaylistViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void setup();

    void setPlaying(bool on);
    bool isPlaying() const { return imageView_ && !imageView_->isHidden(); }
    bool broken() const { return broken_; }
    void setBroken(bool on);
    const ns::Ref<ui::Label>& indexLabel() const { return indexLabel_; }
    const ns::Ref<ui::View>& playingMark() const { return imageView_; }
    const ns::Ref<ui::ImageView>& brokenIconView() const { return brokenIconView_; }

    void layoutSubviews() override;

private:
    ns::Ref<ui::View> imageView_;
    ns::Ref<ui::Label> indexLabel_;
    ns::Ref<ui::ImageView> brokenIconView_;
    bool broken_ = false;
};

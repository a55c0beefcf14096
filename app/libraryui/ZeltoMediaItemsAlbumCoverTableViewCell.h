#pragma once
// The header row of an album's song list: the cover with its reflection, the
// artist, the album title, the year, the songs count with the total length and
// a Shuffle button. The owner fills it; the row lays out and words the texts.
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaReflectedImageView.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

class ZeltoMediaItemsAlbumCoverTableViewCell : public ui::TableViewCell {
public:
    ZeltoMediaItemsAlbumCoverTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void updateText();
    const std::string& artist() const { return artist_; }
    void setArtist(const std::string& artist);
    const std::string& album() const { return album_; }
    void setAlbum(const std::string& album);
    unsigned year() const { return year_; }
    void setYear(unsigned year);
    unsigned songsCount() const { return songsCount_; }
    void setSongsCount(unsigned count);
    // Total length in minutes.
    double duration() const { return duration_; }
    void setDuration(double minutes);
    const ns::Ref<ui::Button>& shuffleButton() const { return shuffleButton_; }
    const ns::Ref<ui::Label>& artistLabel() const { return artistLabel_; }
    // The cover: setting the row's image sets it.
    const ns::Ref<ZeltoMediaReflectedImageView>& coverView() const { return reflectedImageView_; }
    void setCoverImage(const ns::Ref<ui::Image>& image) { reflectedImageView_->setImage(image); }

    void layoutSubviews() override;
    ui::Rect boundsForShuffleButtonWithHeight(ui::Float height);

private:
    ns::Ref<ZeltoMediaReflectedImageView> reflectedImageView_;
    ns::Ref<ui::Label> artistLabel_;
    std::string artist_, album_;
    unsigned year_ = 0, songsCount_ = 0;
    ns::Ref<ui::Button> shuffleButton_;
    double duration_ = 0;
};

// A song row of an album list: the track number in a square column at the left,
// the duration in a column at the right.
class ZeltoMediaItemsAlbumItemTableViewCell : public ZeltoMediaIpodItemTableViewCell {
public:
    ZeltoMediaItemsAlbumItemTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    const ns::Ref<ui::Label>& durationLabel() const { return durationLabel_; }
    const ns::Ref<ui::Label>& indexLabel() const { return indexLabel_; }
    void layoutSubviews() override;
    // Before system 7: thin lines around the row and beside its two columns.
    void drawRect(const ui::Rect& rect) override;

private:
    ns::Ref<ui::Label> durationLabel_;
    ns::Ref<ui::Label> indexLabel_;
};

#pragma once
// The back of a flipped cover in the album cover flow: a header with the album,
// its artist and a small cover (a tap on it closes the cover), and the song list.
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"
#include "uikit/View.h"

class ZeltoMediaCoverFlowItemView;

class ZeltoMediaCoverFlowItemViewDelegate : public ui::TableViewDelegate {
public:
    // The header was tapped.
    virtual void didCloseItem(ZeltoMediaCoverFlowItemView& item) { (void)item; }
};

class ZeltoMediaCoverFlowItemView : public ui::View {
public:
    explicit ZeltoMediaCoverFlowItemView(const ui::Rect& frame);

    const ns::Ref<ui::Label>& album() const { return album_; }
    const ns::Ref<ui::Label>& artist() const { return artist_; }
    const ns::Ref<ui::ImageView>& albumImageView() const { return albumImageView_; }
    const ns::Ref<ui::TableView>& soundList() const { return soundList_; }
    const ns::Ref<ui::View>& header() const { return viewForReturnRecognizer_; }
    // The song list's delegate and data source.
    void setDelegate(const ns::Weak<ZeltoMediaCoverFlowItemViewDelegate>& d);
    ZeltoMediaCoverFlowItemViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDataSource(const ns::Weak<ui::TableViewDataSource>& d) { soundList_->setDataSource(d); }

    void reload() { soundList_->reloadData(); }
    void returnRecognizerTap();
    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override;
    std::string description() const { return "ZeltoMediaCoverFlowItemView " + className(); }

private:
    void initArtistLabel();
    void initAlbumLabel();

    ns::Ref<ui::TableView> soundList_;
    ns::Ref<ui::View> viewForReturnRecognizer_;
    ns::Ref<ui::ImageView> backgroundImageView_;
    ns::Ref<ui::Label> album_, artist_;
    ns::Ref<ui::ImageView> albumImageView_;
    ns::Weak<ZeltoMediaCoverFlowItemViewDelegate> delegate_;
    ns::Ref<ui::GestureRecognizer> tap_;
};

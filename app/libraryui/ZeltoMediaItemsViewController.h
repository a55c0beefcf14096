#pragma once
// The list screen of single items: all songs, all videos, a playlist's items,
// an album's (optionally one performer's), an album artist's or a performer's.
// A tap plays the shown list from that item; in the add mode it adds the item
// to the target playlist instead.
#include "libraryui/ZeltoMediaListController.h"

class ZeltoMediaAlbum;
class ZeltoMediaArtist;
class ZeltoMediaItem;
class ZeltoMediaSinger;

class ZeltoMediaItemsViewController : public ZeltoMediaListController {
public:
    ZeltoMediaItemsViewController();
    static ns::Ref<ZeltoMediaItemsViewController> initWithPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    static ns::Ref<ZeltoMediaItemsViewController> initWithArtist(const ns::Ref<ZeltoMediaArtist>& artist,
                                                                 const ns::Ref<ZeltoMediaSinger>& singer);
    static ns::Ref<ZeltoMediaItemsViewController> initWithAlbum(const ns::Ref<ZeltoMediaAlbum>& album,
                                                                const ns::Ref<ZeltoMediaSinger>& singer);
    ~ZeltoMediaItemsViewController() override;

    void updateCellHeight();
    bool videoList() const { return videoList_; }
    void setVideoList(bool on);
    void playingStateChanged();
    void reloadTargetItems();
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) override;
    void setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    void actionShuffle();

    const ns::Ref<ZeltoMediaAlbum>& album() const { return album_; }
    const ns::Ref<ZeltoMediaArtist>& artist() const { return artist_; }
    const ns::Ref<ZeltoMediaPlaylist>& playlist() const { return playlist_; }
    const ns::Ref<ZeltoMediaSinger>& singer() const { return singer_; }
    const std::vector<ns::Ref<ZeltoMediaItem>>& targetPlaylistItems() const { return targetPlaylistItems_; }
    void setTargetPlaylistItems(std::vector<ns::Ref<ZeltoMediaItem>> items) { targetPlaylistItems_ = std::move(items); }
    bool isMixedAlbumItems() const { return isMixedAlbumItems_; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;
    bool isValid() override;
    void reload() override;
    bool filterItem(const Object& item, const std::string& filter) override;
    bool filtersByShownTitle() const override { return true; }
    bool allowDeleteForItem(const Object& item) override;
    void fillPopupTitle(std::string& title, std::string& subtle, const Object& item) override;
    void configureCell(ZeltoMediaTableViewCell& cell, const Object& item) override;
    void didClickAtItem(const Object& item) override;
    unsigned extraCellsCount() override;
    ui::Float heightForExtraCellAtIndex(unsigned index) override;
    bool isShowingFastAlphabet() override;
    void configureExtraCell(ui::TableViewCell& cell, unsigned index) override;
    void didClickAtExtraCellAtIndex(unsigned index) override;
    ns::Ref<ui::TableViewCell> extraTableCellForIndex(unsigned index) override;
    ns::Ref<ui::TableViewCell> tableCellForItem(const Object& item) override;
    void didRemoveItem(const Object& item) override;
    void updateTitle(const std::string& text, const Object& item) override;
    void accessoryButtonTappedForItem(const Object& item) override;
    void tagEditorDidClose(ZeltoMediaTagEditor& editor) override;

private:
    std::vector<ns::Ref<ZeltoMediaItem>> visibleMediaItems() const;
    std::vector<ns::Ref<ZeltoMediaItem>> sourceItems() const;
    void playVisible(const ns::Ref<ZeltoMediaItem>& from, bool shuffle);
    void stopObservingTarget();
    void removePlayerObservers();

    bool isMixedAlbumItems_ = false;
    bool videoList_ = false;
    bool shuffleTargetAdded_ = false;
    ns::Ref<ZeltoMediaAlbum> album_;
    ns::Ref<ZeltoMediaArtist> artist_;
    ns::Ref<ZeltoMediaPlaylist> playlist_;
    std::vector<ns::Ref<ZeltoMediaItem>> targetPlaylistItems_;
    ns::Ref<ZeltoMediaSinger> singer_;
    ns::NotificationCenter::Token targetToken_ = 0;
    std::vector<ns::NotificationCenter::Token> playerTokens_;
};

#pragma once
// The album cover flow the player shows over its screen on a phone in landscape:
// every album of the library as a cover in a carousel, the playing album centred
// and named with the playing song; a tapped cover flips to its song list, and a
// tapped song plays the album from there.
#include <functional>
#include <vector>

#include "foundation/Notification.h"
#include "libraryui/ZeltoMediaCoverFlowItemView.h"
#include "uikit/Button.h"
#include "uikit/Carousel.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"
#include "uikit/View.h"

class ZeltoMediaAlbum;
class ZeltoMediaItem;
class ZeltoMediaCoverFlowMainView;

class ZeltoMediaCoverFlowDelegate {
public:
    virtual ~ZeltoMediaCoverFlowDelegate() = default;
    virtual void hideClickInCoverFlow(ZeltoMediaCoverFlowMainView& view) { (void)view; }
};

class ZeltoMediaCoverFlowMainView : public ui::View,
                                    public ui::CarouselDataSource,
                                    public ui::CarouselDelegate,
                                    public ui::TableViewDataSource,
                                    public ZeltoMediaCoverFlowItemViewDelegate {
public:
    static constexpr unsigned kNotFound = 2147483647;

    // initWithFrame: (the observations need the view's own reference).
    static ns::Ref<ZeltoMediaCoverFlowMainView> create(const ui::Rect& frame);
    // For the player: Hide runs hide.
    static ns::Ref<ZeltoMediaCoverFlowMainView> createWithHideAction(const ui::Rect& frame, std::function<void()> hide);
    explicit ZeltoMediaCoverFlowMainView(const ui::Rect& frame);
    ~ZeltoMediaCoverFlowMainView() override;

    void setDelegate(const ns::Weak<ZeltoMediaCoverFlowDelegate>& d) { delegate_ = d; }
    ZeltoMediaCoverFlowDelegate* delegate() const { return delegate_.lock().get(); }

    void didMoveToSuperview() override { reload(); }
    void reload();
    void setAlbums(const std::vector<ns::Ref<ZeltoMediaAlbum>>& albums);
    void centralizeActiveAlbum();
    bool isShowPause() const;
    void leftButtonClick();
    void rightButtonClick();
    void hideButtonClick();
    void setSoundLabelHidden(bool hidden);
    void closeItem(bool animated);
    void didCloseItem(ZeltoMediaCoverFlowItemView&) override { closeItem(true); }
    void updatePlayerItems();
    void playerDidChangeState();
    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override;

    // --- carousel ---
    int numberOfItemsInCarousel(ui::Carousel&) override { return int(albums_.size()); }
    ns::Ref<ui::View> viewForItemAtIndex(ui::Carousel& carousel, int index, const ns::Ref<ui::View>& reusing) override;
    bool shouldSelectItemAtIndex(ui::Carousel& carousel, int index) override;
    void didSelectItemAtIndex(ui::Carousel& carousel, int index) override;
    void currentItemIndexDidChange(ui::Carousel& carousel) override;
    ui::Float valueForOption(ui::Carousel&, ui::CarouselOption option, ui::Float value) override {
        return option == ui::CarouselOption::VisibleItems ? 5 : value;
    }

    // --- the open cover's song list ---
    int numberOfRowsInSection(ui::TableView&, int) override { return int(songsList_.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView& tv, ui::TableViewCell& cell, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;

    const ns::Ref<ui::Carousel>& carousel() const { return carousel_; }
    bool isItemSelect() const { return isItemSelect_; }
    const ns::Ref<ZeltoMediaCoverFlowItemView>& item() const { return item_; }
    const ns::Ref<ui::Button>& leftButton() const { return leftButton_; }
    const ns::Ref<ui::Button>& rightButton() const { return rightButton_; }
    const ns::Ref<ui::Button>& hideButton() const { return hideButton_; }
    const ns::Ref<ui::Label>& albumLabel() const { return album_; }
    const ns::Ref<ui::Label>& soundLabel() const { return sound_; }
    const std::vector<ns::Ref<ZeltoMediaAlbum>>& albums() const { return albums_; }
    const std::vector<ns::Ref<ZeltoMediaItem>>& songsList() const { return songsList_; }
    unsigned currentAlbumIndex() const { return currentAlbumIndex_; }

private:
    void openItem(int index);
    unsigned playingAlbumIndex() const;
    ns::Ref<ZeltoMediaAlbum> playingAlbum() const;

    ns::Ref<ui::Carousel> carousel_;
    bool isItemSelect_ = false;
    ns::Ref<ZeltoMediaCoverFlowItemView> item_;
    ns::Ref<ui::Button> leftButton_, rightButton_, hideButton_;
    ns::Ref<ui::Label> album_, sound_;
    std::vector<ns::Ref<ZeltoMediaItem>> songsList_;
    ns::Ref<ui::Image> whiteDefaultCoverImage_, blackDefaultCoverImage_;
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums_;
    unsigned currentAlbumIndex_ = kNotFound;
    ns::Weak<ZeltoMediaCoverFlowDelegate> delegate_;
    // The delegate made by createWithHideAction (the view keeps it).
    ns::Ref<ns::Object> ownedDelegate_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

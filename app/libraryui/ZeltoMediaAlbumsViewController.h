#pragma once
// The albums list: all albums, one album artist's or those on which a performer
// has songs. A tap opens the album's songs; the extra row on top opens the
// songs of the whole source ("All songs") or, in the add mode, adds them.
#include "libraryui/ZeltoMediaListController.h"

class ZeltoMediaArtist;
class ZeltoMediaSinger;

class ZeltoMediaAlbumsViewController : public ZeltoMediaListController {
public:
    ZeltoMediaAlbumsViewController();
    static ns::Ref<ZeltoMediaAlbumsViewController> initWithArtist(const ns::Ref<ZeltoMediaArtist>& artist,
                                                                  const ns::Ref<ZeltoMediaSinger>& singer);
    ~ZeltoMediaAlbumsViewController() override;

    const ns::Ref<ZeltoMediaArtist>& artist() const { return artist_; }
    const ns::Ref<ZeltoMediaSinger>& singer() const { return singer_; }
    bool addWasClicked() const { return addWasClicked_; }
    void setAddWasClicked(bool on) { addWasClicked_ = on; }

    bool canUpdateTitleForItem(const Object& item) override;
    bool allowDeleteForItem(const Object& item) override;
    void viewDidAppear(bool animated) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool isValid() override;
    void reload() override;
    bool isShowingFastAlphabet() override;
    unsigned extraCellsCount() override { return 1; }
    bool filterItem(const Object& item, const std::string& filter) override;
    void fillPopupTitle(std::string& title, std::string& subtle, const Object& item) override;
    void configureCell(ZeltoMediaTableViewCell& cell, const Object& item) override;
    void configureExtraCell(ui::TableViewCell& cell, unsigned index) override;
    void didClickAtItem(const Object& item) override;
    void didClickAtExtraCellAtIndex(unsigned index) override;
    void didRemoveItem(const Object& item) override;
    void updateTitle(const std::string& text, const Object& item) override;
    void accessoryButtonTappedForItem(const Object& item) override;
    void tagEditorDidClose(ZeltoMediaTagEditor& editor) override;

private:
    bool addWasClicked_ = false;
    ns::Ref<ZeltoMediaArtist> artist_;
    ns::Ref<ZeltoMediaSinger> singer_;
    ns::NotificationCenter::Token listToken_ = 0;
};

class ZeltoMediaArtistsViewController : public ZeltoMediaListController {
public:
    ZeltoMediaArtistsViewController();
    ~ZeltoMediaArtistsViewController() override;

    bool addWasClicked() const { return addWasClicked_; }
    void setAddWasClicked(bool on) { addWasClicked_ = on; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void reload() override;
    bool filterItem(const Object& item, const std::string& filter) override;
    bool isShowingFastAlphabet() override;
    void fillPopupTitle(std::string& title, std::string& subtle, const Object& item) override;
    void configureCell(ZeltoMediaTableViewCell& cell, const Object& item) override;
    void configureExtraCell(ui::TableViewCell& cell, unsigned index) override;
    unsigned extraCellsCount() override { return 1; }
    void didClickAtItem(const Object& item) override;
    void didClickAtExtraCellAtIndex(unsigned index) override;
    void didRemoveItem(const Object& item) override;
    bool canUpdateTitleForItem(const Object& item) override;
    bool allowDeleteForItem(const Object& item) override;
    int cellStyleForItems() override { return 0; }
    void updateTitle(const std::string& text, const Object& item) override;
    void accessoryButtonTappedForItem(const Object& item) override;

private:
    bool addWasClicked_ = false;
    ns::NotificationCenter::Token listToken_ = 0;
};

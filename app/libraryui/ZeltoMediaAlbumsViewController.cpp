#include "libraryui/ZeltoMediaAlbumsViewController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaEditableTableViewCell.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "medialibrary/ZeltoMediaAlbum+Merging.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist+Merging.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarItem.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

ns::Ref<ui::Font> sized(const ns::Ref<ui::Font>& font, ui::Float size) {
    return font ? font->fontWithSize(size) : ui::Font::systemFontOfSize(size);
}

template <class T> ZeltoMediaListController::Objects asObjects(const std::vector<ns::Ref<T>>& v) {
    return ZeltoMediaListController::Objects(v.begin(), v.end());
}

bool containsFilter(const std::string& title, const std::string& filter) {
    return ns::strings::contains(title, filter, ns::CaseInsensitiveSearch);
}

// "Artist, 1999", or the artist alone when the year is unknown.
std::string albumDetail(const ZeltoMediaAlbum& album) {
    auto a = album.artist();
    std::string artist = a ? a->normalizedTitle() : std::string();
    return album.year() ? artist + ", " + std::to_string(album.year()) : artist;
}

ZeltoMediaPlayerController* playingPlayer() {
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return nullptr;
    auto p = ZeltoMediaPlayerController::sharedController();
    return p->isPlaying() ? p.get() : nullptr;
}

// The shared look of both lists' object rows: gray, swipes and the disclosure
// button in the edit mode, the disclosure indicator outside it.
void configureContainerRow(ZeltoMediaListController& list, ZeltoMediaTableViewCell& cell, bool holdsIpod) {
    auto row = dynamic_cast<ZeltoMediaIpodItemTableViewCell*>(&cell);
    if (row) row->setIsIpodContainer(true);
    auto editable = dynamic_cast<ZeltoMediaEditableTableViewCell*>(&cell);
    cell.setSwipeAction(nullptr);
    if (list.mode() == ZeltoMediaListControllerEditMode) {
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        if (holdsIpod) {
            cell.textLabel()->setTextColor(ui::Color::grayColor());
            cell.setEnableSwipeGestureRecognizers(true);
            if (editable) editable->setEnableDisclosureButton(false);
        } else {
            cell.setEnableSwipeGestureRecognizers(false);
            if (editable)
                editable->setEnableDisclosureButton(!ZeltoMediaListController::multiEditMode() && BPUtils::isIOS5AndNewer());
        }
    } else {
        cell.setAccessoryType(list.isShowingFastAlphabet() ? ui::TableViewCellAccessoryType::None
                                                           : ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell.setEnableSwipeGestureRecognizers(holdsIpod);
    }
}

// Extra row 0 of both lists: the whole source, or in the add mode its adding.
void configureAllRow(ZeltoMediaListController& list, ui::TableViewCell& cell, const std::string& open,
                     const std::string& add, bool added) {
    cell.textLabel()->setTextColor(ui::Color::blackColor());
    cell.textLabel()->setFont(sized(cell.textLabel()->font(), 20));
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    if (cell.detailTextLabel()) cell.detailTextLabel()->setText("");
    if (list.mode() == ZeltoMediaListControllerAddMode) {
        cell.textLabel()->setText(text(add));
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        auto plus = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
        plus->setAccessibilityLabel("add");
        cell.setAccessoryView(plus);
        if (list.allItems().empty() || added) cell.textLabel()->setTextColor(ui::Color::grayColor());
    } else {
        cell.textLabel()->setText(text(open));
        cell.setAccessoryView(nullptr);
        cell.setAccessoryType(list.alphabeticalMode() ? ui::TableViewCellAccessoryType::None
                                                      : ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
}

// The add mode's "Add All" of a whole list: the library's items of the target's kind.
std::vector<ns::Ref<ZeltoMediaItem>> targetKindItems(const ns::Ref<ZeltoMediaPlaylist>& target) {
    if (!target) return {};
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (target->isVideo()) return engine->videoItems();
    if (target->isAudio()) return engine->audioItems();
    return {};
}

void addFiltered(const ns::Ref<ZeltoMediaPlaylist>& target, std::vector<ns::Ref<ZeltoMediaItem>> items) {
    int filter = ZeltoMediaListController::getAddModeFilter();
    if (filter != 0)
        std::erase_if(items, [filter](const ns::Ref<ZeltoMediaItem>& i) { return i->isIPOD() != (filter == 1); });
    if (!items.empty() && target) target->addItems(items);
}

void styleIndex(ui::TableView& table) {
    if (!BPUtils::isIOS7AndLater()) return;
    table.setSectionIndexColor(ui::Color::colorWithRed(21 / 255.0, 126 / 255.0, 251 / 255.0, 1));
}

template <class T> void keepNotRemoved(ZeltoMediaListController& list) {
    ZeltoMediaListController::Objects kept;
    for (auto& o : list.tagItems())
        if (auto t = ns::cast<T>(o); !t || !t->isRemoved()) kept.push_back(o);
    list.setTagItems(std::move(kept));
    if (auto editor = list.tagEditorController()) editor->reload();
}

void pushWithContext(ZeltoMediaListController& from, const ns::Ref<ZeltoMediaListController>& next) {
    next->setMode(from.mode());
    next->setTargetPlaylist(from.targetPlaylist());
    if (auto nav = from.navigationControllerRef()) nav->pushViewController(next, true);
}

} // namespace

// --- albums ---

ZeltoMediaAlbumsViewController::ZeltoMediaAlbumsViewController() = default;

ns::Ref<ZeltoMediaAlbumsViewController> ZeltoMediaAlbumsViewController::initWithArtist(
    const ns::Ref<ZeltoMediaArtist>& artist, const ns::Ref<ZeltoMediaSinger>& singer) {
    auto c = ns::make<ZeltoMediaAlbumsViewController>();
    c->artist_ = artist;
    c->singer_ = singer;
    return c;
}

ZeltoMediaAlbumsViewController::~ZeltoMediaAlbumsViewController() {
    if (listToken_) ns::NotificationCenter::defaultCenter().removeObserver(listToken_);
}

bool ZeltoMediaAlbumsViewController::canUpdateTitleForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    return a && !a->containsIPODItems();
}

bool ZeltoMediaAlbumsViewController::allowDeleteForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    return a && !a->containsIPODItems();
}

void ZeltoMediaAlbumsViewController::viewDidAppear(bool animated) {
    ZeltoMediaListController::viewDidAppear(animated);
    if (allItems().empty()) internalPopViewController();
}

void ZeltoMediaAlbumsViewController::viewDidLoad() {
    ZeltoMediaListController::viewDidLoad();
    tableView()->setRowHeight(56);
    std::string title = artist_ ? artist_->normalizedTitle() : singer_ ? singer_->normalizedTitle() : text("Albums");
    setTitle(title);
    tabBarItem()->setTitle(title);
    auto weak = weakSelf<ZeltoMediaAlbumsViewController>();
    if (!listToken_)
        listToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaEngineAlbumsListUpdatedNotification, ns::Value(ZeltoMediaEngine::sharedEngine()),
            [weak](const ns::Notification&) {
                if (auto c = weak.lock()) c->reload();
            });
    styleIndex(*tableView());
}

void ZeltoMediaAlbumsViewController::viewDidUnload() {
    if (listToken_) ns::NotificationCenter::defaultCenter().removeObserver(listToken_);
    listToken_ = 0;
    ZeltoMediaListController::viewDidUnload();
}

bool ZeltoMediaAlbumsViewController::isValid() {
    if (!artist_) return true;
    if (artist_->isDeleted() || artist_->isRemoved()) return false;
    return !allItems().empty();
}

void ZeltoMediaAlbumsViewController::reload() {
    keepNotRemoved<ZeltoMediaAlbum>(*this);
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums;
    std::string title;
    if (artist_) {
        albums = artist_->albums();
        title = artist_->normalizedTitle();
    } else if (singer_) {
        albums = singer_->albums(true);
        std::stable_sort(albums.begin(), albums.end(), [](const ns::Ref<ZeltoMediaAlbum>& a, const ns::Ref<ZeltoMediaAlbum>& b) {
            return a->localizedTitleCompare(*b) < 0;
        });
        title = singer_->normalizedTitle();
    } else {
        albums = ZeltoMediaEngine::sharedEngine()->albums();
        title = text("Albums");
    }
    setTitle(title);
    setAllItems(asObjects(albums));
}

bool ZeltoMediaAlbumsViewController::isShowingFastAlphabet() {
    return mode() != ZeltoMediaListControllerAddMode && ZeltoMediaListController::isShowingFastAlphabet();
}

bool ZeltoMediaAlbumsViewController::filterItem(const Object& item, const std::string& filter) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    return !a || containsFilter(a->normalizedTitle(), filter);
}

void ZeltoMediaAlbumsViewController::fillPopupTitle(std::string& title, std::string& subtle, const Object& item) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    if (!a) return;
    title = a->normalizedTitle();
    subtle = albumDetail(*a);
}

void ZeltoMediaAlbumsViewController::configureCell(ZeltoMediaTableViewCell& cell, const Object& item) {
    auto album = ns::cast<ZeltoMediaAlbum>(item);
    if (!album) return;
    bool ipod = album->containsIPODItems();
    cell.textLabel()->setTextColor(ui::Color::blackColor());
    cell.textLabel()->setFont(sized(cell.textLabel()->font(), 18));
    if (cell.detailTextLabel()) cell.detailTextLabel()->setFont(ui::Font::systemFontOfSize(14));
    configureContainerRow(*this, cell, ipod);
    cell.textLabel()->setText(album->normalizedTitle());
    if (cell.detailTextLabel()) cell.detailTextLabel()->setText(albumDetail(*album));
    auto thumb = album->artworkThumb();
    auto image = thumb.empty() ? nullptr : ui::Image::imageWithData(thumb);
    cell.imageView()->setImage(image ? image : ui::Image::imageNamed("zeltomedia/noalbumcover"));
    if (auto row = dynamic_cast<ZeltoMediaIpodItemTableViewCell*>(&cell)) {
        row->setIsIpodItem(mode() != ZeltoMediaListControllerAddMode && ipod);
        auto player = playingPlayer();
        auto current = player ? player->currentItem() : nullptr;
        row->setIsPlaying(current && current->album() == album);
    }
}

void ZeltoMediaAlbumsViewController::configureExtraCell(ui::TableViewCell& cell, unsigned index) {
    if (index != 0) return;
    configureAllRow(*this, cell, "All songs", "Add All Songs", addWasClicked_);
}

void ZeltoMediaAlbumsViewController::didClickAtItem(const Object& item) {
    auto album = ns::cast<ZeltoMediaAlbum>(item);
    if (!album) return;
    pushWithContext(*this, ZeltoMediaItemsViewController::initWithAlbum(album, nullptr));
}

void ZeltoMediaAlbumsViewController::didClickAtExtraCellAtIndex(unsigned index) {
    if (index != 0) return;
    if (mode() != ZeltoMediaListControllerAddMode) {
        auto songs = ZeltoMediaItemsViewController::initWithArtist(artist_, artist_ ? nullptr : singer_);
        if (auto nav = navigationControllerRef()) nav->pushViewController(songs, true);
        return;
    }
    addWasClicked_ = true;
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    if (artist_) {
        for (auto& i : artist_->items())
            if (!singer_ || i->singer() == singer_) items.push_back(i);
    } else if (singer_) {
        // Every song of those albums, other performers' too.
        for (auto& a : singer_->albums(true))
            for (auto& i : a->items()) items.push_back(i);
    } else {
        items = targetKindItems(targetPlaylist());
    }
    addFiltered(targetPlaylist(), std::move(items));
}

void ZeltoMediaAlbumsViewController::didRemoveItem(const Object& item) {
    if (auto a = ns::cast<ZeltoMediaAlbum>(item)) a->removeOnlyNonIpodItems(true);
    reload();
}

void ZeltoMediaAlbumsViewController::updateTitle(const std::string& t, const Object& item) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    if (!a) return;
    auto artist = a->artist();
    ZeltoMediaAlbumMerging::applyTitle(a, t, a->year(), artist ? std::optional<std::string>(artist->title()) : std::nullopt,
                                       std::nullopt, std::nullopt);
}

void ZeltoMediaAlbumsViewController::accessoryButtonTappedForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaAlbum>(item);
    if (!a || !a->areTagsEditable()) return;
    Objects editable;
    for (auto& o : visibleItems())
        if (auto v = ns::cast<ZeltoMediaAlbum>(o); v && !v->containsIPODItems()) editable.push_back(o);
    openTagEditor(editable, item);
}

void ZeltoMediaAlbumsViewController::tagEditorDidClose(ZeltoMediaTagEditor& editor) {
    ZeltoMediaListController::tagEditorDidClose(editor);
    if (artist_ && (artist_->isDeleted() || artist_->isRemoved())) internalPopViewController();
}

// --- artists ---

ZeltoMediaArtistsViewController::ZeltoMediaArtistsViewController() = default;

ZeltoMediaArtistsViewController::~ZeltoMediaArtistsViewController() {
    if (listToken_) ns::NotificationCenter::defaultCenter().removeObserver(listToken_);
}

void ZeltoMediaArtistsViewController::viewDidLoad() {
    ZeltoMediaListController::viewDidLoad();
    tableView()->setRowHeight(46);
    setTitle(text("Artists"));
    tabBarItem()->setTitle(text("Artists"));
    auto weak = weakSelf<ZeltoMediaArtistsViewController>();
    if (!listToken_)
        listToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaEngineArtistsListUpdatedNotification, ns::Value(ZeltoMediaEngine::sharedEngine()),
            [weak](const ns::Notification&) {
                if (auto c = weak.lock()) c->reload();
            });
    styleIndex(*tableView());
}

void ZeltoMediaArtistsViewController::viewDidUnload() {
    if (listToken_) ns::NotificationCenter::defaultCenter().removeObserver(listToken_);
    listToken_ = 0;
    ZeltoMediaListController::viewDidUnload();
}

void ZeltoMediaArtistsViewController::reload() {
    keepNotRemoved<ZeltoMediaArtist>(*this);
    setAllItems(asObjects(ZeltoMediaEngine::sharedEngine()->artists()));
}

bool ZeltoMediaArtistsViewController::filterItem(const Object& item, const std::string& filter) {
    auto a = ns::cast<ZeltoMediaArtist>(item);
    return !a || containsFilter(a->normalizedTitle(), filter);
}

bool ZeltoMediaArtistsViewController::isShowingFastAlphabet() {
    return mode() != ZeltoMediaListControllerAddMode && ZeltoMediaListController::isShowingFastAlphabet();
}

void ZeltoMediaArtistsViewController::fillPopupTitle(std::string& title, std::string& subtle, const Object& item) {
    auto a = ns::cast<ZeltoMediaArtist>(item);
    if (!a) return;
    title = a->normalizedTitle();
    subtle.clear();
}

void ZeltoMediaArtistsViewController::configureCell(ZeltoMediaTableViewCell& cell, const Object& item) {
    auto artist = ns::cast<ZeltoMediaArtist>(item);
    if (!artist) return;
    bool ipod = artist->containsIPODItems();
    cell.textLabel()->setFont(sized(cell.textLabel()->font(), 20));
    cell.textLabel()->setTextColor(ui::Color::blackColor());
    configureContainerRow(*this, cell, ipod);
    cell.textLabel()->setText(artist->normalizedTitle());
    if (cell.detailTextLabel()) cell.detailTextLabel()->setText("");
    if (cell.hasImageView()) cell.imageView()->setImage(nullptr);
    if (auto row = dynamic_cast<ZeltoMediaIpodItemTableViewCell*>(&cell)) {
        bool add = mode() == ZeltoMediaListControllerAddMode;
        row->setIsIpodItem(ipod && (!add || getAddModeFilter() == 0));
        auto player = playingPlayer();
        auto current = player ? player->currentItem() : nullptr;
        auto album = current ? current->album() : nullptr;
        row->setIsPlaying(album && album->artist() == artist);
    }
}

void ZeltoMediaArtistsViewController::configureExtraCell(ui::TableViewCell& cell, unsigned index) {
    if (index != 0) return;
    configureAllRow(*this, cell, "All albums", "Add All Albums", addWasClicked_);
}

void ZeltoMediaArtistsViewController::didClickAtItem(const Object& item) {
    auto artist = ns::cast<ZeltoMediaArtist>(item);
    if (!artist) return;
    auto albums = artist->albums();
    if (albums.size() == 1) pushWithContext(*this, ZeltoMediaItemsViewController::initWithAlbum(albums.front(), nullptr));
    else pushWithContext(*this, ZeltoMediaAlbumsViewController::initWithArtist(artist, nullptr));
}

void ZeltoMediaArtistsViewController::didClickAtExtraCellAtIndex(unsigned index) {
    if (index != 0) return;
    if (mode() != ZeltoMediaListControllerAddMode) {
        if (auto nav = navigationControllerRef()) nav->pushViewController(ns::make<ZeltoMediaAlbumsViewController>(), true);
        return;
    }
    addWasClicked_ = true;
    addFiltered(targetPlaylist(), targetKindItems(targetPlaylist()));
}

void ZeltoMediaArtistsViewController::didRemoveItem(const Object& item) {
    if (auto a = ns::cast<ZeltoMediaArtist>(item)) a->removeOnlyNonIpodItems(true);
    reload();
}

bool ZeltoMediaArtistsViewController::canUpdateTitleForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaArtist>(item);
    return a && !a->containsIPODItems();
}

bool ZeltoMediaArtistsViewController::allowDeleteForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaArtist>(item);
    return a && !a->containsIPODItems();
}

void ZeltoMediaArtistsViewController::updateTitle(const std::string& t, const Object& item) {
    if (auto a = ns::cast<ZeltoMediaArtist>(item)) ZeltoMediaArtistMerging::applyTitle(a, t, std::nullopt, std::nullopt);
}

void ZeltoMediaArtistsViewController::accessoryButtonTappedForItem(const Object& item) {
    auto a = ns::cast<ZeltoMediaArtist>(item);
    if (!a || !a->areTagsEditable()) return;
    Objects editable;
    for (auto& o : visibleItems())
        if (auto v = ns::cast<ZeltoMediaArtist>(o); v && !v->containsIPODItems()) editable.push_back(o);
    openTagEditor(editable, item);
}

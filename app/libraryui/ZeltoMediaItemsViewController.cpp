#include "libraryui/ZeltoMediaItemsViewController.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaItemsAlbumCoverTableViewCell.h"
#include "libraryui/ZeltoMediaItemAddModeTableViewCell.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarItem.h"
#include "uikit/TapGestureRecognizer.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

ns::Ref<ZeltoMediaItem> asItem(const ZeltoMediaListController::Object& o) { return ns::cast<ZeltoMediaItem>(o); }

ZeltoMediaListController::Objects asObjects(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    return ZeltoMediaListController::Objects(items.begin(), items.end());
}

ns::Ref<ui::Font> sized(const ns::Ref<ui::Font>& font, ui::Float size) {
    return font ? font->fontWithSize(size) : ui::Font::systemFontOfSize(size);
}

} // namespace

ZeltoMediaItemsViewController::ZeltoMediaItemsViewController() = default;

ns::Ref<ZeltoMediaItemsViewController> ZeltoMediaItemsViewController::initWithPlaylist(
    const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    auto c = ns::make<ZeltoMediaItemsViewController>();
    c->setDisableAlphabeticalMode(true);
    c->playlist_ = playlist;
    return c;
}

ns::Ref<ZeltoMediaItemsViewController> ZeltoMediaItemsViewController::initWithArtist(const ns::Ref<ZeltoMediaArtist>& artist,
                                                                                     const ns::Ref<ZeltoMediaSinger>& singer) {
    auto c = ns::make<ZeltoMediaItemsViewController>();
    c->artist_ = artist;
    c->singer_ = singer;
    return c;
}

ns::Ref<ZeltoMediaItemsViewController> ZeltoMediaItemsViewController::initWithAlbum(const ns::Ref<ZeltoMediaAlbum>& album,
                                                                                    const ns::Ref<ZeltoMediaSinger>& singer) {
    auto c = ns::make<ZeltoMediaItemsViewController>();
    if (album) {
        c->setDisableAlphabeticalMode(true);
        c->setHideEditButton(true);
    }
    c->album_ = album;
    c->singer_ = singer;
    return c;
}

ZeltoMediaItemsViewController::~ZeltoMediaItemsViewController() {
    removePlayerObservers();
    stopObservingTarget();
}

void ZeltoMediaItemsViewController::removePlayerObservers() {
    for (auto t : playerTokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    playerTokens_.clear();
}

void ZeltoMediaItemsViewController::stopObservingTarget() {
    if (targetToken_) ns::NotificationCenter::defaultCenter().removeObserver(targetToken_);
    targetToken_ = 0;
}

void ZeltoMediaItemsViewController::updateCellHeight() {
    if (!tableView()) return;
    ui::Float h = 46;
    if (videoList_) {
        h = 56;
    } else if (album_ && !artist_) {
        auto albumArtist = album_->artist();
        std::string artistTitle = albumArtist ? albumArtist->normalizedTitle() : std::string();
        bool same = true;
        for (auto& i : album_->items()) {
            auto s = i->singer();
            if (!s || s->normalizedTitle() != artistTitle) {
                same = false;
                break;
            }
        }
        if (same) h = 42;
    }
    tableView()->setRowHeight(h);
}

void ZeltoMediaItemsViewController::setVideoList(bool on) {
    videoList_ = on;
    updateCellHeight();
    reload();
}

void ZeltoMediaItemsViewController::playingStateChanged() {
    if (ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
        ZeltoMediaPlayerController::sharedController()->isVisible())
        return;
    if (tableView()) tableView()->reloadData();
}

void ZeltoMediaItemsViewController::reloadTargetItems() {
    targetPlaylistItems_ = targetPlaylist() ? targetPlaylist()->items() : std::vector<ns::Ref<ZeltoMediaItem>>{};
}

void ZeltoMediaItemsViewController::setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    stopObservingTarget();
    ZeltoMediaListController::setTargetPlaylist(playlist);
    reloadTargetItems();
    if (!playlist) return;
    auto weak = weakSelf<ZeltoMediaItemsViewController>();
    targetToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaPlaylistDidChangeNotification, ns::Value(playlist), [weak](const ns::Notification&) {
            if (auto c = weak.lock()) c->reloadTargetItems();
        });
}

void ZeltoMediaItemsViewController::setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    singer_ = nullptr;
    album_ = nullptr;
    artist_ = nullptr;
    if (playlist == playlist_) return;
    playlist_ = playlist;
    setMode(playlist && playlist->type() == ZeltoMediaPlaylistTypeStandard ? ZeltoMediaListControllerDefaultMode
                                                                           : ZeltoMediaListControllerDefaultReadOnlyMode);
    if (tableView()) reload();
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaItemsViewController::visibleMediaItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& o : visibleItems())
        if (auto i = asItem(o)) out.push_back(i);
    return out;
}

void ZeltoMediaItemsViewController::playVisible(const ns::Ref<ZeltoMediaItem>& from, bool shuffle) {
    auto items = visibleMediaItems();
    if (items.empty()) return;
    auto player = ZeltoMediaPlayerController::sharedController();
    player->setItems(items);
    if (shuffle) {
        // Off and on again: every shuffle draws a new order.
        player->setUseShuffle(false);
        player->setUseShuffle(true);
    } else {
        player->setCurrentItem(from);
    }
    player->updateDoneMode();
    player->play();
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(), player, true);
}

void ZeltoMediaItemsViewController::actionShuffle() { playVisible(nullptr, true); }

void ZeltoMediaItemsViewController::viewDidLoad() {
    ZeltoMediaListController::viewDidLoad();
    if (album_) tableView()->setSeparatorColor(ui::Color::colorWithRed(228 / 255.0, 228 / 255.0, 228 / 255.0));
    if (videoList_) tableView()->setTableFooterView(nullptr);
    auto weak = weakSelf<ZeltoMediaItemsViewController>();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const char* name : {ZeltoMediaPlayerControllerDidStartPlayingNotification, ZeltoMediaPlayerControllerDidStopPlayingNotification})
        playerTokens_.push_back(center.addObserver(name, ns::Value(), [weak](const ns::Notification&) {
            if (auto c = weak.lock()) c->playingStateChanged();
        }));
    playerTokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerForceUiUpdateNotification, ns::Value(),
                                               [weak](const ns::Notification&) {
                                                   if (auto c = weak.lock(); c && c->tableView()) c->tableView()->reloadData();
                                               }));
    updateCellHeight();
    if (ui::Device::currentDevice()->systemVersionNumber() >= 7.0)
        tableView()->setSectionIndexColor(ui::Color::colorWithRed(21 / 255.0, 126 / 255.0, 251 / 255.0));
}

void ZeltoMediaItemsViewController::viewDidAppear(bool animated) {
    ZeltoMediaListController::viewDidAppear(animated);
    if (mode() != ZeltoMediaListControllerAddMode || typeid(*this) != typeid(ZeltoMediaItemsViewController)) return;
    if (album_) {
        auto a = album_->artist();
        setLastAddModeContext(a ? std::optional<std::string>(a->title()) : std::nullopt, album_->title());
    } else if (artist_) {
        setLastAddModeContext(artist_->title(), std::nullopt);
    }
}

void ZeltoMediaItemsViewController::viewDidUnload() {
    ZeltoMediaListController::viewDidUnload();
    removePlayerObservers();
}

bool ZeltoMediaItemsViewController::isValid() {
    if (!album_ && !artist_) return true;
    if (album_ && (album_->isRemoved() || album_->isDeleted())) return false;
    if (artist_ && (artist_->isRemoved() || artist_->isDeleted())) return false;
    return !allItems().empty();
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaItemsViewController::sourceItems() const {
    if (album_) return album_->items();
    if (playlist_) return playlist_->items();
    if (artist_) return artist_->items();
    if (singer_) return singer_->songs();
    return {};
}

void ZeltoMediaItemsViewController::reload() {
    isMixedAlbumItems_ = false;
    // The objects waiting in the tag editor lose those the library dropped.
    Objects kept;
    for (auto& o : tagItems())
        if (auto i = asItem(o); !i || !i->isRemoved()) kept.push_back(o);
    setTagItems(std::move(kept));
    if (auto editor = tagEditorController()) editor->reload();
    setNoTitleSorting(false);
    std::string title;
    if (album_) {
        setNoTitleSorting(true);
        std::vector<ns::Ref<ZeltoMediaItem>> list;
        for (auto& i : album_->items())
            if (!singer_ || i->singer() == singer_) list.push_back(i);
        setAllItems(asObjects(list));
        bool editable = false, fixed = false;
        for (auto& i : list) (i->areTagsEditable() ? editable : fixed) = true;
        isMixedAlbumItems_ = editable && fixed;
        title = album_->normalizedTitle();
        setTitle(title);
        if (album_->isDeleted() || list.empty()) return;
    } else if (playlist_) {
        if (playlist_->isSmart()) setNoTitleSorting(true);
        setAllItems(asObjects(playlist_->items()));
        title = playlist_->normalizedTitle();
    } else if (artist_ || singer_) {
        bool gone = artist_ ? artist_->isDeleted() : singer_->isDeleted();
        auto list = artist_ ? artist_->items() : singer_->songs();
        setAllItems(asObjects(list));
        title = artist_ ? artist_->normalizedTitle() : singer_->normalizedTitle();
        setTitle(title);
        if (gone || list.empty()) return;
    } else {
        auto engine = ZeltoMediaEngine::sharedEngine();
        if (auto target = targetPlaylist()) {
            if (target->isAudio()) {
                setAllItems(asObjects(engine->audioItems()));
                title = text("Songs");
            } else if (target->isVideo()) {
                setAllItems(asObjects(engine->videoItems()));
                title = text("Videos");
            } else {
                setAllItems({});
                title = this->title();
            }
        } else if (videoList_) {
            setAllItems(asObjects(engine->videoItems()));
            title = text("Videos");
        } else {
            setAllItems(asObjects(engine->audioItems()));
            title = text("Songs");
        }
    }
    setTitle(title);
    tabBarItem()->setTitle(title);
}

bool ZeltoMediaItemsViewController::filterItem(const Object& item, const std::string& filter) {
    if (!asItem(item)) return true;
    (void)filter;
    // The shown title, case-folded once per list, against the folded search.
    return titleEntry(item).folded.find(foldedSearchString()) != std::string::npos;
}

bool ZeltoMediaItemsViewController::allowDeleteForItem(const Object& item) {
    if (playlist_ && playlist_->isSmart()) return false;
    auto i = asItem(item);
    return i && !i->isIPOD();
}

void ZeltoMediaItemsViewController::fillPopupTitle(std::string& title, std::string& subtle, const Object& item) {
    auto i = asItem(item);
    if (!i) return;
    if (album_) {
        title = i->track() ? std::to_string(i->track()) + ". " + i->normalizedTitle() : i->normalizedTitle();
        subtle = i->durationAsText();
        return;
    }
    title = i->normalizedTitle();
    if (auto a = i->album()) subtle = a->normalizedTitle();
    if (auto s = i->singer()) subtle = subtle.empty() ? s->normalizedTitle() : subtle + " - " + s->normalizedTitle();
}

ns::Ref<ui::TableViewCell> ZeltoMediaItemsViewController::tableCellForItem(const Object& item) {
    auto i = asItem(item);
    if (mode() == ZeltoMediaListControllerEditMode) {
        auto cell = ZeltoMediaListController::tableCellForItem(item);
        if (auto editable = ns::cast<ZeltoMediaEditableTableViewCell>(cell)) {
            bool ipod = i && i->isIPOD();
            bool videos = videoList_ || (playlist_ && playlist_->isVideo());
            if (videos || ipod) {
                editable->setEnableDisclosureButton(false);
                editable->setIsIpodItem(ipod);
            } else {
                editable->setIsIpodItem(false);
                editable->setEnableDisclosureButton(!multiEditMode() && BPUtils::isIOS5AndNewer());
            }
        }
        return cell;
    }
    if (album_) {
        auto cell = ns::cast<ZeltoMediaItemsAlbumItemTableViewCell>(
            tableView()->dequeueReusableCellWithIdentifier("ZeltoMediaItemsAlbumItemTableViewCell"));
        if (!cell)
            cell = ns::make<ZeltoMediaItemsAlbumItemTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                                    "ZeltoMediaItemsAlbumItemTableViewCell");
        cell->setIsIpodItem(mode() != ZeltoMediaListControllerAddMode && i && i->isIPOD());
        return cell;
    }
    if (mode() == ZeltoMediaListControllerAddMode) {
        auto cell = tableView()->dequeueReusableCellWithIdentifier("ZeltoMediaItemAddModeTableViewCell");
        if (!cell)
            cell = ns::make<ZeltoMediaItemAddModeTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                                 "ZeltoMediaItemAddModeTableViewCell");
        if (auto row = ns::cast<ZeltoMediaIpodItemTableViewCell>(cell)) row->setIsIpodItem(false);
        return cell;
    }
    auto cell = ZeltoMediaListController::tableCellForItem(item);
    if (auto row = ns::cast<ZeltoMediaIpodItemTableViewCell>(cell)) row->setIsIpodItem(i && i->isIPOD());
    return cell;
}

void ZeltoMediaItemsViewController::configureCell(ZeltoMediaTableViewCell& cell, const Object& item) {
    auto i = asItem(item);
    if (!i) return;
    auto row = dynamic_cast<ZeltoMediaIpodItemTableViewCell*>(&cell);
    bool add = mode() == ZeltoMediaListControllerAddMode;
    bool edit = mode() == ZeltoMediaListControllerEditMode;
    cell.detailTextLabel()->setText("");
    cell.textLabel()->setTextColor(ui::Color::blackColor());
    cell.textLabel()->setFont(sized(cell.textLabel()->font(), album_ ? 16 : 18));
    cell.detailTextLabel()->setFont(ui::Font::systemFontOfSize(14));
    if (row) {
        row->setIsPlaying(false);
        if (add) row->setIsIpodItem(false);
    }
    if (i->isVideo()) {
        auto thumb = i->artworkThumb();
        auto image = thumb.empty() ? nullptr : ui::Image::imageWithData(thumb);
        cell.imageView()->setImage(image ? image : ui::Image::imageNamed("zeltomedia/novideocover"));
    } else if (cell.hasImageView()) {
        cell.imageView()->setImage(nullptr);
    }
    if (add) {
        unsigned count = unsigned(std::count(targetPlaylistItems_.begin(), targetPlaylistItems_.end(), i));
        if (row) {
            row->setSubItemsCount(count);
            if (count > 0) cell.textLabel()->setTextColor(ui::Color::grayColor());
        } else if (count > 0) {
            cell.textLabel()->setTextColor(ui::Color::grayColor());
        }
    } else if (edit) {
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        if (i->isIPOD()) {
            cell.textLabel()->setTextColor(ui::Color::grayColor());
            cell.setAccessoryView(isMixedAlbumItems_ ? ns::make<ui::View>(ui::Rect(0, 0, 1, 1)) : nullptr);
        } else {
            cell.setAccessoryView(nullptr);
        }
    } else {
        if (row) row->setSubItemsCount(0);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell.setAccessoryView(nullptr);
    }
    cell.textLabel()->setText(i->title() == ZeltoMediaUnknownTitleMarker ? i->normalizedTitle() : i->title());
    bool playing = false;
    if (ZeltoMediaPlayerController::wasSharedControllerInitialized()) {
        auto player = ZeltoMediaPlayerController::sharedController();
        playing = player->isPlaying() && player->currentItem() == i;
    }
    if (auto albumRow = dynamic_cast<ZeltoMediaItemsAlbumItemTableViewCell*>(&cell)) {
        albumRow->indexLabel()->setText(i->track() ? std::to_string(i->track()) : std::string());
        int seconds = int(i->duration());
        char duration[32];
        std::snprintf(duration, sizeof duration, "%02d:%02d", seconds / 60, seconds % 60);
        albumRow->durationLabel()->setText(duration);
        if (add) {
            albumRow->setIsPlaying(false);
            albumRow->setAccessoryType(ui::TableViewCellAccessoryType::None);
            auto plus = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
            plus->setAccessibilityLabel("add");
            albumRow->setAccessoryView(plus);
        } else {
            albumRow->setIsPlaying(playing);
            albumRow->setIsIpodItem(i->isIPOD());
            albumRow->setAccessoryType(ui::TableViewCellAccessoryType::None);
            if (i->isIPOD()) {
                albumRow->setAccessoryView(isMixedAlbumItems_ ? ns::make<ui::View>(ui::Rect(0, 0, 1, 1)) : nullptr);
            } else if (BPUtils::isIOS5AndNewer()) {
                // A tap on the disclosure image opens the tag editor, as the accessory button would.
                auto disclosure = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/disclosure"));
                disclosure->setAccessibilityLabel("disclosure");
                disclosure->setUserInteractionEnabled(true);
                auto weak = weakSelf<ZeltoMediaItemsViewController>();
                ns::Weak<ui::View> tapped = ns::Ref<ui::View>(disclosure);
                auto tap = ns::make<ui::TapGestureRecognizer>(nullptr, [weak, tapped](ns::Object*) {
                    auto c = weak.lock();
                    if (auto v = tapped.lock(); c && v) c->imitationOfAccessoryTap(v.get());
                }, "imitationOfAccessoryTap:");
                disclosure->addGestureRecognizer(tap);
                albumRow->setAccessoryView(disclosure);
            } else {
                albumRow->setAccessoryView(nullptr);
            }
        }
        bool added = std::find(targetPlaylistItems_.begin(), targetPlaylistItems_.end(), i) != targetPlaylistItems_.end();
        auto color = added ? ui::Color::grayColor() : ui::Color::blackColor();
        cell.textLabel()->setTextColor(color);
        albumRow->indexLabel()->setTextColor(color);
        albumRow->setNeedsLayout();
    }
    bool noDetail = i->isVideo() || (album_ && edit) || videoList_ ||
                    (targetPlaylist() && !targetPlaylist()->isAudio() && !(playlist_ && playlist_->isAudio()));
    cell.detailTextLabel()->setText(noDetail ? std::string() : i->albumAndSinger());
    if (row) row->setIsPlaying(playing);
    if (add && getAddModeFilter() == 0 && row) row->setIsIpodItem(i->isIPOD());
    if (album_ && i->isAudio()) {
        auto a = album_->artist();
        auto s = i->singer();
        if (a && s && !a->normalizedTitle().empty() && !s->normalizedTitle().empty() &&
            a->normalizedTitle() != s->normalizedTitle())
            cell.detailTextLabel()->setText(s->normalizedTitle());
    }
}

void ZeltoMediaItemsViewController::didClickAtItem(const Object& item) {
    auto i = asItem(item);
    if (!i) return;
    if (mode() == ZeltoMediaListControllerAddMode) {
        if (auto target = targetPlaylist()) target->addItems({i});
        if (tableView()) tableView()->reloadData();
        return;
    }
    playVisible(i, false);
}

unsigned ZeltoMediaItemsViewController::extraCellsCount() {
    if (mode() == ZeltoMediaListControllerAddMode && album_ && album_->items().size() > 1) return 2;
    return 1;
}

ui::Float ZeltoMediaItemsViewController::heightForExtraCellAtIndex(unsigned index) {
    if (index == 0 && album_) return 104;
    return ZeltoMediaListController::heightForExtraCellAtIndex(index);
}

bool ZeltoMediaItemsViewController::isShowingFastAlphabet() {
    if (album_ || mode() == ZeltoMediaListControllerAddMode || (playlist_ && playlist_->isSmart())) return false;
    return ZeltoMediaListController::isShowingFastAlphabet();
}

void ZeltoMediaItemsViewController::configureExtraCell(ui::TableViewCell& cell, unsigned index) {
    auto row = dynamic_cast<ZeltoMediaTableViewCell*>(&cell);
    if (row) row->setImageAtTheRightOfText(nullptr);
    bool add = mode() == ZeltoMediaListControllerAddMode;
    bool empty = allItems().empty();
    auto setEnabledLook = [&](bool on) {
        cell.textLabel()->setTextColor(on ? ui::Color::blackColor() : ui::Color::grayColor());
        cell.setSelectionStyle(on ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
    };
    std::string addAll = targetPlaylist() && targetPlaylist()->isVideo() ? text("Add All Videos") : text("Add All Songs");
    cell.detailTextLabel()->setText("");
    if (index == 0 && album_) {
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto header = dynamic_cast<ZeltoMediaItemsAlbumCoverTableViewCell*>(&cell);
        if (!header) return;
        auto thumb = album_->artworkThumb();
        auto image = thumb.empty() ? nullptr : ui::Image::imageWithData(thumb);
        header->setCoverImage(image ? image : ui::Image::imageNamed("zeltomedia/album-cell-nocover-background"));
        auto a = album_->artist();
        header->setArtist(a ? a->normalizedTitle() : std::string());
        header->setAlbum(album_->normalizedTitle());
        header->setYear(album_->year());
        header->shuffleButton()->setHidden(targetPlaylist() || allItems().size() < 2);
        if (!shuffleTargetAdded_) {
            shuffleTargetAdded_ = true;
            auto weak = weakSelf<ZeltoMediaItemsViewController>();
            header->shuffleButton()->addTarget(nullptr, [weak](ns::Object*) {
                if (auto c = weak.lock()) c->actionShuffle();
            }, ui::ControlEventTouchUpInside, "actionShuffle");
        }
        double seconds = 0;
        for (auto& o : allItems())
            if (auto item = asItem(o)) seconds += item->duration();
        header->setDuration(seconds / 60);
        header->setSongsCount(unsigned(allItems().size()));
    } else if ((index == 0 && add && !album_) || index == 1) {
        cell.textLabel()->setText(addAll);
        if (index == 1) cell.textLabel()->setFont(sized(cell.textLabel()->font(), 18));
        auto plus = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
        plus->setAccessibilityLabel("add");
        cell.setAccessoryView(plus);
        setEnabledLook(!empty);
    } else {
        cell.textLabel()->setText(text("Shuffle"));
        cell.textLabel()->setFont(sized(cell.textLabel()->font(), 20));
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell.setAccessoryView(nullptr);
        setEnabledLook(!empty);
        if (row) row->setImageAtTheRightOfText(ui::Image::imageNamed("zeltomedia/shuffle"));
    }
}

ns::Ref<ui::TableViewCell> ZeltoMediaItemsViewController::extraTableCellForIndex(unsigned index) {
    if (index != 0 || !album_) return ZeltoMediaListController::extraTableCellForIndex(index);
    auto cell = tableView()->dequeueReusableCellWithIdentifier("ZeltoMediaItemsAlbumCoverTableViewCell");
    if (!cell) {
        cell = ns::make<ZeltoMediaItemsAlbumCoverTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                                 "ZeltoMediaItemsAlbumCoverTableViewCell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        // A new header row takes the shuffle action afresh.
        shuffleTargetAdded_ = false;
    }
    return cell;
}

void ZeltoMediaItemsViewController::didClickAtExtraCellAtIndex(unsigned index) {
    bool add = mode() == ZeltoMediaListControllerAddMode;
    if (index == 0 && !add) {
        if (!album_) actionShuffle();
        return;
    }
    if (!add || (index == 0 && album_)) return;
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    if (album_ || artist_ || playlist_ || singer_) {
        items = sourceItems();
    } else {
        for (auto& o : sortedVisibleItems())
            if (auto i = asItem(o)) items.push_back(i);
    }
    int filter = getAddModeFilter();
    if (filter != 0)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [filter](const ns::Ref<ZeltoMediaItem>& i) { return i->isIPOD() != (filter == 1); }),
                    items.end());
    if (items.empty() || !targetPlaylist()) return;
    targetPlaylist()->addItems(items);
    if (tableView()) tableView()->reloadData();
}

void ZeltoMediaItemsViewController::didRemoveItem(const Object& item) {
    if (auto i = asItem(item)) i->remove(true);
    reload();
}

void ZeltoMediaItemsViewController::updateTitle(const std::string& t, const Object& item) {
    auto i = asItem(item);
    if (!i) return;
    i->beginUpdate();
    i->setTitle(t);
    i->endUpdate();
    if (i->isTitleUnknown()) reload();
}

void ZeltoMediaItemsViewController::accessoryButtonTappedForItem(const Object& item) {
    auto i = asItem(item);
    if (!i || !i->areTagsEditable()) return;
    Objects editable;
    for (auto& o : visibleItems())
        if (auto v = asItem(o); v && v->areTagsEditable()) editable.push_back(o);
    openTagEditor(editable, item);
}

void ZeltoMediaItemsViewController::tagEditorDidClose(ZeltoMediaTagEditor& editor) {
    ZeltoMediaListController::tagEditorDidClose(editor);
    bool gone = (album_ && (album_->isRemoved() || album_->isDeleted())) ||
                (artist_ && (artist_->isRemoved() || artist_->isDeleted()));
    if (gone) internalPopViewController();
}

#include "libraryui/ZeltoMediaPlaylistsViewController.h"

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaListController.h"
#include "libraryui/ZeltoMediaNowPlayingButton.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"
#include "libraryui/ZeltoMediaPlaylistCreation.h"
#include "libraryui/ZeltoMediaTableViewCell.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

bool gDisableAudioSupport = false;

const ZeltoMediaPlaylistsViewController::Playlists kNone;

} // namespace

void ZeltoMediaPlaylistsViewController::setDisableAudioSupport(bool on) { gDisableAudioSupport = on; }
bool ZeltoMediaPlaylistsViewController::disableAudioSupport() { return gDisableAudioSupport; }

ZeltoMediaPlaylistsViewController::ZeltoMediaPlaylistsViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {
    setClearsSelectionOnViewWillAppear(false);
}

ZeltoMediaPlaylistsViewController::~ZeltoMediaPlaylistsViewController() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (globalSearchController_) globalSearchController_->setManagedTableView(nullptr);
}

int ZeltoMediaPlaylistsViewController::capitalizationTypeSetting() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE).isNull()) return 2;
    int type = int(defaults->integerForKey(SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE));
    return type < 0 || type > 3 ? 2 : type;
}

void ZeltoMediaPlaylistsViewController::setFilter(const std::string& f) {
    if (f == filter_) return;
    filter_ = f;
    reload();
}

void ZeltoMediaPlaylistsViewController::reload() {
    updateNowPlayingButtonState();
    auto engine = ZeltoMediaEngine::sharedEngine();
    smartAudio_ = ZeltoMediaEnginePlaylists::smartAudioPlaylists(*engine);
    smartVideo_ = ZeltoMediaEnginePlaylists::smartVideoPlaylists(*engine);
    standard_ = ZeltoMediaEnginePlaylists::standardPlaylists(*engine);
    if (targetPlaylist_) {
        auto kind = targetPlaylist_->contentType();
        for (auto* list : {&smartAudio_, &smartVideo_, &standard_})
            std::erase_if(*list, [&](const ns::Ref<ZeltoMediaPlaylist>& p) {
                return p == targetPlaylist_ || p->contentType() != kind;
            });
        if (gDisableAudioSupport)
            std::erase_if(standard_, [](const ns::Ref<ZeltoMediaPlaylist>& p) { return p->isAudio(); });
    }
    if (!isViewLoaded()) return;
    if (filter_.empty()) {
        if (globalSearchController_) {
            auto search = std::move(globalSearchController_);
            search->setManagedTableView(nullptr);
        }
        tableView()->reloadData();
        return;
    }
    // A search text hands the table to the library-wide search, playlists first.
    if (!globalSearchController_) {
        globalSearchController_ = ZeltoMediaGlobalSearchController::make();
        globalSearchController_->setManagedTableView(tableView());
        globalSearchController_->setNavigationController(navigationControllerRef());
        globalSearchController_->setTargetPlaylist(targetPlaylist_);
        globalSearchController_->setFirstSectionType(3);
    }
    globalSearchController_->setFilter(filter_);
}

void ZeltoMediaPlaylistsViewController::updateNowPlayingButtonState() {
    if (!isViewLoaded() && !navigationItem()) return;
    auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
    if (targetPlaylist_) {
        navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr,
                                                                              [weak](ns::Object*) {
                                                                                  if (auto c = weak.lock()) c->actionDoneAddSongs();
                                                                              }));
        return;
    }
    if (deleteConfirmationIndexPath_) return;
    bool playing = ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
                   ZeltoMediaPlayerController::sharedController()->isPlaying();
    if (!ZeltoMediaPlayerController::isShowNowPlayingButtonAlwaysEnabled() && !playing) {
        navigationItem()->setRightBarButtonItem(nullptr);
        return;
    }
    if (ZeltoMediaNowPlayingBarItem::isNowPlayingItem(navigationItem()->rightBarButtonItem())) return;
    navigationItem()->setRightBarButtonItem(ZeltoMediaNowPlayingBarItem::make(self<ui::ViewController>(), [weak] {
        if (auto c = weak.lock()) c->actionShowPlayer();
    }));
}

void ZeltoMediaPlaylistsViewController::actionShowPlayer() {
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(),
                                                                    ZeltoMediaPlayerController::sharedController(), true);
}

void ZeltoMediaPlaylistsViewController::actionDoneAddSongs() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaQuitAddSongsModeNotification);
}

void ZeltoMediaPlaylistsViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto table = tableView();
    table->setSeparatorColor(ui::Color::colorWithRed(0.8, 0.8, 0.8));
    setTitle(text("Playlists"));
    tabBarItem()->setTitle(text("Playlists"));
    table->setDelegate(weakSelf<ZeltoMediaPlaylistsViewController>());
    reload();
    searchBar_ = ns::make<ui::SearchBar>(ui::Rect(0, 0, 320, 44));
    searchBar_->setDelegate(weakSelf<ZeltoMediaPlaylistsViewController>());
    searchBar_->setPlaceholder(text("Search"));
    table->setTableHeaderView(searchBar_);
    table->setRowHeight(46);
    if (BPUtils::isIOS7AndLater()) table->setSeparatorInset({0, 61, 0, 0});
    table->setContentOffset({0, searchBar_->frame().height()});
    auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
    auto& center = ns::NotificationCenter::defaultCenter();
    auto onButton = [weak](const ns::Notification&) {
        if (auto c = weak.lock()) c->updateNowPlayingButtonState();
    };
    auto whenHidden = [weak](const ns::Notification&) {
        auto c = weak.lock();
        if (!c) return;
        if (ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
            ZeltoMediaPlayerController::sharedController()->isVisible())
            return;
        c->updateNowPlayingButtonState();
    };
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerForceUiUpdateNotification, ns::Value(), onButton));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidStartPlayingNotification, ns::Value(), whenHidden));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidStopPlayingNotification, ns::Value(), whenHidden));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification, ns::Value(), onButton));
    tokens_.push_back(center.addObserver(ZeltoMediaEnginePlaylistsListDidChangeNotification,
                                         ns::Value(ZeltoMediaEngine::sharedEngine()), [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->reload();
                                         }));
    tokens_.push_back(center.addObserver(ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification, ns::Value(),
                                         [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->cellQuitDeleteConfirmationState();
                                         }));
    tokens_.push_back(center.addObserver(ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification, ns::Value(),
                                         [weak](const ns::Notification& n) {
                                             if (auto c = weak.lock()) c->cellEnterDeleteConfirmationState(n);
                                         }));
    updateNowPlayingButtonState();
    searchBar_->setText(lastSearchString_);
}

void ZeltoMediaPlaylistsViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (!firstTimeAppearence_) {
        firstTimeAppearence_ = true;
        tableView()->setContentOffset({0, searchBar_->frame().height()});
        searchBar_->setPlaceholder(text("Search"));
    }
    reload();
    if (lastSelectedIndexPath_) {
        auto ip = *lastSelectedIndexPath_;
        if (auto cell = tableView()->cellForRowAtIndexPath(ip)) {
            cell->setHighlighted(true, false);
            auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
            ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, ip] {
                if (auto c = weak.lock(); c && c->isViewLoaded())
                    if (auto cell = c->tableView()->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
            });
        }
    }
    lastSelectedIndexPath_.reset();
}

void ZeltoMediaPlaylistsViewController::viewDidUnload() {
    if (globalSearchController_) {
        if (searchBar_) searchBar_->setText("");
        filter_.clear();
        reload();
    }
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
    searchBar_ = nullptr;
    ui::TableViewController::viewDidUnload();
}

const ZeltoMediaPlaylistsViewController::Playlists& ZeltoMediaPlaylistsViewController::sectionList(int section) const {
    switch (section) {
    case 1: return gDisableAudioSupport ? kNone : smartAudio_;
    case 2: return smartVideo_;
    case 3: return standard_;
    default: return kNone;
    }
}

std::optional<std::string> ZeltoMediaPlaylistsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0 || sectionList(section).empty()) return std::nullopt;
    static const char* titles[] = {"", "Smart Playlists (Audio)", "Smart Playlists (Video)", "Playlists"};
    return text(titles[section]);
}

int ZeltoMediaPlaylistsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == 0) return targetPlaylist_ ? 0 : 1;
    return int(sectionList(section).size());
}

ui::TableViewCellEditingStyle ZeltoMediaPlaylistsViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                               const ns::IndexPath& ip) {
    if (targetPlaylist_ || !filter_.empty()) return ui::TableViewCellEditingStyle::None;
    return ip.section() == 1 || ip.section() == 3 ? ui::TableViewCellEditingStyle::Delete
                                                   : ui::TableViewCellEditingStyle::None;
}

void ZeltoMediaPlaylistsViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                           const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto& list = sectionList(ip.section());
    if (ip.row() >= int(list.size())) return;
    auto playlist = list[ip.row()];
    if (ip.section() == 3) playlist->remove();
    else if (ip.section() == 1) playlist->turnOff();
    else return;
    ZeltoMediaEngine::sharedEngine()->sync();
}

ns::Ref<ui::TableViewCell> ZeltoMediaPlaylistsViewController::cellForRowAtIndexPath(ui::TableView& t,
                                                                                   const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        auto cell = t.dequeueReusableCellWithIdentifier("AddCell");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "AddCell");
        cell->textLabel()->setText(text("Add Playlist"));
        cell->textLabel()->setFont(cell->textLabel()->font()->fontWithSize(20));
        return cell;
    }
    auto cell = ns::cast<ZeltoMediaTableViewCell>(t.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) {
        cell = ns::make<ZeltoMediaTableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->setApplyIOS7ImageViewFix(false);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    }
    cell->textLabel()->setFont(cell->textLabel()->font()->fontWithSize(20));
    auto playlist = sectionList(ip.section())[ip.row()];
    if (ip.section() == 3) {
        cell->textLabel()->setText(playlist->normalizedTitle() + " (" + std::to_string(playlist->items().size()) + ")");
        std::string icon = playlist->isVideo() ? "zeltomedia/video-icon" : playlist->isAudio() ? "zeltomedia/audio-icon" : "";
        cell->imageView()->setImage(icon.empty() ? nullptr : ui::Image::imageNamed(icon));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        auto rename = ns::make<ui::Button>(ui::Rect(0, 0, 30, 30));
        rename->setImage(ui::Image::imageNamed("zeltomedia/playlist-rename-indicator"));
        rename->setTag(ip.row());
        rename->setAccessibilityLabel("Rename " + playlist->normalizedTitle());
        auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
        int row = ip.row();
        rename->addTarget(nullptr, [weak, row](ns::Object*) {
            if (auto c = weak.lock()) c->renamePlaylist(row);
        }, ui::ControlEventTouchUpInside, "renamePlaylist:");
        cell->setAccessoryView(rename);
    } else {
        cell->textLabel()->setText(playlist->normalizedTitle());
        cell->imageView()->setImage(
            ui::Image::imageNamed(ip.section() == 1 ? "zeltomedia/audio-icon" : "zeltomedia/video-icon"));
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

void ZeltoMediaPlaylistsViewController::didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    lastSelectedIndexPath_ = ip;
    if (ip.section() != 0) t.deselectRowAtIndexPath(ip, true);
    auto nav = navigationControllerRef();
    if (ip.section() == 0) {
        t.reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::None);
        auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
        ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [weak] {
            auto c = weak.lock();
            if (!c) return;
            if (gDisableAudioSupport) c->addPlayList("", 2);
            else c->addPlayList("", 0);
        });
        return;
    }
    auto& list = sectionList(ip.section());
    if (ip.row() >= int(list.size()) || !nav) return;
    auto playlist = list[ip.row()];
    if (targetPlaylist_) {
        auto items = ZeltoMediaItemsViewController::initWithPlaylist(playlist);
        items->setTargetPlaylist(targetPlaylist_);
        items->setMode(ZeltoMediaListControllerAddMode);
        nav->pushViewController(items, true);
    } else if (playlist->isSmart()) {
        auto items = ZeltoMediaItemsViewController::initWithPlaylist(playlist);
        items->setDisableAlphabeticalMode(true);
        items->setMode(ZeltoMediaListControllerDefaultReadOnlyMode);
        nav->pushViewController(items, true);
    } else {
        auto content = ns::make<ZeltoMediaPlaylistContentViewController>();
        content->setPlaylist(playlist);
        nav->pushViewController(content, true);
    }
}

// --- making a playlist ---

void ZeltoMediaPlaylistsViewController::addPlayList(const std::string& title, unsigned kind) {
    if (kind == 0) showAddSheet();
    else showTitleAlert(title, kind, int(kind));
}

void ZeltoMediaPlaylistsViewController::showAddSheet() {
    if (gDisableAudioSupport) {
        if (isViewLoaded()) tableView()->deselectRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0), true);
        showTitleAlert("", 2, 2);
        return;
    }
    auto sheet = ns::make<ui::ActionSheet>("", weakSelf<ZeltoMediaPlaylistsViewController>(), text("Cancel"), std::nullopt,
                                           std::vector<std::string>{text("Music"), text("Video")});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    addPlaylistActionSheet_ = sheet;
    if (auto tabs = tabBarControllerRef()) sheet->showInView(tabs->view());
    else if (auto nav = navigationControllerRef()) sheet->showInView(nav->view());
    else sheet->showInView(view());
}

void ZeltoMediaPlaylistsViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (addPlaylistActionSheet_.lock().get() != &sheet) return;
    addPlaylistActionSheet_.reset();
    if (isViewLoaded()) {
        tableView()->reloadData();
        tableView()->deselectRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0), true);
    }
    if (index == sheet.cancelButtonIndex()) return;
    std::string title = sheet.buttonTitleAtIndex(index);
    if (title == text("Music")) showTitleAlert("", 1, 1);
    else if (title == text("Video")) showTitleAlert("", 2, 2);
}

void ZeltoMediaPlaylistsViewController::showTitleAlert(const std::string& title, unsigned kind, int tag) {
    auto alert = ns::make<ui::AlertView>(text("Enter playlist title"), "", weakSelf<ZeltoMediaPlaylistsViewController>(),
                                         text("Cancel"), std::vector<std::string>{text("OK")});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(tag);
    if (auto field = alert->textFieldAtIndex(0)) {
        field->setText(title);
        field->setPlaceholder(text("Title"));
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setAutocapitalizationType(static_cast<ui::TextAutocapitalizationType>(capitalizationTypeSetting()));
    }
    if (tag != kRenameAlertTag) addPlaylistAlertView_ = alert;
    (void)kind;
    alert->show();
}

void ZeltoMediaPlaylistsViewController::errorWhileAddingTitle(const std::string& message) {
    auto alert = ns::make<ui::AlertView>("", message, weakSelf<ZeltoMediaPlaylistsViewController>(), text("OK"));
    if (auto shown = addPlaylistAlertView_.lock()) alert->setTag(shown->tag());
    addPlaylistErrorAlertView_ = alert;
    alert->show();
}

void ZeltoMediaPlaylistsViewController::createPlaylist(const std::string& title, unsigned kind) {
    // While the library scans no playlist can be made: the user is told and
    // may try again; nothing is pushed and nothing is announced.
    auto playlist = ZeltoMediaPlaylistCreation::newPlaylistOrTellBusy();
    if (!playlist) return;
    playlist->setContentType(kind == 2 ? ZeltoMediaPlaylistContentVideo : ZeltoMediaPlaylistContentAudio);
    playlist->setTitle(title);
    if (!ZeltoMediaPlaylistCreation::savePlaylistOrRollBack(playlist)) {
        reload();
        return;
    }
    reload();
    auto content = ns::make<ZeltoMediaPlaylistContentViewController>();
    content->setPlaylist(playlist);
    if (auto nav = navigationControllerRef()) nav->pushViewController(content, true);
    content->addSongs();
    ns::dispatch::async(ns::dispatch::mainQueue(), [playlist] {
        ns::NotificationCenter::defaultCenter().post(
            ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification, ns::Value(),
            ns::Value::dict({{ZeltoMediaPlaylistsViewControllerPlaylistKey, ns::Value(playlist)}}));
    });
}

void ZeltoMediaPlaylistsViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    auto keep = alert.self<ui::AlertView>();
    if (addPlaylistErrorAlertView_.lock().get() == &alert) {
        addPlaylistErrorAlertView_.reset();
        unsigned kind = unsigned(alert.tag());
        auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
        std::string title = lastTitleValue_;
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak, title, kind] {
            if (auto c = weak.lock()) c->addPlayList(title, kind);
        });
        return;
    }
    auto field = alert.textFieldAtIndex(0);
    std::string typed = field ? ns::strings::trimmingWhitespaceAndNewlines(field->text()) : std::string();
    if (alert.tag() == kRenameAlertTag) {
        auto playlist = itemToRename_;
        itemToRename_ = nullptr;
        if (index == alert.cancelButtonIndex() || !playlist || typed.empty()) return;
        for (auto& p : ZeltoMediaEnginePlaylists::playlists(*ZeltoMediaEngine::sharedEngine())) {
            if (p != playlist && ns::strings::caseInsensitiveCompare(p->normalizedTitle(), typed) == ns::OrderedSame) {
                auto dup = ns::make<ui::AlertView>("", text("Playlist with such name already exists"),
                                                   ns::Weak<ui::AlertViewDelegate>(), text("OK"));
                dup->show();
                return;
            }
        }
        playlist->setTitle(typed);
        ZeltoMediaEngine::sharedEngine()->save();
        if (isViewLoaded()) tableView()->reloadData();
        return;
    }
    if (addPlaylistAlertView_.lock().get() != &alert) return;
    lastTitleValue_ = typed;
    if (index == alert.cancelButtonIndex()) {
        addPlaylistAlertView_.reset();
        return;
    }
    if (typed.empty()) {
        errorWhileAddingTitle(text("Playlist name cannot be empty"));
        addPlaylistAlertView_.reset();
        return;
    }
    if (ZeltoMediaPlaylistCreation::titleIsTaken(typed)) {
        errorWhileAddingTitle(text("Playlist with such name already exists"));
        addPlaylistAlertView_.reset();
        return;
    }
    addPlaylistAlertView_.reset();
    createPlaylist(typed, unsigned(alert.tag()));
}

void ZeltoMediaPlaylistsViewController::alertViewCancel(ui::AlertView&) {
    if (isViewLoaded()) tableView()->reloadData();
    itemToRename_ = nullptr;
    addPlaylistAlertView_.reset();
}

void ZeltoMediaPlaylistsViewController::renamePlaylist(int tag) {
    if (tag < 0 || tag >= int(standard_.size())) return;
    itemToRename_ = standard_[tag];
    showTitleAlert(itemToRename_->title(), 0, kRenameAlertTag);
}

// --- delete confirmation ---

void ZeltoMediaPlaylistsViewController::cellEnterDeleteConfirmationState(const ns::Notification& n) {
    auto cell = n.object.as<ui::TableViewCell>();
    if (!cell || !isViewLoaded() || cell->tableView() != tableView().get()) return;
    deleteConfirmationIndexPath_ = tableView()->indexPathForCell(cell.get());
    if (!deleteConfirmationIndexPath_) return;
    auto weak = weakSelf<ZeltoMediaPlaylistsViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionCancelDeleteConfirmation();
        }),
        true);
}

void ZeltoMediaPlaylistsViewController::actionCancelDeleteConfirmation() {
    if (deleteConfirmationIndexPath_ && isViewLoaded()) tableView()->reloadData();
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

void ZeltoMediaPlaylistsViewController::cellQuitDeleteConfirmationState() {
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

// --- search ---

void ZeltoMediaPlaylistsViewController::textDidChange(ui::SearchBar& bar, const std::string&) {
    lastSearchString_ = bar.text();
    setFilter(ns::strings::trimmingWhitespaceAndNewlines(bar.text()));
    if (filter_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView());
    else ZeltoMediaGlobalSearchController::removeSearchShadow(tableView());
}

void ZeltoMediaPlaylistsViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    textDidChange(bar, "");
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaPlaylistsViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaPlaylistsViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    if (ns::strings::trimmingWhitespaceAndNewlines(bar.text()).empty())
        ZeltoMediaGlobalSearchController::appleSearchShadow(tableView());
    bar.setShowsCancelButton(true, true);
}

void ZeltoMediaPlaylistsViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    ZeltoMediaGlobalSearchController::removeSearchShadow(tableView());
    bar.setShowsCancelButton(false, true);
}

void ZeltoMediaPlaylistsViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (!searchBar_) return;
    searchBar_->searchField()->resignFirstResponder();
    if (searchBar_->text().empty()) searchBar_->setShowsCancelButton(false, true);
}

void ZeltoMediaPlaylistsViewController::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    if (!searchBar_) return;
    ui::Float y = s.contentOffset().y, h = searchBar_->frame().height();
    if (y > 0 && y <= h / 2) s.setContentOffset({0, 0}, true);
    else if (y > h / 2 && y < h) s.setContentOffset({0, h}, true);
}

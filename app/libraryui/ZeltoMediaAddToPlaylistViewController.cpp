#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"

#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaPlaylistCreation.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

bool isLandscapeNow() {
    auto o = ui::Device::currentDevice()->orientation();
    if (ui::isLandscape(o)) return true;
    if (ui::isPortrait(o)) return false;
    return ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
}

} // namespace

ZeltoMediaAddToPlaylistViewController::ZeltoMediaAddToPlaylistViewController() = default;

ZeltoMediaAddToPlaylistViewController::~ZeltoMediaAddToPlaylistViewController() {
    if (textToken_) ns::NotificationCenter::defaultCenter().removeObserver(textToken_);
}

std::string ZeltoMediaAddToPlaylistViewController::trimmedTitle() const {
    // Spaces and tabs only: a line break typed into the title stays part of it.
    return playlistNameTextField_ ? ns::strings::trimmingWhitespace(playlistNameTextField_->text()) : std::string();
}

void ZeltoMediaAddToPlaylistViewController::loadView() {
    auto root = ns::make<ui::View>(ui::Screen::mainScreen()->bounds());
    root->setBackgroundColor(ui::Color::whiteColor());
    navigationBar_ = ns::make<ui::NavigationBar>(ui::Rect(0, 0, root->bounds().width(), 44));
    navigationBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    barItem_ = ns::make<ui::NavigationItem>();
    navigationBar_->setItems({barItem_});
    root->addSubview(navigationBar_);
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 44, root->bounds().width(), root->bounds().height() - 44),
                                         ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(weakSelf<ZeltoMediaAddToPlaylistViewController>());
    tableView_->setDelegate(weakSelf<ZeltoMediaAddToPlaylistViewController>());
    root->addSubview(tableView_);
    playlistNameTableCell_ = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "NameCell");
    playlistNameTextField_ = ns::make<ui::TextField>(ui::Rect(10, 7, 280, 30));
    playlistNameTextField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    playlistNameTextField_->setDelegate(weakSelf<ZeltoMediaAddToPlaylistViewController>());
    playlistNameTableCell_->contentView()->addSubview(playlistNameTextField_);
    setView(root);
}

void ZeltoMediaAddToPlaylistViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (ui::Device::currentDevice()->systemVersionNumber() >= 7.0 &&
        !ui::Application::sharedApplication()->isStatusBarHidden()) {
        ui::Rect bar = navigationBar_->frame();
        navigationBar_->setFrame(ui::Rect(bar.x(), 20, bar.width(), bar.height()));
        ui::Float y = 20 + bar.height();
        tableView_->setFrame(ui::Rect(0, y, view()->bounds().width(), view()->bounds().height() - y));
    }
    auto weak = weakSelf<ZeltoMediaAddToPlaylistViewController>();
    textToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::TextFieldTextDidChangeNotification, ns::Value(playlistNameTextField_), [weak](const ns::Notification&) {
            if (auto c = weak.lock()) c->playlistTextChanged();
        });
    playlistNameTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    playlistNameTextField_->setPlaceholder(text("New Playlist Title"));
    barItem_->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
        if (auto c = weak.lock()) c->actionCancel();
    }));
    barItem_->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto c = weak.lock()) c->actionDone();
    }));
    barItem_->setTitle(text("Playlists"));
    selection_ = kNoSelection;
    playlists_.clear();
    auto engine = ZeltoMediaEngine::sharedEngine();
    // The kind of the whole list is the kind of its last item.
    auto last = mediaItems_.empty() ? nullptr : mediaItems_.back();
    if (last && (last->isAudio() || last->isVideo())) {
        auto all = last->isAudio() ? ZeltoMediaEnginePlaylists::audioPlaylists(*engine)
                                   : ZeltoMediaEnginePlaylists::videoPlaylists(*engine);
        for (auto& p : all)
            if (!p->isSmart()) playlists_.push_back(p);
    }
    updateDoneButton();
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView_->reloadData();
}

void ZeltoMediaAddToPlaylistViewController::viewDidUnload() {
    if (textToken_) ns::NotificationCenter::defaultCenter().removeObserver(textToken_);
    textToken_ = 0;
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
    tableView_ = nullptr;
    playlistNameTableCell_ = nullptr;
    playlistNameTextField_ = nullptr;
    navigationBar_ = nullptr;
    ui::ViewController::viewDidUnload();
}

void ZeltoMediaAddToPlaylistViewController::viewDidLayoutSubviews() { updateUI(); }

void ZeltoMediaAddToPlaylistViewController::updateUI() {
    if (!navigationBar_ || !tableView_) return;
    ui::Rect bar = navigationBar_->frame();
    navigationBar_->setFrame(ui::Rect(bar.x(), bar.y(), bar.width(), isLandscapeNow() ? 32 : 44));
    ui::Float y = navigationBar_->frame().maxY();
    tableView_->setFrame(ui::Rect(tableView_->frame().x(), y, tableView_->frame().width(), view()->bounds().height() - y));
}

void ZeltoMediaAddToPlaylistViewController::updateDoneButton() {
    if (auto done = barItem_ ? barItem_->rightBarButtonItem() : nullptr)
        done->setEnabled(selection_ != kNoSelection || !trimmedTitle().empty());
}

void ZeltoMediaAddToPlaylistViewController::reloadPlaylistRows() {
    if (tableView_) tableView_->reloadSections({1}, ui::TableViewRowAnimation::Fade);
}

void ZeltoMediaAddToPlaylistViewController::playlistTextChanged() {
    bool hasText = !trimmedTitle().empty();
    bool chosen = selection_ != kNoSelection;
    bool marked = playlistNameTableCell_->accessoryType() == ui::TableViewCellAccessoryType::Checkmark;
    if (hasText && chosen) {
        selection_ = kNoSelection;
        playlistNameTableCell_->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        reloadPlaylistRows();
    } else if (hasText && !marked) {
        playlistNameTableCell_->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        reloadPlaylistRows();
    } else if (!hasText && !chosen) {
        playlistNameTableCell_->setAccessoryType(ui::TableViewCellAccessoryType::None);
        reloadPlaylistRows();
    }
    updateDoneButton();
}

std::optional<std::string> ZeltoMediaAddToPlaylistViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return text("New playlist");
    if (playlists_.empty()) return std::nullopt;
    return text("Playlists");
}

int ZeltoMediaAddToPlaylistViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 1 : int(playlists_.size());
}

ns::Ref<ui::TableViewCell> ZeltoMediaAddToPlaylistViewController::cellForRowAtIndexPath(ui::TableView& t,
                                                                                       const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        playlistNameTableCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        bool mark = selection_ == kNoSelection && !trimmedTitle().empty();
        playlistNameTableCell_->setAccessoryType(mark ? ui::TableViewCellAccessoryType::Checkmark
                                                      : ui::TableViewCellAccessoryType::None);
        return playlistNameTableCell_;
    }
    auto cell = t.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText(playlists_[ip.row()]->normalizedTitle());
    cell->setAccessoryType(unsigned(ip.row()) == selection_ ? ui::TableViewCellAccessoryType::Checkmark
                                                             : ui::TableViewCellAccessoryType::None);
    return cell;
}

ui::TableViewCellEditingStyle ZeltoMediaAddToPlaylistViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                                   const ns::IndexPath& ip) {
    return ip.section() == 1 ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void ZeltoMediaAddToPlaylistViewController::commitEditingStyle(ui::TableView& t, ui::TableViewCellEditingStyle style,
                                                               const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.section() != 1) return;
    unsigned row = unsigned(ip.row());
    if (row >= playlists_.size()) return;
    if (selection_ == row) selection_ = kNoSelection;
    else if (selection_ != kNoSelection && selection_ > row) --selection_;
    auto playlist = playlists_[row];
    playlists_.erase(playlists_.begin() + row);
    playlist->remove();
    t.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    t.reloadRowsAtIndexPaths({ns::IndexPath::indexPathForRow(0, 0)}, ui::TableViewRowAnimation::Fade);
    updateDoneButton();
}

void ZeltoMediaAddToPlaylistViewController::didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    if (ip.section() == 1) {
        unsigned row = unsigned(ip.row());
        if (row == selection_) {
            selection_ = kNoSelection;
        } else {
            selection_ = row;
            playlistNameTextField_->setText("");
        }
        updateDoneButton();
        t.reloadData();
        return;
    }
    bool hadChoice = selection_ != kNoSelection;
    selection_ = kNoSelection;
    if (hadChoice) reloadPlaylistRows();
    t.reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::None);
    playlistNameTextField_->becomeFirstResponder();
    updateDoneButton();
}

void ZeltoMediaAddToPlaylistViewController::textFieldDidEndEditing(ui::TextField&) {
    if (!trimmedTitle().empty()) selection_ = kNoSelection;
    if (tableView_) tableView_->reloadData();
}

bool ZeltoMediaAddToPlaylistViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZeltoMediaAddToPlaylistViewController::actionDone() {
    if (selection_ != kNoSelection && selection_ < playlists_.size()) {
        playlists_[selection_]->addItems(mediaItems_);
    } else {
        std::string title = trimmedTitle();
        if (title.empty()) return;
        if (ZeltoMediaPlaylistCreation::titleIsTaken(title)) {
            auto alert = ns::make<ui::AlertView>("", text("Music or Video playlist with such name already exists"),
                                                 ns::Weak<ui::AlertViewDelegate>(), text("OK"));
            alert->show();
            return;
        }
        // While the library is busy the screen stays open with the title typed.
        auto playlist = ZeltoMediaPlaylistCreation::newPlaylistOrTellBusy();
        if (!playlist) return;
        playlist->setTitle(title);
        playlist->setContentType(mediaItems_.empty() ? std::string(ZeltoMediaPlaylistContentAudio)
                                                     : mediaItems_.back()->type());
        playlist->addItems(mediaItems_);
        // Not saved: the screen stays open with the title typed, after the alert.
        if (!ZeltoMediaPlaylistCreation::savePlaylistOrRollBack(playlist)) return;
    }
    doneActionClicked_ = true;
    close();
}

void ZeltoMediaAddToPlaylistViewController::actionCancel() { close(); }

void ZeltoMediaAddToPlaylistViewController::close() {
    auto keep = self<ZeltoMediaAddToPlaylistViewController>();
    if (auto d = delegate()) d->addToPlaylistControllerDidClose(*this);
    dismissViewControllerAnimated(true);
}

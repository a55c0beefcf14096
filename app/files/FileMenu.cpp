/*
 * Builds the action sheet for one file and carries out the action picked from it. A list of tags
 * chosen by the file's media type gives the buttons their order, and a tapped button's index is
 * looked up in the same list, freshly computed, to find the handler. Export and extraction run on
 * after the sheet has gone: they put up a progress overlay and set keepAlive_ so the menu outlives
 * its owner's interest, and their completion callbacks undo both. An archive that needs a password
 * goes from completion to a prompt and from there back into fileExtract. Views and controllers are
 * reached through weak references, so handlers check that they still exist.
 */
#include "files/FileMenu.h"

#include <atomic>

#include <fmt/format.h>

#include "core/BPUtils.h"
#include "core/ZQIdleTimerManager.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "files/MDFolderViewController.h"
#include "files/MailComposer.h"
#include "files/PrintManager.h"
#include "files/TVOutViewController.h"
#include "files/ZQFileTexts.h"
#include "files/ZQFileTypes.h"
#include "files/ZQFilesServices.h"
#include "files/ZQTagEditList.h"
#include "files/viewers/MDViewer.h"
#include "files/viewers/TDImagePreviewer.h"
#include "foundation/Bundle.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "system/PhotoAlbum.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Orientation.h"
#include "uikit/TabBar.h"

using ZQFileTexts::fill;
using ZQFileTexts::text;

namespace {
// Read and set through the two free functions below. A dismissed action sheet clears it, so
// whoever shows a menu has to set it.
std::atomic<bool> gFileMenuShown{false};

std::string fileName(const std::string& path) { return ns::strings::lastPathComponent(path); }

void alert(const std::string& title, const std::string& body) {
    ZeltoMediaAlertView::showAlertWithTitle(title, body, text("OK"), {});
}

std::string cameraRollMessage() {
    auto name = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName").asString();
    return fill(text("To export photos or videos to Camera Roll, you should allow access to Photos. To allow access go "
                     "to device \"Settings\" -> \"Privacy\" -> \"Photos\" and turn ON the selector next to the %@."),
                {name});
}

// Restricted and denied count as refusal. A status not yet determined gives false, so the export
// goes ahead. Systems before 6.0 are taken as allowing access without asking for a status.
bool photoAccessRefused() {
    if (BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "6.0") < 0) return false;
    auto s = sys::PhotoAlbum::authorizationStatus();
    return s == sys::AuthorizationStatus::Restricted || s == sys::AuthorizationStatus::Denied;
}

} // namespace

bool fileMenuShown() { return gFileMenuShown; }
void setFileMenuShown(bool on) { gFileMenuShown = on; }

FileMenu::FileMenu(std::string path) : filePath_(std::move(path)) {}

// Call this once per menu: each call asks the device for orientation notifications again, while
// the destructor ends them a single time. The observers capture a weak reference, so being
// subscribed does not keep the menu alive.
void FileMenu::start() {
    auto& center = ns::NotificationCenter::defaultCenter();
    auto weak = weakSelf<FileMenu>();
    tokens_.push_back(center.addObserver(ui::DeviceOrientationDidChangeNotification, {}, [weak](const ns::Notification&) {
        if (auto m = weak.lock()) m->deviceOrientationDidChange();
    }));
    tokens_.push_back(center.addObserver(ui::ApplicationDidEnterBackgroundNotification, {},
                                         [weak](const ns::Notification&) {
                                             if (auto m = weak.lock()) m->applicationDidEnterBackground();
                                         }));
    ui::Device::currentDevice()->beginGeneratingDeviceOrientationNotifications();
}

FileMenu::~FileMenu() {
    // Tokens exist only if start() ran, so the end call is matched by a begin call. A menu that
    // was created but not started leaves the device alone.
    if (!tokens_.empty()) ui::Device::currentDevice()->endGeneratingDeviceOrientationNotifications();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    if (interactionController_) interactionController_->setDelegate({});
}

// Looked up afresh on each call and null when there is no engine, so callers must test the result.
ns::Ref<ZeltoMediaItem> FileMenu::item() const {
    auto engine = ZeltoMediaEngine::sharedEngine();
    return engine ? engine->itemForPath(filePath_) : nullptr;
}

ns::Ref<ui::ViewController> FileMenu::ownerRef() const {
    auto o = owner_.lock();
    return o ? std::static_pointer_cast<ui::ViewController>(o) : nullptr;
}

// --- composition ---

std::string FileMenu::titleForTag(int tag) {
    switch (tag) {
    case TagPlay: return text("Play");
    case TagOpen: return text("Open");
    case TagOpenIn: return text("Open in...");
    case TagExport: return text("Export to Photoroll");
    case TagExtract: return text("Extract");
    case TagSendMail: return text("Send Mail");
    case TagTVOut: return text("TV Out");
    case TagPrint: return text("Print");
    case TagAddToPlaylist: return text("Add To Playlist", "ZeltoMedia");
    case TagEditTag: return text("Edit Tag", "ZeltoMedia");
    // A tag added to one of the menu lists needs a case here and another in itemClicked.
    default: NS_ASSERT(false && "no such menu tag"); return "";
    }
}

// Chooses the list by the library item's type. A file with no item falls to the general list, even
// an archive, because the archive test is reached only for items of type "other".
std::vector<int> FileMenu::menuStructure() {
    auto i = item();
    if (!i) return menuStructureOther();
    auto type = i->type();
    if (type == ZeltoMediaItem::kVideo) return menuStructureVideo();
    if (type == ZeltoMediaItem::kAudio) return menuStructureAudio();
    if (type == ZeltoMediaItem::kImage) return menuStructureImage();
    if (type == "other" && ZQFileTypes::typeOfFile(filePath_) == ZQFileTypeArchive) return menuStructureArchive();
    return menuStructureOther();
}

std::vector<std::string> FileMenu::titlesForMenu() {
    std::vector<std::string> out;
    for (int tag : menuStructure()) out.push_back(titleForTag(tag));
    return out;
}

// TV output and export are offered only when the player can handle the file; otherwise it can just
// be handed to another program or mailed.
std::vector<int> FileMenu::menuStructureVideo() {
    if (isVideoPlayable(filePath_)) return {TagTVOut, TagOpenIn, TagExport, TagSendMail};
    return {TagOpenIn, TagSendMail};
}

std::vector<int> FileMenu::menuStructureAudio() {
    if (isAudioPlayable(filePath_)) return {TagAddToPlaylist, TagEditTag, TagOpenIn, TagSendMail};
    return {TagOpenIn, TagSendMail};
}

std::vector<int> FileMenu::menuStructureImage() { return {TagOpenIn, TagExport, TagPrint, TagSendMail}; }

std::vector<int> FileMenu::menuStructureArchive() { return {TagExtract, TagOpenIn, TagSendMail}; }

std::vector<int> FileMenu::menuStructureOther() {
    std::vector<int> tags;
    int type = ZQFileTypes::typeOfFile(filePath_);
    // Open depends on the numeric type code. A printable file of type 4 gets Open, Open in, Print,
    // Send Mail; one of type 16 gets the same list without Open.
    if ((type >= 4 && type <= 15) || type == 18) tags.push_back(TagOpen);
    tags.push_back(TagOpenIn);
    if (isFilePrintable(filePath_)) tags.push_back(TagPrint);
    tags.push_back(TagSendMail);
    return tags;
}

bool FileMenu::isVideoPlayable(const std::string& path) const { return ZQFilesServices::shared()->canPlayVideoFile(path); }
bool FileMenu::isAudioPlayable(const std::string& path) const { return ZQFilesServices::shared()->canPlayAudioFile(path); }
bool FileMenu::isFilePrintable(const std::string& path) const { return PrintManager::canPrintFile(path); }

std::vector<int> ZQFileMenuNuvalk::menuStructureVideo() {
    // Tested before playability, so such a file gets this single action whatever the player says
    // of it. The extension is lowercased first, so "LIST.M3U8" matches too.
    if (ns::strings::lowercase(ns::strings::pathExtension(filePath())) == "m3u8") return {TagAddToPlaylist};
    if (!isVideoPlayable(filePath())) return {TagOpenIn, TagSendMail};
    std::vector<int> tags{TagAddToPlaylist, TagTVOut, TagOpenIn};
    // Being playable is not enough for export here: the folder controller's own test decides as
    // well.
    if (MDFolderViewController::isFileExportable(filePath())) tags.push_back(TagExport);
    tags.push_back(TagSendMail);
    return tags;
}

std::vector<int> ZQFileMenuNuvalk::menuStructureImage() { return FileMenu::menuStructureImage(); }

// --- presentation ---

ns::Ref<ui::ActionSheet> FileMenu::makeSheet(const std::string& title) {
    auto sheet = ZeltoMediaActionSheet::initWithTitle(title, nullptr, std::nullopt, std::nullopt, {});
    sheet->setForwardedDelegate(weakSelf<FileMenu>());
    // Buttons must be added in tag order with nothing before them, since itemClicked uses the
    // button index directly as an index into the tag list.
    for (auto& t : titlesForMenu()) sheet->addButtonWithTitle(t);
    // Cancel comes last so that it shifts no other index: with four tags the actions are 0 to 3
    // and Cancel is 4.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(text("Cancel")));
    currentActionSheet_ = sheet;
    return sheet;
}

void FileMenu::showFromRectOfView(const ns::Ref<ui::View>& button, const ns::Ref<ui::TableView>& table,
                                  const ns::IndexPath& ip) {
    // On the iPad the sheet goes without a title; elsewhere it names the file.
    std::string title = BPUtils::isIPad() ? "" : fill(text("Action with %@"), {fileName(filePath_)});
    auto sheet = std::static_pointer_cast<ZeltoMediaActionSheet>(makeSheet(title));
    // The menu holds the sheet and the sheet holds this callback, so a strong capture of the menu
    // would be a cycle that frees neither. The button and the table may also be gone by the time
    // the device turns.
    ns::Weak<FileMenu> weak = weakSelf<FileMenu>();
    ns::Weak<ui::View> weakButton = button;
    ns::Weak<ui::TableView> weakTable = table;
    sheet->setOrientationDidChangeCallback([weak, weakButton, weakTable, ip] {
        auto m = weak.lock();
        auto b = weakButton.lock();
        auto t = weakTable.lock();
        if (!m || !b || !t) return;
        // Dismissed with the cancel index, which didDismissWithButtonIndex turns into -1, so
        // replacing the sheet on rotation runs no action.
        if (auto old = m->currentActionSheet_) old->dismissWithClickedButtonIndex(old->cancelButtonIndex(), false);
        // Scrolling comes before the new sheet is shown, because the sheet is anchored to the
        // button and the button moves with its row.
        if (ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation()))
            t->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        // Dismissing the old sheet can clear the flag through didDismissWithButtonIndex, so it is
        // set again for the sheet about to appear.
        setFileMenuShown(true);
        m->showFromRectOfView(b, t, ip);
    });
    sheet->showFromRect(button->bounds(), button, true);
}

void FileMenu::showFromRect(const ui::Rect& rect, const ns::Ref<ui::View>& view) {
    auto sheet = makeSheet("");
    sheet->showFromRect(rect, view, true);
}

void FileMenu::showInView(const ns::Ref<ui::View>& view) { makeSheet("")->showInView(view); }

void FileMenu::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Compared by identity, so a late dismissal of a replaced sheet does not drop the reference to
    // its successor.
    if (currentActionSheet_.get() == &sheet) currentActionSheet_.reset();
    setFileMenuShown(false);
    itemClicked(buttonIndex == sheet.cancelButtonIndex() ? -1 : buttonIndex);
}

// Takes a position in the menu, with a negative value for cancel. The tags are computed again
// here, not remembered from the sheet, so menuStructure must give the same order for the same
// file; an index past the end is ignored.
void FileMenu::itemClicked(int index) {
    if (index < 0) return;
    auto tags = menuStructure();
    if (static_cast<std::size_t>(index) >= tags.size()) return;
    // Holds the menu until the handler returns, even if the action makes the owner let go of it.
    auto keep = self<FileMenu>();
    switch (tags[static_cast<std::size_t>(index)]) {
    case TagPlay: filePlay(filePath_); break;
    case TagOpen: fileOpen(filePath_); break;
    case TagOpenIn: fileOpenIn(filePath_); break;
    case TagExport: fileExport(filePath_); break;
    case TagExtract: fileExtract(filePath_); break;
    case TagSendMail: fileSendMail(filePath_); break;
    case TagTVOut: fileTVOut(filePath_); break;
    case TagPrint: filePrint(filePath_); break;
    case TagAddToPlaylist: fileAddToPlaylist(filePath_); break;
    case TagEditTag: fileEditTag(filePath_); break;
    default: break;
    }
}

// --- play and open ---

void FileMenu::filePlay(const std::string& path) {
    auto owner = owner_.lock();
    if (!owner) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto i = engine ? engine->itemForPath(path) : nullptr;
    auto list = owner->sortedMediaItemsForPlay(path);
    // With nothing to play the player is left as it was, its current list included.
    if (list.empty()) return;
    auto services = ZQFilesServices::shared();
    // The list and the current item are set only when they differ, so choosing Play on what is
    // already loaded does not load it again.
    if (services->playerItems() != list) services->setPlayerItems(list);
    // The chosen file may be missing from the owner's list or unknown to the library; playback
    // then starts with the first item of the list.
    bool inList = i && std::find(list.begin(), list.end(), i) != list.end();
    auto target = inList ? i : list.front();
    if (services->playerCurrentItem() != target) services->setPlayerCurrentItem(target);
    services->updatePlayerDoneMode();
    services->playerPlay();
    ns::Ref<ui::ViewController> from = navigationController();
    if (!from) from = ownerRef();
    services->showPlayer(from, true);
}

void FileMenu::fileOpen(const std::string& path) {
    auto lower = ns::strings::lowercase(path);
    auto nav = navigationController();
    // GIF files go to the general viewer although they may be typed as images; other images open
    // in the previewer, where the owner's remaining pictures can be paged through.
    if (ns::strings::hasSuffix(lower, ".gif") || ZQFileTypes::typeOfFile(path) != ZQFileTypeImage) {
        auto viewer = ns::make<MDViewer>("MDViewer");
        viewer->setFilePath(path);
        if (nav) nav->pushViewController(viewer, true);
        return;
    }
    auto owner = owner_.lock();
    if (!owner) return;
    auto images = owner->sortedImagesForView(path);
    // Stays 0 when the path is not among the images, so the previewer then opens on the first one.
    unsigned start = 0;
    for (std::size_t k = 0; k < images.size(); ++k)
        if (images[k]->path() == path) {
            start = static_cast<unsigned>(k);
            break;
        }
    auto previewer = ns::make<TDImagePreviewer>();
    // With the passcode lock on, the pictures must not stay on screen behind the lock.
    if (MDSettings::instance()->passwordLock()) previewer->setHideOnBackground(true);
    auto wrapper = TDImagePreviewer::makeNavigationController(previewer);
    owner->presentViewController(wrapper, true);
    previewer->setItems(images);
    // The index refers to the list just handed over, so it has to be set after the items.
    previewer->setCurrentIndex(start, false);
}

// Tries three anchors in turn: the file's table row, the tab bar, then the owner's whole view. The
// first that exists is used, and a failure there does not move on to the next.
void FileMenu::fileOpenIn(const std::string& path, bool animated) {
    if (interactionController_) interactionController_->dismissMenuAnimated(false);
    // Kept in a member because the system does not retain this controller while its menu is up; a
    // local one would be destroyed on return.
    interactionController_ = sys::DocumentInteractionController::interactionControllerWithURL(path);
    interactionController_->setDelegate(weakSelf<FileMenu>());
    bool shown = false;
    auto table = tableView_.lock();
    if (table && indexPath_) {
        shown = interactionController_->presentOpenInMenuFromRect(table->rectForRowAtIndexPath(*indexPath_), *table,
                                                                  animated);
    } else if (auto tab = tabBarController()) {
        shown = interactionController_->presentOpenInMenuFromRect(tab->tabBar()->frame(), *tab->view(), animated);
    } else if (auto owner = ownerRef()) {
        shown = interactionController_->presentOpenInMenuFromRect(owner->view()->bounds(), *owner->view(), animated);
    }
    // Nothing was presented, so no dismissal will come to release the controller; it is dropped
    // here.
    if (!shown) {
        interactionController_.reset();
        alert("", text("Appropriate programs not found"));
    }
}

void FileMenu::documentInteractionControllerDidDismissOpenInMenu(sys::DocumentInteractionController&) {
    // Remembered for deviceOrientationDidChange, which uses it to tell a menu closed by rotation
    // from one the user closed earlier.
    interactionControllerDismissDate_ = ns::Date::now();
    interactionController_.reset();
}

void FileMenu::willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string&) {
    showActivityView();
}

void FileMenu::showActivityView() {
    auto owner = ownerRef();
    if (!owner) return;
    auto v = owner->view();
    // Created on first use and kept, so later calls only centre it again and restart it.
    if (!activityView_) {
        activityView_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        activityView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                           ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    }
    activityView_->setCenter(ui::Point(v->bounds().width() / 2, v->bounds().height() / 2));
    v->addSubview(activityView_);
    activityView_->startAnimating();
    // Blocks touches on the owner's view until hideActivityView runs; any new way out of the
    // sending state must call that.
    v->setUserInteractionEnabled(false);
}

void FileMenu::hideActivityView() {
    // With no indicator ever made there is nothing to restore, so the view's interaction setting
    // is left untouched.
    if (!activityView_) return;
    activityView_->stopAnimating();
    activityView_->removeFromSuperview();
    if (auto owner = ownerRef()) owner->view()->setUserInteractionEnabled(true);
}

void FileMenu::deviceOrientationDidChange() {
    if (!interactionControllerDismissDate_) return;
    // A menu dismissed within the last 0.2 seconds is taken as closed by the turn and comes back
    // without animation, anchored to the new layout. At 0.1 seconds it reopens; at 0.5 it stays
    // closed.
    if (ns::Date::now().timeIntervalSince(*interactionControllerDismissDate_) < 0.2) fileOpenIn(filePath_, false);
}

void FileMenu::applicationDidEnterBackground() {
    hideActivityView();
    if (MDSettings::instance()->passwordLock() && BPUtils::isIPad() && interactionController_)
        interactionController_->dismissMenuAnimated(false);
}

// --- photo album ---

ns::Ref<ZQProgressActivityView> FileMenu::addProgressOverlay(const std::string& label) {
    auto overlay = ZQProgressActivityView::loadFromNib();
    auto tab = tabBarController();
    // The tab controller's view is preferred so that the overlay covers the tab bar as well; the
    // owner's view is the fallback. With neither, the overlay is still returned and can be
    // updated, but is not on screen.
    ns::Ref<ui::View> host = tab ? tab->view() : nullptr;
    auto owner = ownerRef();
    if (!host && owner) host = owner->view();
    if (host) {
        host->addSubview(overlay);
        // A view's centre is given in its superview's coordinates, so the conversion starts from
        // the superview and not from the owner's view itself.
        if (owner && owner->view()->superview())
            overlay->setCenter(owner->view()->superview()->convertPoint(owner->view()->center(), host));
        else
            overlay->setCenter(ui::Point(host->bounds().width() / 2, host->bounds().height() / 2));
        // Touches stay off until removeProgressOverlay, so every job that adds an overlay has to
        // reach that call.
        if (tab) tab->view()->setUserInteractionEnabled(false);
    }
    overlay->textLabel()->setText(label);
    overlay->progressView()->setProgress(0);
    return overlay;
}

// Takes the member by reference and empties it, which is how later progress reports learn that the
// overlay is gone. A null overlay is accepted.
void FileMenu::removeProgressOverlay(ns::Ref<ZQProgressActivityView>& overlay) {
    if (overlay) overlay->removeFromSuperview();
    overlay.reset();
    if (auto tab = tabBarController()) tab->view()->setUserInteractionEnabled(true);
}

void FileMenu::fileExport(const std::string& path) {
    if (photoAccessRefused()) {
        alert("", cameraRollMessage());
        return;
    }
    exportProgress_ = addProgressOverlay("0/1");
    // The exporter knows the menu only as a weak delegate, so without this the menu could vanish
    // mid-export and the overlay would stay. photorollExporterDone lets go of it.
    keepAlive_ = self<FileMenu>();
    exporter_ = ns::make<BPPhotorollExporter>();
    exporter_->setDelegate(weakSelf<FileMenu>());
    exporter_->exportFile(path);
}

// Reports one file. The overlay and the exporter stay until photorollExporterDone.
void FileMenu::fileExported(BPPhotorollExporter&, const std::string& path) {
    alert("", fill("%@:\n%@", {fileName(path), text("Exported successfully")}));
}

void FileMenu::filePath(BPPhotorollExporter&, const std::string& path, const ns::Error& error) {
    alert("", fill(text("Export failed: %@"), {fill("%@:\n%@", {fileName(path), error.localizedDescription()})}));
}

void FileMenu::didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) {
    if (exportProgress_) exportProgress_->textLabel()->setText(std::to_string(done) + "/" + std::to_string(total));
}

void FileMenu::photorollExporterDone(BPPhotorollExporter&) {
    exporter_.reset();
    removeProgressOverlay(exportProgress_);
    // This may be the last reference to the menu. Handing it to a block on the main queue puts off
    // destruction until this method and its caller have returned.
    auto release = std::move(keepAlive_);
    if (release) ns::dispatch::async(ns::dispatch::mainQueue(), [release] {});
}

// --- archives ---

std::string FileMenu::uniqueFolderPath(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    // A free name is returned unchanged. If "Docs" and "Docs (1)" exist, the result is "Docs (2)".
    // Nothing is created here, so the name is not reserved.
    if (!fm.fileExistsAtPath(path)) return path;
    for (int i = 1;; ++i) {
        std::string candidate = fill("%@ (%i)", {path, std::to_string(i)});
        if (!fm.fileExistsAtPath(candidate)) return candidate;
    }
}

void FileMenu::fileExtract(const std::string& path, const std::optional<std::string>& password) {
    std::string dir = ns::strings::deletingLastPathComponent(path);
    // The system lets a program read and delete files in its Inbox but not create any there, so
    // unpacking beside the archive would fail.
    if (ns::strings::lastPathComponent(dir) == "Inbox") {
        alert("", fill(text("You can\u2019t unpack %@ file into Inbox folder, please move it to another folder"),
                       {fileName(path)}));
        return;
    }
    // The archive's name without its extension, beside the archive: "Photos.zip" goes to "Photos",
    // or to "Photos (1)" when that exists. A retry with a password works it out again.
    std::string destination = uniqueFolderPath(ns::strings::deletingPathExtension(path));
    extractProgress_ = addProgressOverlay("0 %");
    extractFilePath_ = path;
    auto engine = ZeltoMediaEngine::sharedEngine();
    // The engine is told once per extraction, not once per attempt. The bracket stays open while
    // the password is asked for, and the flag stops the retry from opening a second one. Every
    // ending must close it with didMakeSomeFileOperation or didFailFileOperation.
    if (!extractBracketOpen_ && engine) {
        engine->willMakeSomeFileOperation();
        extractBracketOpen_ = true;
    }
    // The flag pairs this with the enabling in extractCompleted, even if the setting is changed
    // while the job runs.
    if (MDSettings::instance()->disableSleepOnDownload() && !idleTimerDisabled_) {
        ZQIdleTimerManager::instance()->disableIdleTimer();
        idleTimerDisabled_ = true;
    }
    keepAlive_ = self<FileMenu>();
    if (password) DArchive::processWithPath(path, destination, self<FileMenu>(), password);
    else DArchive::processWithPath(path, destination, self<FileMenu>());
}

void FileMenu::extractProgress(const ns::Value& progress) {
    double v = progress.asDouble();
    if (!extractProgress_) return;
    // Progress is a fraction of one: 0.426 shows as "43 %". Reports arriving after the overlay was
    // removed are dropped above.
    extractProgress_->textLabel()->setText(fmt::format("{:.0f} %", v * 100));
    extractProgress_->progressView()->setProgress(static_cast<float>(v));
}

void FileMenu::extractCompleted(bool success, const std::string& folder, const std::optional<std::string>& message) {
    removeProgressOverlay(extractProgress_);
    auto engine = ZeltoMediaEngine::sharedEngine();
    // A missing password arrives as a failure with one particular message. It is neither reported
    // as an error nor allowed to close the engine's bracket, because a retry may follow.
    bool needPassword = !success && message && *message == DArchiveNeedPasswordMessage;
    if (success) {
        if (engine && extractBracketOpen_) engine->didMakeSomeFileOperation();
        extractBracketOpen_ = false;
    } else if (needPassword) {
        extractNeedPassword();
    } else {
        if (engine && extractBracketOpen_) engine->didFailFileOperation();
        extractBracketOpen_ = false;
        alert("", message.value_or(text("Can't extract file")));
    }
    // Done after the bracket is closed, so the new folder is added once the engine knows the
    // operation is over.
    if (engine && success) engine->addItemsAtFolderPath(folder);
    if (auto owner = owner_.lock()) owner->reloadItems();
    // Runs for the password case too: the device may sleep while the prompt waits, and fileExtract
    // disables the timer again on a retry.
    if (idleTimerDisabled_) {
        ZQIdleTimerManager::instance()->enableIdleTimer();
        idleTimerDisabled_ = false;
    }
    // While the password is being asked for, keepAlive_ must stay: the prompt has only a weak
    // delegate, and losing the menu would leave the bracket open. didDismissWithButtonIndex
    // releases it.
    if (!needPassword) {
        auto release = std::move(keepAlive_);
        if (release) ns::dispatch::async(ns::dispatch::mainQueue(), [release] {});
    }
}

void FileMenu::extractNeedPassword() {
    auto prompt = ns::make<ui::AlertView>(text("Enter password"), "", weakSelf<FileMenu>(), text("Cancel"),
                                          std::vector<std::string>{text("OK")});
    prompt->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    // The tag is how the dismissal handler recognises this prompt among alerts.
    prompt->setTag(kPasswordAlertTag);
    if (auto field = prompt->textFieldAtIndex(0)) {
        field->setPlaceholder(text("Enter password"));
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    }
    prompt->show();
}

void FileMenu::didDismissWithButtonIndex(ui::AlertView& a, int buttonIndex) {
    if (a.tag() != kPasswordAlertTag) return;
    // Moved to a local so that the menu survives this method on both paths. Cancelling lets it go;
    // a retry has fileExtract fill keepAlive_ again.
    auto release = std::move(keepAlive_);
    if (buttonIndex == a.cancelButtonIndex()) {
        // Cancelling ends the extraction, so the bracket left open by extractCompleted is closed
        // here as a failure.
        if (auto engine = ZeltoMediaEngine::sharedEngine(); engine && extractBracketOpen_) engine->didFailFileOperation();
        extractBracketOpen_ = false;
        if (release) ns::dispatch::async(ns::dispatch::mainQueue(), [release] {});
        return;
    }
    // The password goes to the archive exactly as typed: spaces may be part of it.
    auto field = a.textFieldAtIndex(0);
    // The path argument refers to the member that fileExtract assigns from it; assigning a string
    // to itself leaves it unchanged.
    fileExtract(extractFilePath_, field ? field->text() : std::string());
}

// --- mail, TV, print ---

void FileMenu::fileSendMail(const std::string& path) {
    ns::Error error;
    auto attributes = ns::FileManager::defaultManager().attributesOfItemAtPath(path, &error);
    double size = static_cast<double>(attributes[ns::FileSize].asInt());
    // Compared in units of 1024 * 1024 bytes without rounding: 10485760 bytes is 10, and a file a
    // fraction above the limit is refused. The figure in the message is written out separately and
    // must be changed together with kMailLimitMB.
    if (size / 1024 / 1024 > kMailLimitMB) {
        ZeltoMediaAlertView::showAlertWithTitle(
            text("Cannot Email File"), fill(text("The maximum size of file attachment is limited to %.0f MB"), {"15"}),
            text("OK"), {});
        return;
    }
    auto owner = ownerRef();
    if (!MailComposer::composeMailWithContentsOfFile(path, owner)) alert("", text("Cannot Email File"));
}

void FileMenu::fileTVOut(const std::string& path) {
    auto services = ZQFilesServices::shared();
    // The shared player is stopped first so that it does not go on playing beside the file sent to
    // the TV screen.
    if (services->isPlayerPlaying()) services->playerStop();
    auto tv = ns::make<TVOutViewController>();
    if (auto nav = navigationController()) nav->pushViewController(tv, true);
    tv->loadFile(path);
}

// The rectangle is where the print panel is anchored: the tab bar if there is one, else the
// owner's view. With neither, nothing is printed.
void FileMenu::filePrint(const std::string& path) {
    auto tab = tabBarController();
    if (tab) {
        PrintManager::printFile(path, tab->tabBar()->frame(), tab->view());
    } else if (auto owner = ownerRef()) {
        PrintManager::printFile(path, owner->view()->bounds(), owner->view());
    }
}

// Works on the menu's own file, which is also the path itemClicked passes. A file unknown to the
// library has no item to add, so nothing happens.
void FileMenu::fileAddToPlaylist(const std::string&) {
    auto i = item();
    if (i) ZQFilesServices::shared()->presentAddToPlaylist({i}, ownerRef());
}

void FileMenu::fileEditTag(const std::string&) {
    auto owner = owner_.lock();
    if (!owner) return;
    // Kept in a member and reused, so the list outlives this call while it is on screen.
    if (!tagEditList_) tagEditList_ = ns::make<ZQTagEditList>();
    tagEditList_->present(ownerRef(), owner->sortedAudioItemsForTagEdit(filePath_), item(), false);
}

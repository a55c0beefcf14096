/*
 * Fills a string dictionary with the tags of one library object, or with the values shared by a
 * selection, and drives the editor screen around it: header, moving to a neighbour, saving and
 * closing. A single object and a selection replace each other, and both loading paths end by
 * copying the loaded dictionary as the original to compare with. The delegate supplies the item
 * count, the index and the neighbours, and it is dropped on closing. Moving on and finishing both
 * check the file name, save the changes, write the tags into the file, and then go to the next
 * object or hide.
 */
#include "tageditor/ZeltoMediaTagEditViewController.h"

#include <algorithm>
#include <set>

#include "core/widgets/ZeltoMediaActionSheet.h"
#include "foundation/Container.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "tageditor/NSNumber+ZeltoMediaUtils.h"
#include "tageditor/ZeltoMediaAutocompletionTableView.h"
#include "tageditor/ZeltoMediaTagEditLyricsTableViewCell.h"
#include "tageditor/ZeltoMediaTagEditMultiValueViewController.h"
#include "tageditor/ZeltoMediaTagEditValueTableViewCell.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Layer.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextView.h"
#include "uikit/Window.h"

namespace {

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

// A missing key reads as an empty string, so use hasKey where absent and empty must be told apart.
std::string tagString(const ZeltoMediaTagEditViewController::TagDictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.asString();
}

bool hasKey(const ZeltoMediaTagEditViewController::TagDictionary& d, const std::string& key) {
    return d.find(key) != d.end();
}

// Gives null for a null input as well as for an object of another type, so the type chains below
// need no separate null check.
template <class T> ns::Ref<T> as(const ns::Ref<ns::Object>& o) { return std::dynamic_pointer_cast<T>(o); }

ZeltoMediaTagEditViewController::Kind kindOf(const ns::Ref<ns::Object>& o) {
    using K = ZeltoMediaTagEditViewController::Kind;
    if (as<ZeltoMediaItem>(o)) return K::Item;
    if (as<ZeltoMediaAlbum>(o)) return K::Album;
    if (as<ZeltoMediaArtist>(o)) return K::Artist;
    if (as<ZeltoMediaSinger>(o)) return K::Singer;
    return K::None;
}

// One distinct value, else the marker.
std::string sharedValue(const std::set<std::string>& values) {
    // An empty string counts as a value of its own: {"", "Abc"} gives the marker, while {""} gives
    // an empty string. An empty set gives the marker too.
    return values.size() == 1 ? *values.begin() : std::string(ZeltoMediaMultipleValuesMarker);
}

// A missing object becomes an empty string, so "no singer" takes part in the comparison of
// distinct values instead of being skipped.
std::string standardTitleOf(const ns::Ref<ZeltoMediaGroupingObject>& o) { return o ? o->standardTitle() : ""; }

// The year rule: one distinct year stored unless 0, several (or none) the marker.
void storeYear(ZeltoMediaTagEditViewController::TagDictionary& tags, const std::set<std::uint32_t>& years) {
    if (years.size() == 1) {
        // With {1999} the tag is "1999" and with {0} no key is stored. Zero still counts as
        // distinct, so {0, 1999} takes the other branch.
        if (*years.begin() != 0) tags["year"] = std::to_string(*years.begin());
    } else {
        tags["year"] = ZeltoMediaMultipleValuesMarker;
    }
}


} // namespace

ZeltoMediaTagEditViewController::ZeltoMediaTagEditViewController() {
    // True is the resting state: writeTagsOfCurrentItem puts it back after each call, so setting
    // it to false skips a single write.
    writeTags_ = true;
    backgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    thumbsCachePath_ = ns::strings::appendingPathComponent(caches.empty() ? ns::TemporaryDirectory() : caches.front(),
                                                           "MediaLocalImageThumbs");
    // Removes thumbnails left by an earlier editor before this one starts. The destructor clears
    // the same directory again.
    ns::FileManager::defaultManager().removeItemAtPath(thumbsCachePath_);
}

ZeltoMediaTagEditViewController::~ZeltoMediaTagEditViewController() {
    ns::FileManager::defaultManager().removeItemAtPath(thumbsCachePath_);
    removeObservers();
    // A background task that was begun must be ended, even if the controller goes away before the
    // app becomes active again.
    if (backgndTaskIdentifier_ != ui::BackgroundTaskInvalid)
        ui::Application::sharedApplication()->endBackgroundTask(backgndTaskIdentifier_);
}

void ZeltoMediaTagEditViewController::installAsTagEditor() {
    ZeltoMediaTagEditorServices::install([] { return ns::make<ZeltoMediaTagEditViewController>(); });
}

// The single object takes precedence. For a selection the last object decides, which matches the
// choice made in setMultiItems.
ZeltoMediaTagEditViewController::Kind ZeltoMediaTagEditViewController::kind() const {
    if (currentItem_) return kindOf(currentItem_);
    if (!multiItems_.empty()) return kindOf(multiItems_.back());
    return Kind::None;
}

unsigned ZeltoMediaTagEditViewController::supportedInterfaceOrientations() { return ui::InterfaceOrientationMaskAll; }

// --- loading ---

void ZeltoMediaTagEditViewController::setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& delegate) {
    // Title, position and the neighbour buttons depend on the delegate's answers, so the header is
    // rebuilt as soon as it changes.
    delegate_ = delegate;
    updateData();
    if (tableView_) tableView_->reloadData();
}

// Switches the editor to one object and discards the tags held for the previous one, so changes
// worth keeping must be saved before the call.
void ZeltoMediaTagEditViewController::setCurrentItem(const ns::Ref<ns::Object>& object) {
    // Asking for the view loads it on demand, which lets the artwork and table views exist before
    // they are filled below.
    view();
    if (object) multiItems_.clear();
    // Setting the same object again keeps the tags as edited. A caller that needs a fresh load has
    // to null currentItem_ first, as reload does.
    if (object == currentItem_) return;
    severalCovers_ = false;
    someThingWasModified_ = false;
    currentItem_ = object;
    tags_->clear();
    originalTags_.clear();
    loadTagsForCurrentItem();
    // The copy is taken after loading and before any edit, so it holds the state that later edits
    // can be compared with.
    originalTags_ = *tags_;
    updateData();
    // The index is remembered because it can no longer be asked for once the object has been
    // removed; reload uses it to find a replacement.
    if (auto d = delegate_.lock()) lastIndex_ = d->tagEditorNeedsIndexOfItem(*this, currentItem_);
    if (tableView_) tableView_->reloadData();
}

// Expects tags_ to be empty: absent values such as a zero year, a zero track or empty lyrics get
// no key, so an old entry would otherwise survive. Each kind of object fills its own set of keys,
// and a null object fills none.
void ZeltoMediaTagEditViewController::loadTagsForCurrentItem() {
    auto& tags = *tags_;
    if (auto item = as<ZeltoMediaItem>(currentItem_)) {
        tags["title"] = item->standardTitle();
        if (auto singer = item->singer()) tags["singer"] = singer->standardTitle();
        auto album = item->album();
        if (album) {
            if (auto artist = album->artist()) tags["artist"] = artist->standardTitle();
            tags["album"] = album->standardTitle();
            if (album->year() != 0) tags["year"] = std::to_string(album->year());
        }
        if (item->track() != 0) tags["track"] = std::to_string(item->track());
        if (!item->lyrics().empty()) tags["lyrics"] = item->lyrics();
        if (!item->legalLyrics().empty()) tags["legal_lyrics"] = item->legalLyrics();
        tags["filename"] = item->lastPathComponentWithoutExtension();
        tags["origfilename"] = item->lastPathComponentWithoutExtension();
        if (item->playsCount() != 0) tags["plays"] = std::to_string(item->playsCount());
        tags["size"] = ZeltoMediaNumberUtils::trackFileSizeString(item->size());
        tags["kind"] = ns::strings::uppercase(ns::strings::pathExtension(item->lastPathComponent()));
        tags["duration"] = ZeltoMediaNumberUtils::trackDurationString(item->duration());
        // Integer division drops the remainder: 320000 becomes "320 KBps" and 127999 becomes "127
        // KBps".
        tags["bitrate"] = std::to_string(item->bitrate() / 1000) + " KBps";
        if (artworkView_) artworkView_->setHidden(false);
        auto data = album ? album->artwork() : ns::Bytes();
        auto image = data.empty() ? nullptr : ui::Image::imageWithData(data);
        setCover(image);
        // Separates artwork that exists but does not decode from no artwork at all; the cover
        // image is null in both cases.
        undecodableArtwork_ = !data.empty() && !image;
    } else if (auto album = as<ZeltoMediaAlbum>(currentItem_)) {
        std::set<std::string> singers;
        // The singer comes from the album's items. Items without one add an empty string, so a mix
        // of one singer and none shows the marker, as does an album with no items.
        for (auto& i : album->items()) singers.insert(standardTitleOf(i->singer()));
        tags["singer"] = singers.size() == 1 ? *singers.begin() : std::string(ZeltoMediaMultipleValuesMarker);
        if (auto artist = album->artist()) tags["artist"] = artist->standardTitle();
        tags["album"] = album->standardTitle();
        if (album->year() != 0) tags["year"] = std::to_string(album->year());
        if (artworkView_) artworkView_->setHidden(false);
        auto data = album->artwork();
        auto image = data.empty() ? nullptr : ui::Image::imageWithData(data);
        setCover(image);
        undecodableArtwork_ = !data.empty() && !image;
    } else if (auto artist = as<ZeltoMediaArtist>(currentItem_)) {
        std::set<std::string> singers;
        for (auto& i : artist->items()) singers.insert(standardTitleOf(i->singer()));
        tags["singer"] = singers.size() == 1 ? *singers.begin() : std::string(ZeltoMediaMultipleValuesMarker);
        tags["artist"] = artist->standardTitle();
        if (artworkView_) artworkView_->setHidden(true);
    } else if (auto singer = as<ZeltoMediaSinger>(currentItem_)) {
        tags["singer"] = singer->standardTitle();
        if (artworkView_) artworkView_->setHidden(true);
    }
}

// Loads the values that a selection has in common. The last object picks the kind, and objects of
// another kind are skipped by the casts. An empty selection leaves the dictionary empty.
void ZeltoMediaTagEditViewController::setMultiItems(const std::vector<ns::Ref<ns::Object>>& objects) {
    view();
    currentItem_ = nullptr;
    someThingWasModified_ = false;
    multiItems_ = objects;
    severalCovers_ = false;
    tags_->clear();
    originalTags_.clear();
    auto& tags = *tags_;
    if (!objects.empty()) {
        switch (kindOf(objects.back())) {
        case Kind::Item: {
            std::set<std::string> singers, artists, albums;
            std::set<std::uint32_t> years;
            for (auto& o : objects) {
                auto item = as<ZeltoMediaItem>(o);
                if (!item) continue;
                singers.insert(standardTitleOf(item->singer()));
                auto album = item->album();
                artists.insert(album ? standardTitleOf(album->artist()) : "");
                albums.insert(standardTitleOf(album));
                // An item without an album adds empty artist and album names but no year. One item
                // from a 1999 album plus one without an album therefore gives the marker for the
                // album and "1999" for the year.
                if (album) years.insert(album->year());
            }
            tags["singer"] = sharedValue(singers);
            tags["artist"] = sharedValue(artists);
            tags["album"] = sharedValue(albums);
            storeYear(tags, years);
            break;
        }
        case Kind::Album: {
            std::set<std::string> artists, albums;
            std::set<std::uint32_t> years;
            // A single album with artwork is enough to set the flag; the covers are not compared
            // with each other.
            for (auto& o : objects)
                if (auto album = as<ZeltoMediaAlbum>(o); album && !album->artwork().empty()) severalCovers_ = true;
            for (auto& o : objects) {
                auto album = as<ZeltoMediaAlbum>(o);
                if (!album) continue;
                artists.insert(standardTitleOf(album->artist()));
                albums.insert(album->standardTitle());
                years.insert(album->year());
            }
            tags["artist"] = sharedValue(artists);
            tags["album"] = sharedValue(albums);
            storeYear(tags, years);
            break;
        }
        case Kind::Artist: {
            std::set<std::string> singers, artists;
            for (auto& o : objects) {
                auto artist = as<ZeltoMediaArtist>(o);
                if (!artist) continue;
                // Takes the artist's own singer list instead of walking the items. An artist with
                // no singers adds nothing, and if none of them has any, the empty set yields the
                // marker.
                for (auto& s : artist->singers()) singers.insert(s->standardTitle());
                artists.insert(artist->standardTitle());
            }
            tags["singer"] = sharedValue(singers);
            tags["artist"] = sharedValue(artists);
            break;
        }
        case Kind::Singer: {
            std::set<std::string> singers;
            for (auto& o : objects)
                if (auto s = as<ZeltoMediaSinger>(o)) singers.insert(s->standardTitle());
            tags["singer"] = sharedValue(singers);
            break;
        }
        case Kind::None: break;
        }
        bool albums = kindOf(objects.back()) == Kind::Album;
        if (artworkView_) artworkView_->setHidden(!albums);
        // No single cover stands for several albums, so the button starts out blank and any cover
        // from the previous object is forgotten.
        if (albums) {
            cover_ = nullptr;
            coverPresent_ = false;
            drawCoverButton(nullptr);
        }
    }
    originalTags_ = tags;
    // A selection has no position in the delegate's list, so the index of an earlier single object
    // must not linger.
    lastIndex_ = kAllBits;
    updateData();
    if (tableView_) tableView_->reloadData();
}

// Reacts to library changes. While the object still exists, or during a multi edit, just the
// header is refreshed and the tags being edited stay untouched.
void ZeltoMediaTagEditViewController::reload() {
    bool removed = false;
    if (auto item = as<ZeltoMediaItem>(currentItem_)) removed = item->isRemoved() || item->isDeleted();
    else if (auto g = as<ZeltoMediaGroupingObject>(currentItem_)) removed = g->isRemoved() || g->isDeleted();
    if (!removed) {
        updateData();
        return;
    }
    auto d = delegate_.lock();
    if (d && d->tagEditornNeedsNumberOfItems(*this) != 0) {
        ns::Ref<ns::Object> next;
        // Tries the old index first: if B is removed from A, B, C and the list closes up, index 1
        // now yields C. The delegate's next item is the fallback.
        if (auto at = d->tagEditorQueryItemAtIndex(*this, lastIndex_)) next = *at;
        if (!next) next = d->tagEditorQueryNext(*this);
        if (next) {
            // The removed object is gone: load the new one even if it compares equal.
            currentItem_ = nullptr;
            setCurrentItem(next);
        }
    } else {
        // With no delegate or no items left there is nothing to move to, so the editor closes.
        hide();
    }
}

// --- header ---

void ZeltoMediaTagEditViewController::updateData() {
    auto d = delegate_.lock();
    auto nav = navigationItem();
    if (d && currentItem_) {
        unsigned count = d->tagEditornNeedsNumberOfItems(*this);
        unsigned index = d->tagEditorNeedsIndexOfItem(*this, currentItem_);
        // The index is zero-based and the display one-based: index 2 of 5 items reads "3/5".
        // Without a position label this text goes into the title, unless there are fewer than two
        // items.
        std::string position = std::to_string(index + 1) + "/" + std::to_string(count);
        if (positionLabel_) {
            nav->setTitle(text("Tag Editor"));
            positionLabel_->setText(position);
        } else {
            nav->setTitle(count < 2 ? text("Tag Editor") : position);
        }
    } else {
        if (positionLabel_) positionLabel_->setText("");
        // A selection of one object keeps the ordinary title; "Multi Edit" starts at two.
        nav->setTitle(multiItems_.size() < 2 ? text("Tag Editor") : text("Multi Edit"));
    }
    bool multi = isMultiEdit();
    unsigned count = d ? d->tagEditornNeedsNumberOfItems(*this) : 0;
    // Both buttons are off during a multi edit, and a delegate that gives no answer counts as a no
    // here.
    bool prev = !multi && d && count != 0 && d->tagEditorCanQueryPrevious(*this).value_or(false);
    bool next = !multi && d && count != 0 && d->tagEditorCanQueryNext(*this).value_or(false);
    if (prevButton_) {
        prevButton_->setEnabled(prev);
        prevButton_->setHidden(!prev);
    }
    if (nextButton_) {
        nextButton_->setEnabled(next);
        nextButton_->setHidden(!next);
    }
    if (positionLabel_) positionLabel_->setHidden(!prev && !next);
    updateSeveralCoversNote();
}

// --- navigation and closing ---

void ZeltoMediaTagEditViewController::endAllEditing() {
    // Checks for an existing view first, because view() would load one just to find nothing in
    // edit.
    if (!viewPtrOrNull()) return;
    std::vector<ns::Ref<ui::View>> stack{view()};
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        if (v->isFirstResponder()) v->resignFirstResponder();
        auto subs = v->subviews();
        // Children are pushed in reverse so that the first subview is popped first, which visits
        // the tree depth-first in its natural order without recursion.
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
    }
}

// Writes to the file for a single item only; albums, artists, singers and selections fail the cast
// and pass through. The flag is restored before the early return, so it is reset whether or not a
// write happens.
void ZeltoMediaTagEditViewController::writeTagsOfCurrentItem() {
    auto item = as<ZeltoMediaItem>(currentItem_);
    bool write = item && writeTags_;
    writeTags_ = true;
    if (!write || item->syncToFile()) return;
    // The library keeps the tags; only the file could not take them.
    auto alert = ns::make<ui::AlertView>(item->lastPathComponent(), text("The tags could not be written into the file"),
                                         ns::Weak<ui::AlertViewDelegate>(), text("OK"));
    alert->show();
}

void ZeltoMediaTagEditViewController::buttonAction(const ns::Ref<ui::Button>& sender) {
    // Editing ends before the name is checked and the tags are saved, so a field still in edit can
    // finish first.
    endAllEditing();
    bool previous = sender == prevButton_;
    auto d = delegate_.lock();
    if (d) {
        auto can = previous ? d->tagEditorCanQueryPrevious(*this) : d->tagEditorCanQueryNext(*this);
        // Only an explicit no stops the move. If the delegate gives no answer, the query after
        // saving decides whether there is a neighbour.
        if (can && !*can) return;
    }
    if (!validateFileName()) return;
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    saveChanges([weak, previous] {
        auto s = weak.lock();
        if (!s) return;
        // Must come before setCurrentItem, because it works on currentItem_, which the move
        // replaces.
        s->writeTagsOfCurrentItem();
        auto d = s->delegate_.lock();
        if (!d) return;
        auto next = previous ? d->tagEditorQueryPrevious(*s) : d->tagEditorQueryNext(*s);
        if (next) {
            s->setCurrentItem(next);
            s->updateData();
        }
    });
}

void ZeltoMediaTagEditViewController::doneButtonAction() {
    // Checked before interaction is blocked: a refused name returns from here, and no matching end
    // call would follow.
    if (!validateFileName()) return;
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    endAllEditing();
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    // The controller is held weakly during the half-second wait. If it is gone by then, the block
    // on interaction still has to be lifted.
    ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (!s) {
            ui::Application::sharedApplication()->endIgnoringInteractionEvents();
            return;
        }
        auto window = s->view()->window();
        auto overlay = ns::make<ui::View>(ui::Rect(0, 0, 120, 120));
        overlay->setBackgroundColor(ui::Color::colorWithWhite(0, 0.4));
        overlay->layer()->setCornerRadius(10);
        auto spinner = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->setCenter(ui::Point(60, 60));
        overlay->addSubview(spinner);
        spinner->startAnimating();
        if (window) {
            // Centres the overlay in the window: 320 by 480 gives the point (160, 240). The
            // spinner sits at (60, 60), the middle of the 120-point square.
            overlay->setCenter(ui::Point(window->bounds().width() / 2, window->bounds().height() / 2));
            window->addSubview(overlay);
        }
        s->doneActivity_ = overlay;
        // A zero delay queues the call for a later pass of the run loop, which gives the spinner a
        // chance to appear before saving starts.
        ns::performSelector(s.get(), "done", 0, [weak] {
            if (auto s = weak.lock()) s->done();
        });
    });
}

void ZeltoMediaTagEditViewController::done() {
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    // Shared ending for both paths below: removes the overlay, lets interaction resume, and queues
    // hide instead of calling it inside the save callback.
    auto finish = [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->doneClicked_ = true;
        if (s->doneActivity_) s->doneActivity_->removeFromSuperview();
        s->doneActivity_ = nullptr;
        ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        ns::performSelector(s.get(), "hide", 0, [weak] {
            if (auto s = weak.lock()) s->hide();
        });
    };
    if (!currentItem_ && multiItems_.empty()) {
        finish();
        return;
    }
    // The file is written after the changes are saved and before the overlay goes. For a selection
    // currentItem_ is null, so the write step does nothing.
    saveChanges([weak, finish] {
        if (auto s = weak.lock()) s->writeTagsOfCurrentItem();
        finish();
    });
}

void ZeltoMediaTagEditViewController::hide() {
    if (auto d = delegate_.lock()) d->tagEditorDidClose(*this);
    // Dropping the delegate after telling it means that a later hide or cancel does not report the
    // closing twice.
    delegate_.reset();
    // Saves the managed object context as part of closing, a step that cancelButtonAction leaves
    // out. After a multi edit there is no current object, so no context is reached from here.
    if (auto mo = as<cd::ManagedObject>(currentItem_)) {
        if (auto ctx = mo->managedObjectContext()) ctx->save();
    }
    dismissViewControllerAnimated(true);
}

// Leaves without calling saveChanges, so edits held in tags_ are not applied by this path.
void ZeltoMediaTagEditViewController::cancelButtonAction() {
    if (auto d = delegate_.lock()) d->tagEditorDidClose(*this);
    delegate_.reset();
    dismissViewControllerAnimated(true);
}

// Keeps the folder and extension and swaps the name: "/Music/a.mp3" with the filename tag "b"
// gives "/Music/b.mp3". A file without an extension gets no trailing dot.
std::string ZeltoMediaTagEditViewController::newPathForFilename(const ns::Ref<ZeltoMediaItem>& item) const {
    std::string old = item->path();
    std::string ext = ns::strings::pathExtension(old);
    std::string name = tagString(*tags_, "filename");
    if (!ext.empty()) name += "." + ext;
    return ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(old), name);
}

// Returns false only when the new name is already taken, after showing an alert. Objects that are
// not items, or that have no filename tag, pass.
bool ZeltoMediaTagEditViewController::validateFileName() {
    auto item = as<ZeltoMediaItem>(currentItem_);
    if (!item || !hasKey(*tags_, "filename")) return true;
    // An unchanged name has to pass before the existence check, which would otherwise find the
    // item's own file and report a clash.
    if (tagString(*tags_, "filename") == item->lastPathComponentWithoutExtension()) return true;
    std::string newPath = newPathForFilename(item);
    if (!ns::FileManager::defaultManager().fileExistsAtPath(newPath)) return true;
    auto alert = ns::make<ui::AlertView>(ns::strings::lastPathComponent(newPath),
                                         text("File with the same name already exists"), ns::Weak<ui::AlertViewDelegate>(),
                                         text("OK"));
    alert->show();
    return false;
}

void ZeltoMediaTagEditViewController::applicationDidEnterBackground() {
    auto app = ui::Application::sharedApplication();
    // At most one task is held at a time; a second begin would overwrite the identifier needed to
    // end the first.
    if (backgndTaskIdentifier_ != ui::BackgroundTaskInvalid) return;
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    backgndTaskIdentifier_ = app->beginBackgroundTaskWithExpirationHandler([weak] {
        auto s = weak.lock();
        if (!s) return;
        ui::Application::sharedApplication()->endBackgroundTask(s->backgndTaskIdentifier_);
        // Resetting the identifier keeps applicationDidBecomeActive and the destructor from ending
        // the expired task again.
        s->backgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    });
}

// Ends the task begun on entering the background. It does nothing if none was begun or if the
// expiration handler has already ended it.
void ZeltoMediaTagEditViewController::applicationDidBecomeActive() {
    if (backgndTaskIdentifier_ == ui::BackgroundTaskInvalid) return;
    ui::Application::sharedApplication()->endBackgroundTask(backgndTaskIdentifier_);
    backgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
}

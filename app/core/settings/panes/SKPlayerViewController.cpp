/*
 * Connects the player settings pane to the stored settings and to the running player. Getters for
 * the switches read MDSettings each time, while a switch handler writes the new value there and
 * also passes it to the player through the shared Services object, so it takes effect without a
 * restart. The fade-in row differs: its length lives with the player and is chosen in a separate
 * picker. While its view is loaded, the pane also listens for a cancelled update of the iPod
 * library, which switches that import off again.
 */
#include "core/settings/panes/SKPlayerViewController.h"

#include <mutex>

#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKFadeInControllerViewController.h"
#include "core/settings/kit/SKPaneBindings.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

namespace {

std::string text(const std::string& key, const char* table = "Trovane") { return ns::localized(key, table); }

void registerPaneKeys() {
    // The names apply to the whole class, so they are added once, on the first construction,
    // however many panes are made later.
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKPlayerViewController;
        namespace b = SKPaneBindings;
        // The strings must match the names used by the pane file; the member pointers beside them
        // can change freely.
        b::toggle("iPodMusicLibraryEnabled", &P::iPodMusicLibraryEnabled, "IPodMusicLibrarySwitch",
                  &P::didChangeIPodMusicLibrarySwitchWithValue);
        b::toggle("lyricsEnabled", &P::lyricsEnabled, "LyricsSwitch", &P::didChangeLyricsSwitchWithValue);
        b::toggle("playVideoInBackgroundEnabled", &P::playVideoInBackgroundEnabled, "PlayVideoInBackgroundSwitch",
                  &P::didChangePlayVideoInBackgroundSwitchWithValue);
        b::toggle("albumCoversEnabled", &P::albumCoversEnabled, "AlbumCoversSwitch",
                  &P::didChangeAlbumCoversSwitchWithValue);
        b::toggle("searchCoversEnabled", &P::searchCoversEnabled, "SearchCoversSwitch",
                  &P::didChangeSearchCoversSwitchWithValue);
        b::toggle("gestureEnabled", &P::gestureEnabled, "GestureSwitch", &P::didChangeGestureSwitchWithValue);
        b::toggle("coverFlowEnabled", &P::coverFlowEnabled, "CoverFlowSwitch", &P::didChangeCoverFlowSwitchWithValue);
        b::condition("isIPodLibrary", &P::isIPodLibrary);
        b::condition("isLyrics", &P::isLyrics);
        b::condition("isCovers", &P::isCovers);
        b::condition("isSwipeGesture", &P::isSwipeGesture);
        b::condition("isCoverFlow", &P::isCoverFlow);
        b::condition("isFadeIn", &P::isFadeIn);
        b::keyPath("titleString", &P::titleString);
        b::keyPath("footer", &P::footer);
        b::keyPath("lyricsString", &P::lyricsString);
        b::keyPath("playVideoInBackgroundString", &P::playVideoInBackgroundString);
        b::keyPath("continueVideoPlaybackInBackgroundFooterText", &P::continueVideoPlaybackInBackgroundFooterText);
        b::keyPath("fadeInCount", &P::fadeInCount);
        b::action("fadeInAction", &P::fadeInAction);
    });
}

// The pane file names this class; the shell's services keep this file in the program.
const bool registered = [] {
    // Evaluated during static initialization, which makes the class available by name before a
    // pane exists.
    SKViewController::registerClass<SKPlayerViewController>("SKPlayerViewController");
    return true;
}();

using Services = SKPlayerViewController::Services;

} // namespace

ns::Ref<Services> Services::shared() { return ns::Singleton<Services>::get(); }

void Services::setShared(ns::Ref<Services> services) {
    // Passing null installs a plain Services object, so the handlers below can call through
    // shared() without testing for null.
    ns::Singleton<Services>::set(services ? std::move(services) : ns::make<Services>());
}

SKPlayerViewController::SKPlayerViewController() {
    (void)registered;
    registerPaneKeys();
}

SKPlayerViewController::~SKPlayerViewController() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::string SKPlayerViewController::titleString() const { return text("Player"); }

bool SKPlayerViewController::iPodMusicLibraryEnabled() const { return MDSettings::instance()->enableIPodImport() != 0; }

void SKPlayerViewController::didChangeIPodMusicLibrarySwitchWithValue(const ns::Value& value) {
    // The order matters: the setting is stored, then the player learns whether to include the iPod
    // items, and only then is the library updated. An update started earlier would still work with
    // the old choice. If the update is cancelled, _reloadTable() takes the choice back.
    bool on = value.asBool();
    SKPaneBindings::storeSwitch(&MDSettings::setEnableIPodImport, on);
    auto services = Services::shared();
    services->setIncludeItemsFromIpodLibrary(on);
    services->updateLibraryForcebly();
}

std::string SKPlayerViewController::footer() const {
    return text("Turn On for playing songs from Music App. Note: you can't delete or edit this songs, they wount be "
                "coped in our app.");
}

std::string SKPlayerViewController::lyricsString() const { return text("Lyrics", "ZeltoMedia"); }

bool SKPlayerViewController::lyricsEnabled() const { return MDSettings::instance()->loadLyrics() != 0; }

void SKPlayerViewController::didChangeLyricsSwitchWithValue(const ns::Value& value) {
    // The setting serves later reads by this pane, while the call to Services changes the player
    // that is running now. The search, gesture and cover flow handlers below work in the same two
    // steps.
    SKPaneBindings::storeSwitch(&MDSettings::setLoadLyrics, value.asBool());
    Services::shared()->setEnableLyricsLoading(value.asBool());
}

std::string SKPlayerViewController::playVideoInBackgroundString() const {
    return text("Play Video In Background", "ZeltoMedia");
}

bool SKPlayerViewController::playVideoInBackgroundEnabled() const {
    return MDSettings::instance()->playVideoInBackground() != 0;
}

void SKPlayerViewController::didChangePlayVideoInBackgroundSwitchWithValue(const ns::Value& value) {
    // The player reads the setting when it updates its Done button, before the save.
    auto settings = MDSettings::instance();
    settings->setPlayVideoInBackground(value.asBool() ? 1 : 0);
    Services::shared()->updateDoneMode();
    settings->save();
}

std::string SKPlayerViewController::continueVideoPlaybackInBackgroundFooterText() const {
    std::string format = text("Turn on to continue video playback in the background %@");
    std::string types = "(mp4, mov, m4v, m3u8)";
    auto at = format.find("%@");
    // A translation without the marker is shown as it is, without the list of types.
    if (at == std::string::npos) return format;
    // The 2 is the length of "%@". A text ending in "background %@" becomes "background (mp4, mov,
    // m4v, m3u8)".
    return format.replace(at, 2, types);
}

bool SKPlayerViewController::albumCoversEnabled() const { return MDSettings::instance()->albumCovers() != 0; }

void SKPlayerViewController::didChangeAlbumCoversSwitchWithValue(const ns::Value& value) {
    bool on = value.asBool();
    // A repeated value ends here, so it neither reaches the player again nor resets the online
    // search.
    if (on == albumCoversEnabled()) return;
    auto services = Services::shared();
    SKPaneBindings::storeSwitch(&MDSettings::setAlbumCovers, on);
    services->setEnableCoverArtLoading(on);
    if (on) return;
    // No online search without cover art; switching covers on leaves it off.
    SKPaneBindings::storeSwitch(&MDSettings::setAlbumCoversOnline, false);
    // The player has its own online flag, so it is told separately from the setting stored above.
    services->setEnableCoverArtOnlineLoading(false);
    // Online search has just been changed behind the table's back, and the reload makes its rows
    // read their values again. Without a loaded view there is nothing to refresh.
    if (isViewLoaded()) tableView()->reloadData();
}

bool SKPlayerViewController::searchCoversEnabled() const { return MDSettings::instance()->albumCoversOnline() != 0; }

void SKPlayerViewController::didChangeSearchCoversSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setAlbumCoversOnline, value.asBool());
    Services::shared()->setEnableCoverArtOnlineLoading(value.asBool());
}

bool SKPlayerViewController::gestureEnabled() const { return MDSettings::instance()->enableSwipeGesture() != 0; }

void SKPlayerViewController::didChangeGestureSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setEnableSwipeGesture, value.asBool());
    Services::shared()->setEnableSwipeGesture(value.asBool());
}

bool SKPlayerViewController::coverFlowEnabled() const { return MDSettings::instance()->enableCoverflow() != 0; }

void SKPlayerViewController::didChangeCoverFlowSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setEnableCoverflow, value.asBool());
    Services::shared()->setEnableCoverflow(value.asBool());
}

std::string SKPlayerViewController::fadeInCount() const {
    // Worked out from the player's state on each read: a fade-in of 7 seconds gives "7" and the
    // localized "sec", a disabled one the localized "Off".
    return SKFadeInControllerViewController::textForSeconds(SKFadeInControllerViewController::currentSeconds());
}

void SKPlayerViewController::fadeInAction(const ns::Value& cell) {
    openPicker(ns::make<SKFadeInControllerViewController>(), cell);
}

// Undoes the import switch after the library update was cancelled: the setting goes to 0, the
// player stops including iPod items, and the table is reloaded so that the switch shows off.
// Unlike the switch handler, it starts no new library update.
void SKPlayerViewController::_reloadTable() {
    auto settings = MDSettings::instance();
    settings->setEnableIPodImport(0);
    settings->save();
    Services::shared()->setIncludeItemsFromIpodLibrary(settings->enableIPodImport() != 0);
    if (isViewLoaded()) tableView()->reloadData();
}

void SKPlayerViewController::viewDidLoad() {
    SKViewController::viewDidLoad();
    auto& center = ns::NotificationCenter::defaultCenter();
    // The view can be unloaded and loaded again, so an older registration is removed first;
    // otherwise one cancellation would be handled twice.
    center.removeObserver(this);
    // The block keeps only a weak reference, so the notification center doesn't hold the pane
    // alive and a late notification is ignored.
    ns::Weak<SKPlayerViewController> weak = self<SKPlayerViewController>();
    center.addObserver(weakSelf(), ZeltoMediaEngineDidCancelIPodUpdate, ns::Value(),
                       [weak](const ns::Notification&) {
                           if (auto p = weak.lock()) p->_reloadTable();
                       });
}

void SKPlayerViewController::viewDidUnload() {
    // Ends the observation begun in viewDidLoad(), which registers again on the next load. The
    // destructor does the same for a pane that goes away without being unloaded.
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    SKViewController::viewDidUnload();
}

void SKPlayerViewController::viewWillAppear(bool animated) {
    // The title is looked up on each appearance and is in place before the base class does its own
    // work.
    setTitle(titleString());
    SKViewController::viewWillAppear(animated);
}

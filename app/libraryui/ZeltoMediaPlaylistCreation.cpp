#include "libraryui/ZeltoMediaPlaylistCreation.h"

#include "foundation/Localized.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "uikit/AlertView.h"

namespace ZeltoMediaPlaylistCreation {

ns::Ref<ZeltoMediaPlaylist> newPlaylistOrTellBusy() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    ns::Ref<ZeltoMediaPlaylist> playlist;
    ns::Error error;
    if (!engine->isScanning()) playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine, &error);
    if (!playlist && !error.domain().empty()) showPlaylistNotSavedAlert(error);
    else if (!playlist) showLibraryBusyAlert();
    return playlist;
}

void showPlaylistNotSavedAlert(const ns::Error& error) {
    auto alert = ns::make<ui::AlertView>(ns::localized("The playlist could not be saved", "ZeltoMedia"),
                                         error.localizedDescription(), ns::Weak<ui::AlertViewDelegate>(),
                                         ns::localized("OK", "ZeltoMedia"));
    alert->show();
}

bool savePlaylistOrRollBack(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    ns::Error error;
    if (engine->save(&error)) return true;
    if (playlist) {
        playlist->remove();
        // The removal is saved too when the disk lets it; else it stays pending
        // and goes with the next save that works.
        engine->save();
    }
    showPlaylistNotSavedAlert(error);
    return false;
}

void showLibraryBusyAlert() {
    auto alert = ns::make<ui::AlertView>(
        "", ns::localized("The library is busy updating. Please try again in a moment.", "ZeltoMedia"),
        ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "ZeltoMedia"));
    alert->show();
}

bool titleIsTaken(const std::string& title) {
    for (auto& p : ZeltoMediaEnginePlaylists::playlists(*ZeltoMediaEngine::sharedEngine()))
        if (p->normalizedTitle() == title) return true;
    return false;
}

} // namespace ZeltoMediaPlaylistCreation

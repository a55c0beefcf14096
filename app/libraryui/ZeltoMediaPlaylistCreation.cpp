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
    if (!engine->isScanning()) playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    if (!playlist) showLibraryBusyAlert();
    return playlist;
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

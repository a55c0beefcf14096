#pragma once
// A new empty standard playlist for the screens that make one. The engine gives
// none while the library scans; the user is then told that it is busy, so that
// nothing goes on as if a playlist had been made.
#include "foundation/Object.h"

class ZeltoMediaPlaylist;

namespace ZeltoMediaPlaylistCreation {
// The new playlist, or null (after the busy alert) while the library cannot make one.
ns::Ref<ZeltoMediaPlaylist> newPlaylistOrTellBusy();
// "The library is busy updating. Please try again in a moment."
void showLibraryBusyAlert();
// Whether a playlist of the library shows exactly this title (smart ones included).
bool titleIsTaken(const std::string& title);
} // namespace ZeltoMediaPlaylistCreation

#pragma once
// A new empty standard playlist for the screens that make one. The engine gives
// none while the library scans; the user is then told that it is busy, so that
// nothing goes on as if a playlist had been made.
#include "foundation/Error.h"
#include "foundation/Object.h"

class ZeltoMediaPlaylist;

namespace ZeltoMediaPlaylistCreation {
// The new playlist, or null (after the busy alert) while the library cannot make
// one, or (after an alert saying why) when it cannot be saved.
ns::Ref<ZeltoMediaPlaylist> newPlaylistOrTellBusy();
// "The playlist could not be saved" with the reason; a failed save is never silent.
void showPlaylistNotSavedAlert(const ns::Error& error);
// Saves the library after a change to a new playlist; when that fails the
// playlist is removed again (nothing half-made is left for the next launch)
// and the user is told. false when it failed.
bool savePlaylistOrRollBack(const ns::Ref<ZeltoMediaPlaylist>& playlist);
// "The library is busy updating. Please try again in a moment."
void showLibraryBusyAlert();
// Whether a playlist of the library shows exactly this title (smart ones included).
bool titleIsTaken(const std::string& title);
} // namespace ZeltoMediaPlaylistCreation

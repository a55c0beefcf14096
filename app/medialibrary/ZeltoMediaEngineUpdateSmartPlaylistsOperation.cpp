#include "medialibrary/ZeltoMediaEngineUpdateSmartPlaylistsOperation.h"

#include "medialibrary/ZeltoMediaEngine+Playlists.h"

void ZeltoMediaEngineUpdateSmartPlaylistsOperation::perform() {
    if (auto e = engine()) ZeltoMediaEnginePlaylists::createSmartPlaylistsIfNeeded(*e, e->managedObjectContext());
}

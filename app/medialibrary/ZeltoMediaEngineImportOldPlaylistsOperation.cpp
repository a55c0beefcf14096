#include "medialibrary/ZeltoMediaEngineImportOldPlaylistsOperation.h"

#include "medialibrary/ZeltoMediaEngine+Playlists.h"

void ZeltoMediaEngineImportOldPlaylistsOperation::perform() {
    if (auto e = engine()) ZeltoMediaEnginePlaylists::importOldPlaylistsIfNeeded(*e, e->managedObjectContext());
}

#pragma once
// The engine's playlists: the lists the library screens show, new standard
// playlists, the smart playlists' creation, and the one-time import of the
// playlists an older version kept as archive files. Every list is sorted by
// display name, case-insensitively; an empty list stands for nil.
//
// Main thread only, in the engine's context.
#include <cstdint>
#include <string>
#include <vector>

#include "coredata/ManagedObjectContext.h"
#include "medialibrary/ZeltoMediaEngine.h"

class ZeltoMediaPlaylist;

class ZeltoMediaEnginePlaylists {
public:
    using Playlists = std::vector<ns::Ref<ZeltoMediaPlaylist>>;

    static Playlists playlists(ZeltoMediaEngine& engine);
    static Playlists standardPlaylists(ZeltoMediaEngine& engine);
    // Standard and smart playlists of the content type.
    static Playlists audioPlaylists(ZeltoMediaEngine& engine);
    static Playlists videoPlaylists(ZeltoMediaEngine& engine);
    static Playlists mixedPlaylists(ZeltoMediaEngine& engine);
    // Smart playlists of the content type whose kind is switched on.
    static Playlists smartAudioPlaylists(ZeltoMediaEngine& engine);
    static Playlists smartVideoPlaylists(ZeltoMediaEngine& engine);

    // A new standard playlist without title or content type (the caller sets
    // them), saved and announced; null without a store.
    // A new standard playlist, saved; null (with the error) when it cannot be
    // saved, and then nothing of it stays in the library.
    static ns::Ref<ZeltoMediaPlaylist> emptyPlaylist(ZeltoMediaEngine& engine, ns::Error* error = nullptr);
    // The last playlist of the type in the context.
    static ns::Ref<ZeltoMediaPlaylist> playlistWithType(ZeltoMediaEngine& engine, const std::string& type,
                                                        const ns::Ref<cd::ManagedObjectContext>& context);
    // Makes each missing smart audio playlist and removes every smart video one;
    // announces the list (on a later main-queue turn) when anything changed.
    // The new rows are written by the engine's periodic save.
    static void createSmartPlaylistsIfNeeded(ZeltoMediaEngine& engine,
                                             const ns::Ref<cd::ManagedObjectContext>& context);
    // Imports each archive file of Library/Playlists/{PlayLists,VideoPlayLists}
    // that no playlist was imported from yet.
    static void importOldPlaylistsIfNeeded(ZeltoMediaEngine& engine,
                                           const ns::Ref<cd::ManagedObjectContext>& context);
    // Audio items played more than once today, most played today first.
    static std::vector<ns::Ref<ZeltoMediaItem>> mostPlayedItemsPerLastDay(ZeltoMediaEngine& engine,
                                                                         std::uint32_t count);
    // The switch of the type's kind; true for a type without one.
    static bool isSmartTypeEnabled(const ZeltoMediaEngine& engine, const std::string& type);
};

#pragma once
// The playlist exchange file: a standard library playlist as a small XML
// property list ({"items": the items' container-relative paths in order,
// "contentType": "audio", "video" or "mixed"}) named after its title, and the
// media files that travel with it through the "/Files" mirror of Documents.
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

class ZeltoMediaPlaylist;

// The code of the import error of a file that names no item of the library
// while the playlist it would replace has items.
inline constexpr int PlaylistUtilNoItemsError = 1001;

// The folder of the local exchange files, under Caches.
inline constexpr const char* DropboxPlaylistFolder = "DropboxPlaylistFolder";

class PlaylistUtil : public ns::Object {
public:
    // The ten characters a file name of the exchange cannot hold as they are.
    static constexpr const char* kEscapedCharacters = "%/\\<>:\"|?*";
    // Each of chars in s as "%" and its code in two upper-case hex digits.
    static std::string stringByAddingPercentEscapesForCharacters(const std::string& chars, const std::string& s);
    // Undoes any "%XX" escape; a "%" not followed by two hex digits stays.
    static std::string stringByRemovingPercentEscapes(const std::string& s);
    // "Road%2FTrip.audioplist" for a playlist titled Road/Trip of type audio.
    static std::string fileNameForPlaylist(const ZeltoMediaPlaylist& playlist);
    static std::string localPlaylistFolder();

    // Writes (replacing) the exchange file of the playlist; false with the error on failure.
    static bool writePlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist, const std::string& path,
                              ns::Error* error = nullptr);
    // The library playlist made from the exchange file, replacing the standard
    // playlist of the same title once it is made. Null, with the error, for a
    // file that does not read or names no item of the library while the old
    // playlist has items (the old playlist stays), or without a library store.
    static ns::Ref<ZeltoMediaPlaylist> createPlaylistWithPath(const std::string& path, ns::Error* error = nullptr);
    // The remote "/Files" paths of the file's items in Documents, each once.
    static std::vector<std::string> downloadablePathsForPlaylist(const std::string& path);
    // The absolute paths of the playlist's files that exist here (no music-library songs), each once.
    static std::vector<std::string> uploadablePaths(const ns::Ref<ZeltoMediaPlaylist>& playlist);
};

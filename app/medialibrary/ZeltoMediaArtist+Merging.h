#pragma once
// Renaming an album artist: a name that another album artist already has
// merges this one into it. Songs of the device's music library cannot be
// retagged, so an artist holding them keeps its name and only its own-file
// material moves to the artist of the new name. Main thread only.
#include <optional>
#include <string>

#include "foundation/Value.h"

class ZeltoMediaArtist;

class ZeltoMediaArtistMerging {
public:
    // title: nil keeps the current one. singer: nil leaves the performers; else
    // the own-file items get the performer of that name. cover: the artwork of
    // the albums that move away from an artist holding music-library songs.
    static void applyTitle(const ns::Ref<ZeltoMediaArtist>& artist, const std::optional<std::string>& title,
                           const std::optional<std::string>& singer, const std::optional<ns::Bytes>& cover);
    // Moves the source's own-file material under the target, merging albums of
    // equal title and year; albums of music-library songs only stay.
    static void attachNotIpodAlbumsFromArtist(const ns::Ref<ZeltoMediaArtist>& target,
                                              const ns::Ref<ZeltoMediaArtist>& source);
};

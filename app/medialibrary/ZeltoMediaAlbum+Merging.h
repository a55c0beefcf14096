#pragma once
// Giving an album a new title, year, album artist, performer or cover. A title
// and year that another album of the album artist already has merges this one
// into it. An album holding songs of the device's music library keeps its title
// and only its own-file items move. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Value.h"

class ZeltoMediaAlbum;

class ZeltoMediaAlbumMerging {
public:
    // title, year, artist: nil keeps the album's own. singer: nil leaves the
    // performers. cover: absent leaves the artwork; empty data removes it.
    static void applyTitle(const ns::Ref<ZeltoMediaAlbum>& album, const std::optional<std::string>& title,
                           std::optional<std::uint32_t> year, const std::optional<std::string>& artist,
                           const std::optional<std::string>& singer, const std::optional<ns::Bytes>& cover);
    static void applyTitle(const ns::Ref<ZeltoMediaAlbum>& album, const std::optional<std::string>& title,
                           std::optional<std::uint32_t> year, const std::optional<std::string>& artist,
                           const std::optional<std::string>& singer) {
        applyTitle(album, title, year, artist, singer, std::nullopt);
    }
};

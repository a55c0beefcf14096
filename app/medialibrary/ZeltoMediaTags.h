#pragma once
// The tags of one media file as the library uses them: what the reader found
// (every field optional) and what the writer is to store.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Value.h"

struct ZeltoMediaTags {
    // Keys of the dictionary form.
    static constexpr const char* TitleKey = "title";
    static constexpr const char* SingerKey = "singer"; // performer of the track
    static constexpr const char* ArtistKey = "artist"; // album artist
    static constexpr const char* AlbumKey = "album";
    static constexpr const char* YearKey = "year";
    static constexpr const char* TrackKey = "track";
    static constexpr const char* LyricsKey = "lyrics";
    static constexpr const char* ArtworkKey = "artwork";
    static constexpr const char* RatingKey = "rating";
    static constexpr const char* CounterKey = "counter";

    std::optional<std::string> title;
    std::optional<std::string> singer;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::uint32_t> year;
    std::optional<std::uint32_t> track;
    std::optional<std::string> lyrics;
    // The encoded picture as the file stores it.
    std::optional<ns::Bytes> artwork;
    // 0.0 to 1.0.
    std::optional<float> rating;
    std::optional<std::uint32_t> counter;

    bool empty() const {
        return !title && !singer && !artist && !album && !year && !track && !lyrics && !artwork && !rating && !counter;
    }

    // The dictionary with the keys above, holding only the fields that are set.
    ns::Value dictionary() const;
    static ZeltoMediaTags fromDictionary(const ns::Value& dictionary);
};

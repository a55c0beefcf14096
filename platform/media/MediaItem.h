#pragma once
// A song or video of the device's music library (the platform's MPMediaItem):
// a set of named properties.
#include <cstdint>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace av {

// Property names (values: integer, string, double seconds, date, object).
inline constexpr const char* MediaItemPropertyPersistentID = "persistentID";     // integer
inline constexpr const char* MediaItemPropertyMediaType = "mediaType";           // integer, MediaType
inline constexpr const char* MediaItemPropertyTitle = "title";
inline constexpr const char* MediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr const char* MediaItemPropertyArtist = "artist";
inline constexpr const char* MediaItemPropertyAlbumArtist = "albumArtist";
inline constexpr const char* MediaItemPropertyGenre = "genre";
inline constexpr const char* MediaItemPropertyComposer = "composer";
inline constexpr const char* MediaItemPropertyPlaybackDuration = "playbackDuration"; // double
inline constexpr const char* MediaItemPropertyAlbumTrackNumber = "albumTrackNumber";
inline constexpr const char* MediaItemPropertyAlbumTrackCount = "albumTrackCount";
inline constexpr const char* MediaItemPropertyDiscNumber = "discNumber";
inline constexpr const char* MediaItemPropertyArtwork = "artwork";         // MediaItemArtwork
inline constexpr const char* MediaItemPropertyLyrics = "lyrics";
inline constexpr const char* MediaItemPropertyRating = "rating";           // 0 to 5 stars
inline constexpr const char* MediaItemPropertyPlayCount = "playCount";
inline constexpr const char* MediaItemPropertyReleaseDate = "releaseDate"; // date
inline constexpr const char* MediaItemPropertyYear = "year";               // integer
inline constexpr const char* MediaItemPropertyAssetURL = "assetURL";       // ns::URL
inline constexpr const char* MediaItemPropertyDateAdded = "dateAdded";     // date

enum MediaType : std::int64_t {
    MediaTypeMusic = 1 << 0,
    MediaTypePodcast = 1 << 1,
    MediaTypeAudioBook = 1 << 2,
    MediaTypeAnyAudio = 0xff,
    MediaTypeMovie = 1 << 8,
    MediaTypeAnyVideo = 0xff00,
};

class MediaItem : public ns::Object {
public:
    explicit MediaItem(const ns::Value& properties) : properties_(properties) {}

    // Null for a property the song lacks.
    ns::Value valueForProperty(const std::string& property) const { return properties_[property]; }
    std::uint64_t persistentID() const { return std::uint64_t(properties_[MediaItemPropertyPersistentID].asInt()); }
    const ns::Value& properties() const { return properties_; }

    std::string description() const override;

private:
    ns::Value properties_;
};

} // namespace av

#pragma once
// A timed media file (the platform's AVAsset): duration, tracks and metadata,
// read once when the asset is made. File URLs and the music library's
// "ipod-library://" asset URLs are understood; a file that cannot be read gives
// an asset that is not readable and has an invalid duration.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "media/AssetTrack.h"
#include "media/MetadataItem.h"
#include "media/Time.h"

namespace av {

class FFmpegInput;

class Asset : public ns::Object {
public:
    // Use URLAsset::URLAssetWithURL; public for make<>. keepInputForFrame: the
    // opened file stays open for the asset's first image generator.
    Asset(ns::Ref<ns::URL> url, std::string path, bool keepInputForFrame = false);
    ~Asset() override;

    const ns::Ref<ns::URL>& URL() const { return url_; }
    // The local file behind the URL ("" when the URL names none).
    const std::string& path() const { return path_; }

    Time duration() const { return duration_; }
    bool isReadable() const { return readable_; }
    bool isPlayable() const { return readable_ && !tracks_.empty(); }
    // Why the file could not be read.
    const std::optional<ns::Error>& loadError() const { return error_; }
    // FFmpeg's name of the container ("mp3", "mov,mp4,m4a,3gp,3g2,mj2", ...).
    const std::string& formatName() const { return formatName_; }

    const std::vector<ns::Ref<AssetTrack>>& tracks() const { return tracks_; }
    std::vector<ns::Ref<AssetTrack>> tracksWithMediaType(const std::string& mediaType) const;

    // MetadataFormatiTunesMetadata for MPEG-4 files, MetadataFormatID3Metadata for MP3s.
    std::vector<std::string> availableMetadataFormats() const;
    std::vector<ns::Ref<MetadataItem>> metadataForFormat(const std::string& format) const;
    // Items of every format that have a common key.
    std::vector<ns::Ref<MetadataItem>> commonMetadata() const;
    // The container's tags as FFmpeg names them ("title", "album_artist", "track", ...).
    const ns::Value& rawMetadata() const { return raw_; }
    // The embedded cover picture as stored (PNG or JPEG); empty when there is none.
    const ns::Bytes& embeddedPicture() const { return picture_; }

    // The file as the asset opened and probed it, when it was made to keep it;
    // handed out once (null afterwards). For the image generator.
    std::unique_ptr<FFmpegInput> takeOpenedInput();

private:
    void load();

    ns::Ref<ns::URL> url_;
    std::string path_;
    Time duration_;
    bool readable_ = false;
    std::optional<ns::Error> error_;
    std::string formatName_;
    std::vector<ns::Ref<AssetTrack>> tracks_;
    std::string metadataFormat_;
    std::vector<ns::Ref<MetadataItem>> formatItems_;
    std::vector<ns::Ref<MetadataItem>> commonItems_;
    ns::Value raw_ = ns::Value::dict();
    ns::Bytes picture_;
    bool keepInput_ = false;
    std::unique_ptr<FFmpegInput> input_;
};

} // namespace av

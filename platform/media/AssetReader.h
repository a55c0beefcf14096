#pragma once
// Reads an asset's audio as PCM (the platform's asset reader with track
// outputs): signed 32-bit integer, interleaved, at the rate the output settings
// name, over a time range, one sample buffer at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Object.h"
#include "media/Asset.h"
#include "media/Time.h"

namespace av {

class PCMDecoder;

// The output settings the reader understands (linear PCM, integer, little-endian).
struct AssetReaderAudioSettings {
    double sampleRate = 44100.0;
    int bitDepth = 32;
    bool nonInterleaved = false;
    bool isFloat = false;
    bool bigEndian = false;
};

class AssetReaderTrackOutput : public ns::Object {
public:
    // Null when the track is not audio or the settings are not ones the reader makes.
    static ns::Ref<AssetReaderTrackOutput> create(const ns::Ref<AssetTrack>& track, const AssetReaderAudioSettings& settings);
    AssetReaderTrackOutput(ns::Ref<AssetTrack> track, AssetReaderAudioSettings settings)
        : track_(std::move(track)), settings_(settings) {}
    const ns::Ref<AssetTrack>& track() const { return track_; }
    const AssetReaderAudioSettings& outputSettings() const { return settings_; }

private:
    ns::Ref<AssetTrack> track_;
    AssetReaderAudioSettings settings_;
};

// One decoded buffer: interleaved samples of `channels` channels.
struct SampleBuffer {
    std::vector<std::int32_t> samples;
    std::uint32_t channels = 0;
    std::uint32_t frames() const { return channels ? std::uint32_t(samples.size() / channels) : 0; }
};

enum class AssetReaderStatus { Unknown = 0, Reading = 1, Completed = 2, Failed = 3, Cancelled = 4 };

class AssetReader : public ns::Object {
public:
    // Null when the asset names no readable local file.
    static ns::Ref<AssetReader> assetReaderWithAsset(const ns::Ref<Asset>& asset);
    AssetReader();
    ~AssetReader() override;

    bool canAddOutput(const ns::Ref<AssetReaderTrackOutput>& output) const;
    void addOutput(const ns::Ref<AssetReaderTrackOutput>& output);
    const std::vector<ns::Ref<AssetReaderTrackOutput>>& outputs() const { return outputs_; }
    void setTimeRange(Time start, Time duration) { start_ = start; (void)duration; }

    bool startReading();
    AssetReaderStatus status() const { return status_; }
    // The next buffer of the first output (about 4096 frames); null at the end
    // (status completed) or after a failure (status failed).
    std::unique_ptr<SampleBuffer> copyNextSampleBuffer();
    void cancelReading();

private:
    ns::Ref<Asset> asset_;
    std::vector<ns::Ref<AssetReaderTrackOutput>> outputs_;
    std::unique_ptr<PCMDecoder> decoder_;
    Time start_ = Time::zero();
    AssetReaderStatus status_ = AssetReaderStatus::Unknown;
};

} // namespace av

#include "media/AssetReader.h"

#include "media/PCMDecoder.h"

namespace av {

ns::Ref<AssetReaderTrackOutput> AssetReaderTrackOutput::create(const ns::Ref<AssetTrack>& track,
                                                               const AssetReaderAudioSettings& s) {
    if (!track || track->mediaType() != MediaTypeAudio) return nullptr;
    if (s.bitDepth != 32 || s.isFloat || s.bigEndian || s.nonInterleaved || s.sampleRate <= 0) return nullptr;
    return ns::make<AssetReaderTrackOutput>(track, s);
}

AssetReader::AssetReader() = default;
AssetReader::~AssetReader() = default;

ns::Ref<AssetReader> AssetReader::assetReaderWithAsset(const ns::Ref<Asset>& asset) {
    if (!asset || asset->path().empty() || !asset->isReadable()) return nullptr;
    auto r = ns::make<AssetReader>();
    r->asset_ = asset;
    return r;
}

bool AssetReader::canAddOutput(const ns::Ref<AssetReaderTrackOutput>& output) const {
    return output && status_ == AssetReaderStatus::Unknown;
}

void AssetReader::addOutput(const ns::Ref<AssetReaderTrackOutput>& output) {
    if (canAddOutput(output)) outputs_.push_back(output);
}

bool AssetReader::startReading() {
    if (status_ != AssetReaderStatus::Unknown || outputs_.empty()) {
        status_ = AssetReaderStatus::Failed;
        return false;
    }
    auto dec = std::make_unique<PCMDecoder>(asset_->path());
    const auto& s = outputs_.front()->outputSettings();
    int channels = dec->isOpen() ? std::min(dec->sourceChannels(), 2) : 0;
    if (!dec->isOpen() || !dec->configure(int(s.sampleRate), channels, false, 0)) {
        status_ = AssetReaderStatus::Failed;
        return false;
    }
    if (start_.isValid() && start_.value > 0 && !dec->seekToFrame(std::int64_t(start_.seconds() * s.sampleRate))) {
        status_ = AssetReaderStatus::Failed;
        return false;
    }
    decoder_ = std::move(dec);
    status_ = AssetReaderStatus::Reading;
    return true;
}

std::unique_ptr<SampleBuffer> AssetReader::copyNextSampleBuffer() {
    if (status_ != AssetReaderStatus::Reading) return nullptr;
    auto b = std::make_unique<SampleBuffer>();
    b->channels = std::uint32_t(decoder_->channels());
    b->samples.resize(std::size_t(4096) * b->channels);
    std::int32_t* out[1] = {b->samples.data()};
    long got = decoder_->read(out, 4096);
    if (got <= 0) {
        status_ = got < 0 ? AssetReaderStatus::Failed : AssetReaderStatus::Completed;
        return nullptr;
    }
    b->samples.resize(std::size_t(got) * b->channels);
    return b;
}

void AssetReader::cancelReading() {
    decoder_.reset();
    status_ = AssetReaderStatus::Cancelled;
}

} // namespace av

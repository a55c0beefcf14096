/*
 * Pulls decoded blocks from an asset reader and packs them into ring slots, which the render call
 * plays. The ring calls fillSlot under its source lock, and a seek there only notes the frame and
 * asks for a new reader, made by the next fill. The two flags steer this: a failure alone permits
 * one new attempt, while the end flag stops filling until a new asset is set.
 */
#include "player/lowlevel/MDAudioAssetDataManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MDAudioAssetDataManager::MDAudioAssetDataManager() {
    MDAudioBufferRing::Source source;
    source.fill = [this](MDAudioBufferRing::Slot& s) { return fillSlot(s); };
    source.seek = [this](std::int64_t frame) {
        readingSample_ = frame;
        isNeedRemakeReader_ = true;
        temp_.reset();
        return !isEndFile_ && !isFailReading_;
    };
    // Full scale 2^31 shifted by 7 is 2^24, which is 1.0 in 8.24; a half-scale sample 0x40000000
    // becomes 0x00800000, or 0.5.
    source.shift = 7; // 32-bit full scale to 8.24
    ring_ = std::make_unique<MDAudioBufferRing>(std::move(source));
}

// The ring is declared first and would be destroyed last, so it is ended here by hand: its thread
// must be joined before the reader and the waiting block that its callbacks use are gone.
MDAudioAssetDataManager::~MDAudioAssetDataManager() { ring_.reset(); }

bool MDAudioAssetDataManager::setAssetURL(const ns::Ref<ns::URL>& url) {
    ring_->clear();
    {
        std::lock_guard l(ring_->sourceLock());
        asset_ = av::URLAsset::URLAssetWithURL(url);
        if (!asset_) return false;
    }
    // The flags must be cleared inside the change step, because restart then calls fillSlot for
    // slot 0 and fillSlot refuses while the end flag is set.
    bool ok = ring_->restart(
        [this] {
            isEndFile_ = isFailReading_ = isNeedRemakeReader_ = false;
            readingSample_ = 0;
            temp_.reset();
            releaseAssetReader();
        },
        0);
    return ok;
}

unsigned MDAudioAssetDataManager::channelCount() const {
    if (!asset_) return 1;
    for (const auto& t : asset_->tracksWithMediaType(av::MediaTypeAudio))
        if (t->channelsPerFrame() > 0) return unsigned(t->channelsPerFrame());
    return 1;
}

void MDAudioAssetDataManager::releaseAssetReader() {
    if (reader_) reader_->cancelReading();
    reader_ = nullptr;
}

bool MDAudioAssetDataManager::createAssetReaderWithStartPosition(av::Time start) {
    double duration = asset_ ? asset_->duration().seconds() : NAN;
    // Less than one second left counts as nothing to read: in a 200 s song, a start at 199.5 s is
    // refused. The test runs before the old reader is released.
    if (!std::isfinite(duration) || duration - start.seconds() < 1.0) return false;
    releaseAssetReader();
    auto reader = av::AssetReader::assetReaderWithAsset(asset_);
    if (!reader) return false;
    av::AssetReaderAudioSettings settings; // linear PCM, 44100 Hz, 32-bit integer, interleaved
    for (const auto& track : asset_->tracksWithMediaType(av::MediaTypeAudio)) {
        auto output = av::AssetReaderTrackOutput::create(track, settings);
        if (output && reader->canAddOutput(output)) reader->addOutput(output);
    }
    if (reader->outputs().empty()) return false;
    reader->setTimeRange(start, asset_->duration());
    if (!reader->startReading()) return false;
    reader_ = reader;
    return true;
}

bool MDAudioAssetDataManager::fullTempBuffer() {
    temp_.reset();
    if (!reader_ || reader_->status() != av::AssetReaderStatus::Reading) return false;
    temp_ = reader_->copyNextSampleBuffer();
    if (temp_) {
        // Counts frames decoded, including a block still waiting in temp_, so a reader made after
        // a failure continues right behind that block.
        readingSample_ += temp_->frames();
        return true;
    }
    if (reader_->status() == av::AssetReaderStatus::Completed) {
        isEndFile_ = true;
        isFailReading_ = false;
    } else {
        isFailReading_ = true;
    }
    return false;
}

bool MDAudioAssetDataManager::fillSlot(MDAudioBufferRing::Slot& slot) {
    if (isEndFile_ || isFailReading_) return false;
    if (!reader_ || isNeedRemakeReader_) {
        isNeedRemakeReader_ = false;
        temp_.reset();
        if (!createAssetReaderWithStartPosition(av::Time::make(readingSample_, 44100))) {
            // Both flags together mean a final failure: the retry below needs the end flag to be
            // clear.
            isEndFile_ = isFailReading_ = true;
            return false;
        }
    }
    slot.buffers = 1;
    slot.samples = 0;
    slot.channels = 0;
    for (;;) {
        if (!temp_ && !fullTempBuffer()) {
            if (isFailReading_ && !isEndFile_) {
                // A decoder that fails midway is made again once at the frame reached.
                if (createAssetReaderWithStartPosition(av::Time::make(readingSample_, 44100))) {
                    isFailReading_ = false;
                    fullTempBuffer();
                } else {
                    isEndFile_ = isFailReading_ = true;
                }
            }
            if (!temp_) {
                isEndFile_ = true;
                releaseAssetReader();
                break;
            }
        }
        if (slot.channels == 0) slot.channels = std::max<std::uint32_t>(temp_->channels, 1);
        // Counted in samples, not frames: a slot holds 32768, or 16384 stereo frames. With stereo
        // blocks of 8192 frames two fit, and the third stays in temp_ for the next call.
        std::size_t n = temp_->samples.size();
        // What does not fit waits for the next slot.
        if (slot.samples + n > MDAudioBufferRing::kSlotSamples || temp_->channels != slot.channels) break;
        std::memcpy(slot.data[0].data() + slot.samples, temp_->samples.data(), n * 4);
        slot.samples += std::uint32_t(n);
        temp_.reset();
    }
    if (slot.channels == 0) slot.channels = 1;
    // A partly filled last slot still counts as data; the end flag makes the following call return
    // false.
    return slot.samples > 0;
}

bool MDAudioAssetDataManager::getAudioBufferList(av::AudioBufferList* list) { return ring_->render(list); }

void MDAudioAssetDataManager::seekToTime(av::Time time) {
    if (!time.isValid()) return;
    ring_->seek(std::int64_t(std::llround(time.seconds() * kSampleRate)));
}

av::Time MDAudioAssetDataManager::length() const { return asset_ ? asset_->duration() : av::Time::zero(); }

// Taken from what was rendered, since readingSample_ runs ahead by the slots already decoded.
av::Time MDAudioAssetDataManager::currentTime() const { return av::Time::make(ring_->position(), 44100); }

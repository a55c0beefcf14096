/*
 * Decodes an audio file into the ring as one buffer per channel, in the format the caller asks
 * for. Opening a file leaves the ring cleared; setFormat must follow, since it gives the decoder
 * its output format and then starts the ring from frame 0. After that the reader thread keeps
 * calling readNextData while the render thread drains the slots. Each change of the file is made
 * under the source lock.
 */
#include "player/lowlevel/MDAudioFileDataManager.h"

#include <cmath>

#include "media/URLAsset.h"

MDAudioFileDataManager::MDAudioFileDataManager() {
    MDAudioBufferRing::Source source;
    source.fill = [this](MDAudioBufferRing::Slot& s) { return readNextData(s); };
    source.seek = [this](std::int64_t frame) { return file_ && file_->seek(frame) == av::noErr; };
    ring_ = std::make_unique<MDAudioBufferRing>(std::move(source));
}

// Joins the reader thread while the file its callbacks use still exists.
MDAudioFileDataManager::~MDAudioFileDataManager() { ring_.reset(); }

bool MDAudioFileDataManager::setURL(const ns::Ref<ns::URL>& url) {
    bool ok = false;
    ring_->clear();
    std::lock_guard l(ring_->sourceLock());
    file_ = av::ExtAudioFile::openURL(url);
    frameCount_ = 0;
    // A zero rate marks that no output format is set: seekToTime refuses and currentTime gives
    // zero until setFormat succeeds.
    clientRate_ = 0;
    if (file_) {
        fileFormat_ = file_->fileDataFormat();
        // The asset's duration gives the length; the decoder's own count when there is none.
        auto asset = av::URLAsset::URLAssetWithURL(url);
        double seconds = asset ? asset->duration().seconds() : NAN;
        // Counted at the file's own rate: 10 s at 48000 Hz is 480000 frames.
        frameCount_ = std::isfinite(seconds) && seconds > 0 ? std::int64_t(seconds * fileFormat_.mSampleRate)
                                                            : file_->fileLengthFrames();
        ok = true;
    }
    return ok;
}

const av::AudioStreamBasicDescription* MDAudioFileDataManager::format() const { return file_ ? &fileFormat_ : nullptr; }

bool MDAudioFileDataManager::setFormat(const av::AudioStreamBasicDescription* format) {
    {
        std::lock_guard l(ring_->sourceLock());
        if (!file_ || !format || file_->setClientDataFormat(*format) != av::noErr) {
            frameCount_ = 0;
            return false;
        }
        channelCount_ = fileFormat_.mChannelsPerFrame;
        clientRate_ = format->mSampleRate;
    }
    return prepareBuffers();
}

bool MDAudioFileDataManager::prepareBuffers() {
    // Slot 0 at once on this thread; the reader thread fills 1 to 3 behind it.
    ring_->restart([this] { if (file_) file_->seek(0); }, 0);
    return true;
}

bool MDAudioFileDataManager::readNextData(MDAudioBufferRing::Slot& slot) {
    if (!file_) return false;
    std::int64_t pos = 0;
    file_->tell(&pos);
    // An unknown length of 0 skips this test, and the end then shows as a read of no frames.
    if (pos >= frameCount_ && frameCount_ > 0) return false;
    std::uint32_t channels = file_->clientDataFormat().mChannelsPerFrame;
    av::AudioBufferList list;
    // A slot has two data vectors, so the output format must have one or two channels, each in its
    // own buffer.
    list.mNumberBuffers = channels;
    for (std::uint32_t c = 0; c < channels; ++c) {
        list.mBuffers[c].mNumberChannels = 1;
        list.mBuffers[c].mDataByteSize = MDAudioBufferRing::kSlotSamples * 4;
        list.mBuffers[c].mData = slot.data[c].data();
    }
    // Goes in as the room and comes back as the frames read. A full slot at 44100 Hz lasts about
    // 0.74 s, so four hold nearly 3 s.
    std::uint32_t frames = MDAudioBufferRing::kSlotSamples;
    if (file_->read(&frames, &list) != av::noErr) {
        // A read error ends the item: the file is closed and the slot stays empty.
        file_ = nullptr;
        return false;
    }
    slot.buffers = channels;
    slot.channels = 1;
    slot.samples = frames;
    return frames > 0;
}

bool MDAudioFileDataManager::getAudioBufferList(av::AudioBufferList* list) { return ring_->render(list); }

bool MDAudioFileDataManager::seekToTime(av::Time time) {
    if (!time.isValid() || clientRate_ <= 0) return false;
    {
        // The lock is needed because the reader thread drops the file after a read error.
        std::lock_guard l(ring_->sourceLock());
        if (!file_) return false;
    }
    // The ring counts frames at the output rate: 2.5 s at 44100 Hz is frame 110250.
    auto frame = std::int64_t(std::llround(time.seconds() * clientRate_));
    if (frame < 0) return false;
    ring_->seek(frame);
    // Means the seek was posted; the reader thread carries it out later.
    return true;
}

av::Time MDAudioFileDataManager::lengthOfFile() const {
    if (fileFormat_.mSampleRate <= 0) return av::Time::zero();
    // The count and the timescale both use the file's rate, whereas currentTime uses the output
    // rate for both.
    return av::Time::make(frameCount_, std::int32_t(fileFormat_.mSampleRate));
}

av::Time MDAudioFileDataManager::currentTime() const {
    if (clientRate_ <= 0) return av::Time::zero();
    return av::Time::make(ring_->position(), std::int32_t(clientRate_));
}

void MDAudioFileDataManager::closeFile() {
    // Clearing comes first, so render() reports the end. The length stays readable, as the frame
    // count and file format are kept.
    ring_->clear();
    std::lock_guard l(ring_->sourceLock());
    file_ = nullptr;
}

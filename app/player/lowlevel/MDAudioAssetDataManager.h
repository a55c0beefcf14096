#pragma once
// Decodes a song of the device's music library (a non-file asset URL) ahead of
// the equaliser player: 32-bit integer PCM at 44100 Hz, interleaved, into the
// ring of four slots, made again after a seek or a failed read.
#include <memory>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "media/AssetReader.h"
#include "media/AudioTypes.h"
#include "media/Time.h"
#include "media/URLAsset.h"
#include "player/lowlevel/MDAudioBufferRing.h"

class MDAudioAssetDataManager : public ns::Object {
public:
    static constexpr double kSampleRate = 44100.0;
    MDAudioAssetDataManager();
    ~MDAudioAssetDataManager() override;

    // Fills the first slot; false when the song cannot be decoded.
    bool setAssetURL(const ns::Ref<ns::URL>& url);
    unsigned channelCount() const;
    bool createAssetReaderWithStartPosition(av::Time start);
    // Render thread.
    bool getAudioBufferList(av::AudioBufferList* list);
    void seekToTime(av::Time time);
    av::Time length() const;
    av::Time currentTime() const;

    bool isEndOfFile() const { return isEndFile_; }
    bool isFailReading() const { return isFailReading_; }
    const MDAudioBufferRing& ring() const { return *ring_; }

private:
    bool fillSlot(MDAudioBufferRing::Slot& slot);
    bool fullTempBuffer();
    void releaseAssetReader();

    std::unique_ptr<MDAudioBufferRing> ring_;
    ns::Ref<av::URLAsset> asset_;
    ns::Ref<av::AssetReader> reader_;
    std::unique_ptr<av::SampleBuffer> temp_;
    std::int64_t readingSample_ = 0;
    bool isEndFile_ = true;
    bool isFailReading_ = false;
    bool isNeedRemakeReader_ = false;
};

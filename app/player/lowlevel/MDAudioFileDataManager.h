#pragma once
// Decodes an audio file ahead of the equaliser player into the ring of four
// slots: the file's own format, a client format (8.24, mono or stereo, the
// file's rate), seeks, length and position.
#include <memory>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "media/AudioTypes.h"
#include "media/ExtAudioFile.h"
#include "media/Time.h"
#include "player/lowlevel/MDAudioBufferRing.h"

class MDAudioFileDataManager : public ns::Object {
public:
    MDAudioFileDataManager();
    ~MDAudioFileDataManager() override;

    // Opens the file; false (with nothing open) when it holds no readable audio.
    bool setURL(const ns::Ref<ns::URL>& url);
    // The file's own data format; null when no file is open.
    const av::AudioStreamBasicDescription* format() const;
    // The client format; fills the first slot. False when the file cannot convert to it.
    bool setFormat(const av::AudioStreamBasicDescription* format);
    bool prepareBuffers();
    // Render thread.
    bool getAudioBufferList(av::AudioBufferList* list);
    bool seekToTime(av::Time time);
    av::Time lengthOfFile() const;
    av::Time currentTime() const;
    void closeFile();

    std::uint32_t channelCount() const { return channelCount_; }
    std::int64_t frameCount() const { return frameCount_; }
    const MDAudioBufferRing& ring() const { return *ring_; }

private:
    bool readNextData(MDAudioBufferRing::Slot& slot);

    std::unique_ptr<MDAudioBufferRing> ring_;
    ns::Ref<av::ExtAudioFile> file_;
    av::AudioStreamBasicDescription fileFormat_;
    double clientRate_ = 0;
    std::uint32_t channelCount_ = 0;
    std::int64_t frameCount_ = 0;
};

#pragma once
// An audio file read as PCM (the platform's extended audio file): its own data
// format, a client format it converts to (the canonical 8.24 format at any
// rate, mono or stereo), reads, seeks and the position, in client frames.
#include <cstdint>
#include <memory>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "media/AudioTypes.h"

namespace av {

class PCMDecoder;

class ExtAudioFile : public ns::Object {
public:
    // ExtAudioFileOpenURL: null with the status when the file holds no readable audio.
    static ns::Ref<ExtAudioFile> openURL(const ns::Ref<ns::URL>& url, OSStatus* status = nullptr);
    ExtAudioFile();
    ~ExtAudioFile() override;

    // kExtAudioFileProperty_FileDataFormat: the file's rate and channels as linear PCM.
    const AudioStreamBasicDescription& fileDataFormat() const { return fileFormat_; }
    // kExtAudioFileProperty_FileLengthFrames.
    std::int64_t fileLengthFrames() const;
    // kExtAudioFileProperty_ClientDataFormat: only the canonical format is taken.
    OSStatus setClientDataFormat(const AudioStreamBasicDescription& format);
    const AudioStreamBasicDescription& clientDataFormat() const { return clientFormat_; }

    // ExtAudioFileRead: *frames in, frames read out (0 at the end).
    OSStatus read(std::uint32_t* frames, AudioBufferList* list);
    // ExtAudioFileSeek / ExtAudioFileTell, in client frames.
    OSStatus seek(std::int64_t frame);
    OSStatus tell(std::int64_t* frame) const;

private:
    std::unique_ptr<PCMDecoder> decoder_;
    AudioStreamBasicDescription fileFormat_, clientFormat_;
};

} // namespace av

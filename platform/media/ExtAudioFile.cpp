#include "media/ExtAudioFile.h"

#include "media/PCMDecoder.h"

namespace av {

ExtAudioFile::ExtAudioFile() = default;
ExtAudioFile::~ExtAudioFile() = default;

ns::Ref<ExtAudioFile> ExtAudioFile::openURL(const ns::Ref<ns::URL>& url, OSStatus* status) {
    if (status) *status = kAudioFileUnspecifiedError;
    if (!url || !url->isFileURL()) return nullptr;
    auto dec = std::make_unique<PCMDecoder>(url->path());
    if (!dec->isOpen()) return nullptr;
    auto f = ns::make<ExtAudioFile>();
    f->fileFormat_ = AudioStreamBasicDescription::canonical(std::uint32_t(dec->sourceChannels()), dec->sourceRate());
    f->fileFormat_.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f->fileFormat_.mBitsPerChannel = 32;
    f->fileFormat_.mBytesPerFrame = f->fileFormat_.mBytesPerPacket = 4 * std::uint32_t(dec->sourceChannels());
    f->decoder_ = std::move(dec);
    if (status) *status = noErr;
    return f;
}

std::int64_t ExtAudioFile::fileLengthFrames() const { return decoder_ ? decoder_->sourceLengthFrames() : 0; }

OSStatus ExtAudioFile::setClientDataFormat(const AudioStreamBasicDescription& format) {
    if (!format.isCanonical()) return kExtAudioFileError_InvalidDataFormat;
    if (!decoder_->configure(int(format.mSampleRate), int(format.mChannelsPerFrame), true, 7))
        return kExtAudioFileError_InvalidDataFormat;
    clientFormat_ = format;
    return noErr;
}

OSStatus ExtAudioFile::read(std::uint32_t* frames, AudioBufferList* list) {
    if (!frames || !list || clientFormat_.mChannelsPerFrame == 0) return kAudioUnitErr_Uninitialized;
    std::uint32_t channels = clientFormat_.mChannelsPerFrame;
    if (list->mNumberBuffers < channels) return kAudioUnitErr_InvalidParameter;
    std::int32_t* out[AudioBufferList::kMaxBuffers] = {};
    std::uint32_t room = *frames;
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (!list->mBuffers[c].mData) return kAudioUnitErr_InvalidParameter;
        out[c] = static_cast<std::int32_t*>(list->mBuffers[c].mData);
        room = std::min(room, list->mBuffers[c].mDataByteSize / 4);
    }
    long got = decoder_->read(out, long(room));
    if (got < 0) {
        *frames = 0;
        return kAudioFileUnspecifiedError;
    }
    *frames = std::uint32_t(got);
    for (std::uint32_t c = 0; c < channels; ++c) list->mBuffers[c].mDataByteSize = std::uint32_t(got) * 4;
    return noErr;
}

OSStatus ExtAudioFile::seek(std::int64_t frame) {
    if (clientFormat_.mChannelsPerFrame == 0 || frame < 0) return kExtAudioFileError_InvalidSeek;
    return decoder_->seekToFrame(frame) ? noErr : kExtAudioFileError_InvalidSeek;
}

OSStatus ExtAudioFile::tell(std::int64_t* frame) const {
    if (!frame) return kAudioUnitErr_InvalidParameter;
    *frame = decoder_->tell();
    return noErr;
}

} // namespace av

#pragma once
// Plain records of linear PCM audio as the audio units exchange it: the stream
// description, buffer lists and the status codes of the audio calls.
#include <cstdint>

namespace av {

using OSStatus = std::int32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioFileUnspecifiedError = 0x7768743f; // 'wht?'
inline constexpr OSStatus kExtAudioFileError_InvalidSeek = -66567;
inline constexpr OSStatus kExtAudioFileError_InvalidDataFormat = -66566;

inline constexpr std::uint32_t kAudioFormatLinearPCM = 0x6c70636d; // 'lpcm'
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr std::uint32_t kLinearPCMFormatFlagsSampleFractionShift = 7;
// Signed, packed, non-interleaved 32-bit samples with 24 fraction bits (1.0 is 2^24).
inline constexpr std::uint32_t kAudioFormatFlagsAudioUnitCanonical =
    kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved |
    (24u << kLinearPCMFormatFlagsSampleFractionShift);
static_assert(kAudioFormatFlagsAudioUnitCanonical == 3116);

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    // The canonical 8.24 format with the given channels and rate.
    static AudioStreamBasicDescription canonical(std::uint32_t channels, double rate) {
        AudioStreamBasicDescription d;
        d.mSampleRate = rate;
        d.mFormatID = kAudioFormatLinearPCM;
        d.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
        d.mBytesPerPacket = 4;
        d.mFramesPerPacket = 1;
        d.mBytesPerFrame = 4;
        d.mChannelsPerFrame = channels;
        d.mBitsPerChannel = 32;
        return d;
    }
    bool isCanonical() const {
        return mFormatID == kAudioFormatLinearPCM && mFormatFlags == kAudioFormatFlagsAudioUnitCanonical &&
               mBitsPerChannel == 32 && mBytesPerFrame == 4 && mSampleRate > 0 && (mChannelsPerFrame == 1 || mChannelsPerFrame == 2);
    }
};

struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// At most two buffers: the players here feed mono or stereo.
struct AudioBufferList {
    static constexpr std::uint32_t kMaxBuffers = 2;
    std::uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers];
};

} // namespace av

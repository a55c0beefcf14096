#include "media/AudioGraph.h"
#include "media/NowPlayingInfoCenter.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/Log.h"
#include "media/VolumeView.h"

namespace av {

// --- mixer ---

OSStatus MultiChannelMixer::setInputElementCount(std::uint32_t count) {
    if (count == 0 || count > kMaxBuses) return kAudioUnitErr_InvalidPropertyValue;
    busCount_ = count;
    return noErr;
}

OSStatus MultiChannelMixer::setRenderCallback(std::uint32_t bus, const AURenderCallbackStruct& callback) {
    if (bus >= busCount_) return kAudioUnitErr_InvalidElement;
    callbacks_[bus] = callback;
    return noErr;
}

OSStatus MultiChannelMixer::setInputStreamFormat(std::uint32_t bus, const AudioStreamBasicDescription& format) {
    if (bus >= busCount_) return kAudioUnitErr_InvalidElement;
    if (!format.isCanonical()) return kAudioUnitErr_FormatNotSupported;
    inputFormats_[bus] = format;
    return noErr;
}

OSStatus MultiChannelMixer::setOutputStreamFormat(const AudioStreamBasicDescription& format) {
    if (!format.isCanonical()) return kAudioUnitErr_FormatNotSupported;
    outputFormat_ = format;
    return noErr;
}

OSStatus MultiChannelMixer::setMaximumFramesPerSlice(std::uint32_t frames) {
    if (frames == 0 || frames > 16384) return kAudioUnitErr_InvalidPropertyValue;
    maxFrames_ = frames;
    return noErr;
}

OSStatus MultiChannelMixer::setInputVolume(std::uint32_t bus, float volume) {
    if (bus >= busCount_) return kAudioUnitErr_InvalidElement;
    if (!(volume >= 0 && volume <= 1)) return kAudioUnitErr_InvalidParameter;
    volumes_[bus].store(volume);
    return noErr;
}

float MultiChannelMixer::inputVolume(std::uint32_t bus) const { return bus < kMaxBuses ? volumes_[bus].load() : 0; }

OSStatus MultiChannelMixer::setOutputVolume(float volume) {
    if (!(volume >= 0 && volume <= 1)) return kAudioUnitErr_InvalidParameter;
    outputVolume_.store(volume);
    return noErr;
}

// --- equaliser ---

std::vector<AUPreset> GraphicEqualizerUnit::factoryPresets() const {
    std::vector<AUPreset> list;
    const auto& presets = Equalizer::presets();
    for (std::size_t i = 0; i < presets.size(); ++i) list.push_back({std::int32_t(i), presets[i].name});
    return list;
}

OSStatus GraphicEqualizerUnit::setPresentPreset(const AUPreset& preset) {
    if (preset.presetNumber < 0 || !eq_.setPreset(std::size_t(preset.presetNumber))) return kAudioUnitErr_InvalidPropertyValue;
    return noErr;
}

AUPreset GraphicEqualizerUnit::presentPreset() const {
    std::size_t i = eq_.preset();
    return {std::int32_t(i), Equalizer::presets()[i].name};
}

OSStatus GraphicEqualizerUnit::setStreamFormat(const AudioStreamBasicDescription& format) {
    if (!format.isCanonical()) return kAudioUnitErr_FormatNotSupported;
    format_ = format;
    return noErr;
}

OSStatus GraphicEqualizerUnit::setMaximumFramesPerSlice(std::uint32_t frames) {
    if (frames == 0 || frames > 16384) return kAudioUnitErr_InvalidPropertyValue;
    maxFrames_ = frames;
    return noErr;
}

// --- graph ---

ns::Ref<AudioGraph> AudioGraph::create() { return ns::make<AudioGraph>(); }

AudioGraph::~AudioGraph() { stop(); }

OSStatus AudioGraph::initialize() {
    if (running_) return noErr;
    const auto& out = mixer_.outputFormat_;
    if (!out.isCanonical() || !equalizer_.format_.isCanonical()) return kAudioUnitErr_FormatNotSupported;
    auto same = [&](const AudioStreamBasicDescription& f) {
        return f.isCanonical() && f.mSampleRate == out.mSampleRate && f.mChannelsPerFrame == out.mChannelsPerFrame;
    };
    if (!same(equalizer_.format_)) return kAudioUnitErr_FormatNotSupported;
    for (std::uint32_t b = 0; b < mixer_.busCount_; ++b)
        if (!same(mixer_.inputFormats_[b])) return kAudioUnitErr_FormatNotSupported;
    if (mixer_.maxFrames_ != equalizer_.maxFrames_) return kAudioUnitErr_InvalidPropertyValue;
    channels_ = out.mChannelsPerFrame;
    rate_ = out.mSampleRate;
    slice_ = mixer_.maxFrames_;
    mix_.assign(channels_, std::vector<std::int32_t>(slice_));
    bus_.assign(channels_, std::vector<std::int32_t>(slice_));
    equalizer_.eq_.prepare(rate_, channels_);
    initialized_ = true;
    return noErr;
}

OSStatus AudioGraph::uninitialize() {
    stop();
    initialized_ = false;
    return noErr;
}

OSStatus AudioGraph::start() {
    if (!initialized_) return kAudioUnitErr_Uninitialized;
    if (running_) return noErr;
    output_ = AudioOutput::make();
    if (!output_ || !output_->open(rate_, channels_)) {
        output_.reset();
        return kAudioUnitErr_FormatNotSupported;
    }
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    setPlaybackActive(this, true);
    return noErr;
}

OSStatus AudioGraph::stop() {
    if (!thread_.joinable()) return noErr;
    stopRequested_ = true;
    thread_.join();
    if (output_) output_->flush();
    output_.reset();
    running_ = false;
    setPlaybackActive(this, false);
    return noErr;
}

void AudioGraph::renderSlice(std::int32_t* const* out, std::uint32_t frames) {
    for (std::uint32_t c = 0; c < channels_; ++c) std::memset(out[c], 0, frames * 4);
    float outVolume = mixer_.outputVolume_.load(std::memory_order_relaxed);
    for (std::uint32_t b = 0; b < mixer_.busCount_; ++b) {
        const auto& cb = mixer_.callbacks_[b];
        if (!cb.inputProc) continue;
        AudioBufferList list;
        list.mNumberBuffers = channels_;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            list.mBuffers[c].mNumberChannels = 1;
            list.mBuffers[c].mDataByteSize = frames * 4;
            list.mBuffers[c].mData = bus_[c].data();
        }
        if (cb.inputProc(cb.inputProcRefCon, b, frames, &list) != noErr) continue;
        float g = mixer_.volumes_[b].load(std::memory_order_relaxed) * outVolume;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const std::int32_t* src = bus_[c].data();
            std::int32_t* dst = out[c];
            if (g == 1.0f) {
                // Unity gain adds the samples as they are.
                for (std::uint32_t i = 0; i < frames; ++i) dst[i] += src[i];
            } else if (g != 0.0f) {
                for (std::uint32_t i = 0; i < frames; ++i) dst[i] += std::int32_t(std::lrint(double(src[i]) * g));
            }
        }
    }
    equalizer_.eq_.process(out, channels_, frames);
}

void AudioGraph::run() {
    std::int32_t* out[AudioBufferList::kMaxBuffers] = {};
    for (std::uint32_t c = 0; c < channels_; ++c) out[c] = mix_[c].data();
    while (!stopRequested_.load()) {
        output_->willRender(slice_);
        if (stopRequested_.load()) break;
        auto t0 = std::chrono::steady_clock::now();
        renderSlice(out, slice_);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        if (observer_) observer_(observerContext_, std::uint64_t(ns));
        // The process output volume stands for the device's, after everything else.
        if (const float v = VolumeView::outputVolume(); v < 1)
            for (std::uint32_t c = 0; c < channels_; ++c)
                for (std::uint32_t i = 0; i < slice_; ++i) out[c][i] = std::int32_t(std::lround(out[c][i] * double(v)));
        output_->write(out, channels_, slice_);
    }
}

} // namespace av

#pragma once
// The audio graph of the equaliser player (the platform's processing graph with
// a multichannel mixer, an equaliser effect and an output): input buses fed by
// render callbacks are mixed, equalised and written to the output (the sound
// server or a null sink, see AudioOutput) by one output thread. Configuration
// happens on one thread while the graph is stopped; volumes and the preset may
// change while it runs. The output thread takes no lock and allocates nothing
// while it renders.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Object.h"
#include "media/AudioOutput.h"
#include "media/AudioTypes.h"
#include "media/Equalizer.h"

namespace av {

// Answers noErr after filling io with `frames` frames for the bus; any other
// status leaves the bus silent for this slice.
using AURenderCallback = OSStatus (*)(void* refCon, std::uint32_t bus, std::uint32_t frames, AudioBufferList* io);

struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

struct AUPreset {
    std::int32_t presetNumber = 0;
    std::string presetName;
};

class AudioGraph;

// The mixer: per input bus a callback, a stream format and a volume; an output volume.
class MultiChannelMixer {
public:
    static constexpr std::uint32_t kMaxBuses = 8;
    OSStatus setInputElementCount(std::uint32_t count);
    std::uint32_t inputElementCount() const { return busCount_; }
    OSStatus setRenderCallback(std::uint32_t bus, const AURenderCallbackStruct& callback);
    OSStatus setInputStreamFormat(std::uint32_t bus, const AudioStreamBasicDescription& format);
    OSStatus setOutputStreamFormat(const AudioStreamBasicDescription& format);
    OSStatus setMaximumFramesPerSlice(std::uint32_t frames);
    // kMultiChannelMixerParam_Volume, 0.0 to 1.0.
    OSStatus setInputVolume(std::uint32_t bus, float volume);
    float inputVolume(std::uint32_t bus) const;
    OSStatus setOutputVolume(float volume);
    float outputVolume() const { return outputVolume_.load(); }

private:
    friend class AudioGraph;
    std::uint32_t busCount_ = 1;
    std::uint32_t maxFrames_ = 1024;
    AURenderCallbackStruct callbacks_[kMaxBuses];
    AudioStreamBasicDescription inputFormats_[kMaxBuses];
    AudioStreamBasicDescription outputFormat_;
    std::atomic<float> volumes_[kMaxBuses] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::atomic<float> outputVolume_{1};
};

// The equaliser effect: its factory presets (index 0 flat) and the preset in force.
class GraphicEqualizerUnit {
public:
    std::vector<AUPreset> factoryPresets() const;
    // kAudioUnitProperty_PresentPreset.
    OSStatus setPresentPreset(const AUPreset& preset);
    AUPreset presentPreset() const;
    OSStatus setStreamFormat(const AudioStreamBasicDescription& format);
    OSStatus setMaximumFramesPerSlice(std::uint32_t frames);

private:
    friend class AudioGraph;
    Equalizer eq_;
    AudioStreamBasicDescription format_;
    std::uint32_t maxFrames_ = 1024;
};

class AudioGraph : public ns::Object {
public:
    // NewAUGraph plus its three nodes, opened.
    static ns::Ref<AudioGraph> create();
    ~AudioGraph() override; // stops

    MultiChannelMixer& mixer() { return mixer_; }
    GraphicEqualizerUnit& equalizer() { return equalizer_; }

    // AUGraphInitialize: checks that every format is the canonical format with
    // one rate and channel count and that slices agree; allocates the buffers.
    OSStatus initialize();
    bool isInitialized() const { return initialized_; }
    OSStatus uninitialize();
    // Opens the output and starts the output thread.
    OSStatus start();
    // Waits for the output thread to end.
    OSStatus stop();
    bool isRunning() const { return running_.load(); }

    std::uint32_t framesPerSlice() const { return slice_; }
    // Called on the output thread after each slice with the time it took to render
    // (callbacks, mixing, equalising) in nanoseconds; set while stopped.
    using RenderObserver = void (*)(void* context, std::uint64_t nanoseconds);
    void setRenderObserver(RenderObserver observer, void* context) {
        observer_ = observer;
        observerContext_ = context;
    }
    // Renders one slice into buffers (one per channel); the output thread's step, for benchmarks.
    void renderSlice(std::int32_t* const* out, std::uint32_t frames);

private:
    void run();

    MultiChannelMixer mixer_;
    GraphicEqualizerUnit equalizer_;
    bool initialized_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
    std::unique_ptr<AudioOutput> output_;
    std::uint32_t channels_ = 2;
    std::uint32_t slice_ = 1024;
    double rate_ = 44100;
    std::vector<std::vector<std::int32_t>> mix_, bus_;
    RenderObserver observer_ = nullptr;
    void* observerContext_ = nullptr;
};

} // namespace av

#pragma once
// Where the audio graph's output goes: the sound server through PulseAudio's
// simple API where one runs, else a null sink that keeps real time; tests put a
// capture in their place. Written from the graph's output thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace av {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual bool open(double sampleRate, std::uint32_t channels) = 0;
    // 8.24 samples, one buffer per channel; blocks while the device is full.
    virtual void write(const std::int32_t* const* channels, std::uint32_t count, std::uint32_t frames) = 0;
    // Drops what is queued (a pause or stop should not play on).
    virtual void flush() {}
    // Before each slice is rendered, on the output thread: a device that is not
    // ready to take more may wait here (never inside the render callback).
    virtual void willRender(std::uint32_t frames) { (void)frames; }

    using Factory = std::function<std::unique_ptr<AudioOutput>()>;
    // The outputs graphs get from now on; null restores the default.
    static void setFactory(Factory factory);
    static std::unique_ptr<AudioOutput> make();
};

// Sleeps to keep the pace of real time and keeps nothing.
class NullAudioOutput : public AudioOutput {
public:
    bool open(double sampleRate, std::uint32_t channels) override;
    void write(const std::int32_t* const* channels, std::uint32_t count, std::uint32_t frames) override;

private:
    double rate_ = 44100;
    std::int64_t due_ = 0; // steady-clock nanoseconds when the written audio has played
};

// Keeps every sample written, as fast as the graph renders (no pacing). Shared
// with the test that installed it; read it while the graph is stopped, or
// through the locked accessors.
class AudioCapture {
public:
    double sampleRate() const;
    std::uint32_t channels() const;
    std::vector<std::vector<std::int32_t>> samples() const;
    std::size_t frames() const;
    void clear();
    // A factory handing out outputs that write here.
    AudioOutput::Factory factory();
    // Before each slice the output waits (up to 5 s) until the gate answers true:
    // a test lets its source catch up so the capture does not depend on timing.
    void setGate(std::function<bool()> gate);
    void waitForGate() const;

    void opened(double rate, std::uint32_t channels);
    void append(const std::int32_t* const* channels, std::uint32_t count, std::uint32_t frames);

private:
    mutable std::mutex mutex_;
    double rate_ = 0;
    std::uint32_t channels_ = 0;
    std::vector<std::vector<std::int32_t>> samples_;
    std::function<bool()> gate_;
};

} // namespace av

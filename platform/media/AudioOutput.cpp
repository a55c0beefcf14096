#include "media/AudioOutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/Log.h"
#include "media/SoundServer.h"

namespace av {

namespace {

std::mutex gFactoryMutex;
AudioOutput::Factory gFactory;

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PulseAudioOutput : public AudioOutput {
public:
    ~PulseAudioOutput() override {
        if (pa_) {
            pa_simple_drain(pa_, nullptr);
            pa_simple_free(pa_);
        }
    }
    bool open(double rate, std::uint32_t channels) override {
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), std::uint8_t(channels)};
        int err = 0;
        pa_ = pa_simple_new(nullptr, "trovane", PA_STREAM_PLAYBACK, nullptr, "music", &format, nullptr, nullptr, &err);
        if (!pa_) ns::log("audio: the sound server refused a stream: {}", pa_strerror(err));
        channels_ = channels;
        return pa_ != nullptr;
    }
    void write(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) override {
        buffer_.resize(std::size_t(frames) * channels_);
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < channels_; ++c) {
                float v = float(ch[std::min(c, count - 1)][i]) * (1.0f / 16777216.0f);
                buffer_[std::size_t(i) * channels_ + c] = std::clamp(v, -1.0f, 1.0f);
            }
        int err = 0;
        if (pa_simple_write(pa_, buffer_.data(), buffer_.size() * sizeof(float), &err) < 0)
            ns::log("audio: writing to the sound server failed: {}", pa_strerror(err));
    }
    void flush() override {
        if (pa_) pa_simple_flush(pa_, nullptr);
    }

private:
    pa_simple* pa_ = nullptr;
    std::uint32_t channels_ = 2;
    std::vector<float> buffer_;
};

class CaptureOutput : public AudioOutput {
public:
    explicit CaptureOutput(AudioCapture* c) : c_(c) {}
    bool open(double rate, std::uint32_t channels) override {
        c_->opened(rate, channels);
        return true;
    }
    void write(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) override {
        c_->append(ch, count, frames);
    }
    void willRender(std::uint32_t) override { c_->waitForGate(); }

private:
    AudioCapture* c_;
};

} // namespace

void AudioOutput::setFactory(Factory factory) {
    std::lock_guard l(gFactoryMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<AudioOutput> AudioOutput::make() {
    {
        std::lock_guard l(gFactoryMutex);
        if (gFactory) return gFactory();
    }
    if (soundServerRuns()) return std::make_unique<PulseAudioOutput>();
    return std::make_unique<NullAudioOutput>();
}

bool NullAudioOutput::open(double rate, std::uint32_t) {
    rate_ = rate;
    due_ = 0;
    return true;
}

void NullAudioOutput::write(const std::int32_t* const*, std::uint32_t, std::uint32_t frames) {
    std::int64_t now = steadyNanos();
    if (due_ < now) due_ = now;
    due_ += std::int64_t(double(frames) * 1e9 / rate_);
    // Keep about one slice queued, as a device would.
    std::int64_t wait = due_ - now - std::int64_t(double(frames) * 1e9 / rate_);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

double AudioCapture::sampleRate() const {
    std::lock_guard l(mutex_);
    return rate_;
}

std::uint32_t AudioCapture::channels() const {
    std::lock_guard l(mutex_);
    return channels_;
}

std::vector<std::vector<std::int32_t>> AudioCapture::samples() const {
    std::lock_guard l(mutex_);
    return samples_;
}

std::size_t AudioCapture::frames() const {
    std::lock_guard l(mutex_);
    return samples_.empty() ? 0 : samples_[0].size();
}

void AudioCapture::clear() {
    std::lock_guard l(mutex_);
    for (auto& s : samples_) s.clear();
}

AudioOutput::Factory AudioCapture::factory() {
    return [this] { return std::make_unique<CaptureOutput>(this); };
}

void AudioCapture::setGate(std::function<bool()> gate) {
    std::lock_guard l(mutex_);
    gate_ = std::move(gate);
}

void AudioCapture::waitForGate() const {
    std::function<bool()> gate;
    {
        std::lock_guard l(mutex_);
        gate = gate_;
    }
    if (!gate) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void AudioCapture::opened(double rate, std::uint32_t channels) {
    std::lock_guard l(mutex_);
    rate_ = rate;
    channels_ = channels;
    samples_.resize(channels);
}

void AudioCapture::append(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) {
    std::lock_guard l(mutex_);
    if (samples_.size() < count) samples_.resize(count);
    for (std::uint32_t c = 0; c < count; ++c) samples_[c].insert(samples_[c].end(), ch[c], ch[c] + frames);
}

} // namespace av

#pragma once
// A ten-band graphic equaliser of peaking biquads (octave bands from 32 Hz to
// 16 kHz) with a named list of presets, index 0 flat. The flat preset passes
// samples through untouched; the others are filtered in double precision.
// Presets are switched from any thread; processing happens on the render thread
// without locks.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace av {

class Equalizer {
public:
    static constexpr int kBands = 10;
    static constexpr std::array<double, kBands> kBandFrequencies = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

    struct Preset {
        const char* name;
        std::array<double, kBands> gainsDB;
    };
    static const std::vector<Preset>& presets();

    // Computes every preset's filters for the rate; resets the filter state.
    void prepare(double sampleRate, std::uint32_t channels);
    bool setPreset(std::size_t index);
    std::size_t preset() const { return preset_.load(); }

    // In place on 8.24 samples, one buffer per channel.
    void process(std::int32_t* const* channels, std::uint32_t count, std::uint32_t frames);

private:
    struct Biquad {
        bool on = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<std::array<Biquad, kBands>> filters_; // per preset
    std::vector<bool> flat_;
    std::array<std::array<State, kBands>, 2> state_{};
    std::atomic<std::size_t> preset_{0};
    std::size_t active_ = 0;
};

} // namespace av

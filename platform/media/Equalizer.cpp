#include "media/Equalizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace av {

const std::vector<Equalizer::Preset>& Equalizer::presets() {
    static const std::vector<Preset> list = {
        {"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Acoustic", {4, 4, 3, 1, 1, 1, 3, 3, 3, 2}},
        {"Bass Booster", {6, 6, 4, 2, 1, 0, 0, 0, 0, 0}},
        {"Bass Reducer", {-6, -6, -4, -2, -1, 0, 0, 0, 0, 0}},
        {"Classical", {4, 3, 2, 2, -1, -1, 0, 2, 3, 4}},
        {"Dance", {4, 6, 5, 0, 2, 3, 5, 4, 3, 0}},
        {"Deep", {5, 3, 2, 1, 3, 2, 1, -2, -4, -5}},
        {"Electronic", {4, 4, 1, 0, -2, 2, 1, 1, 4, 5}},
        {"Hip-Hop", {5, 4, 1, 3, -1, -1, 1, -1, 2, 3}},
        {"Jazz", {4, 3, 1, 2, -2, -2, 0, 1, 3, 4}},
        {"Latin", {4, 3, 0, 0, -2, -2, -2, 0, 3, 5}},
        {"Loudness", {6, 4, 0, 0, -2, 0, -1, -5, 5, 1}},
        {"Lounge", {-3, -2, -1, 1, 4, 3, 0, -2, 2, 1}},
        {"Piano", {3, 2, 0, 2, 3, 1, 3, 5, 3, 4}},
        {"Pop", {-2, -1, 0, 2, 4, 4, 2, 0, -1, -2}},
        {"R&B", {3, 7, 6, 1, -2, -1, 2, 3, 3, 4}},
        {"Rock", {5, 4, 3, 1, -1, -1, 1, 3, 4, 5}},
        {"Small Speakers", {5, 4, 4, 3, 2, 0, -2, -3, -4, -5}},
        {"Spoken Word", {-4, -1, 0, 1, 4, 5, 5, 4, 2, 0}},
        {"Treble Booster", {0, 0, 0, 0, 0, 1, 2, 4, 6, 6}},
        {"Treble Reducer", {0, 0, 0, 0, 0, -1, -2, -4, -6, -6}},
        {"Vocal Booster", {-2, -3, -3, 1, 4, 4, 3, 1, 0, -2}},
    };
    return list;
}

void Equalizer::prepare(double rate, std::uint32_t channels) {
    (void)channels;
    const auto& list = presets();
    filters_.assign(list.size(), {});
    flat_.assign(list.size(), true);
    for (std::size_t p = 0; p < list.size(); ++p) {
        for (int b = 0; b < kBands; ++b) {
            double gain = list[p].gainsDB[std::size_t(b)];
            double f = kBandFrequencies[std::size_t(b)];
            if (gain == 0 || f >= rate * 0.45) continue; // a band above the rate's reach is left out
            flat_[p] = false;
            // Peaking filter, one octave wide.
            double A = std::pow(10.0, gain / 40.0);
            double w = 2 * std::numbers::pi * f / rate;
            double alpha = std::sin(w) / (2 * 1.414);
            double a0 = 1 + alpha / A;
            Biquad& q = filters_[p][std::size_t(b)];
            q.on = true;
            q.b0 = (1 + alpha * A) / a0;
            q.b1 = -2 * std::cos(w) / a0;
            q.b2 = (1 - alpha * A) / a0;
            q.a1 = q.b1;
            q.a2 = (1 - alpha / A) / a0;
        }
    }
    state_ = {};
    active_ = preset_.load();
}

bool Equalizer::setPreset(std::size_t index) {
    if (index >= presets().size()) return false;
    preset_.store(index);
    return true;
}

void Equalizer::process(std::int32_t* const* channels, std::uint32_t count, std::uint32_t frames) {
    std::size_t p = preset_.load(std::memory_order_relaxed);
    if (p >= filters_.size()) return;
    if (p != active_) {
        active_ = p;
        state_ = {};
    }
    if (flat_[p]) return;
    const auto& bank = filters_[p];
    for (std::uint32_t c = 0; c < count && c < 2; ++c) {
        std::int32_t* s = channels[c];
        auto& st = state_[c];
        for (std::uint32_t i = 0; i < frames; ++i) {
            double x = s[i] * (1.0 / 16777216.0);
            for (int b = 0; b < kBands; ++b) {
                const Biquad& q = bank[std::size_t(b)];
                if (!q.on) continue;
                State& z = st[std::size_t(b)];
                double y = q.b0 * x + q.b1 * z.x1 + q.b2 * z.x2 - q.a1 * z.y1 - q.a2 * z.y2;
                z.x2 = z.x1;
                z.x1 = x;
                z.y2 = z.y1;
                z.y1 = y;
                x = y;
            }
            // 8.24 holds up to +-128.0: clip far outside the audible range only.
            s[i] = std::int32_t(std::clamp(std::lround(x * 16777216.0), -2147483647L, 2147483647L));
        }
    }
}

} // namespace av

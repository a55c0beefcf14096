#include "uikit/Gradient.h"

#include <algorithm>

namespace ui {

Gradient::Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {
    std::stable_sort(stops_.begin(), stops_.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });
}

namespace {
std::vector<Float> spread(std::size_t n, const std::vector<Float>& locations) {
    std::vector<Float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < locations.size()) out[i] = std::clamp<Float>(locations[i], 0, 1);
        else out[i] = n == 1 ? 0 : static_cast<Float>(i) / static_cast<Float>(n - 1);
    }
    return out;
}
} // namespace

ns::Ref<Gradient> Gradient::gradientWithColors(const std::vector<ns::Ref<Color>>& colors,
                                               const std::vector<Float>& locations) {
    auto locs = spread(colors.size(), locations);
    std::vector<Stop> stops;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const auto& c = colors[i];
        if (!c) stops.push_back({locs[i], 0, 0, 0, 0});
        else stops.push_back({locs[i], c->r(), c->g(), c->b(), c->a()});
    }
    return ns::make<Gradient>(std::move(stops));
}

ns::Ref<Gradient> Gradient::gradientWithColorComponents(const std::vector<Float>& components,
                                                        const std::vector<Float>& locations) {
    std::size_t n = components.size() / 4;
    auto locs = spread(n, locations);
    std::vector<Stop> stops;
    for (std::size_t i = 0; i < n; ++i)
        stops.push_back({locs[i], components[4 * i], components[4 * i + 1], components[4 * i + 2], components[4 * i + 3]});
    return ns::make<Gradient>(std::move(stops));
}

} // namespace ui

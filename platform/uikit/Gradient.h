#pragma once
// A colour gradient: colours at locations 0..1 along the gradient line.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Color.h"

namespace ui {

class Gradient : public ns::Object {
public:
    struct Stop {
        Float location;
        Float r, g, b, a;
    };

    explicit Gradient(std::vector<Stop> stops);

    // Locations empty: spread evenly from 0 to 1.
    static ns::Ref<Gradient> gradientWithColors(const std::vector<ns::Ref<Color>>& colors,
                                                const std::vector<Float>& locations = {});
    // components: r, g, b, a per colour.
    static ns::Ref<Gradient> gradientWithColorComponents(const std::vector<Float>& components,
                                                         const std::vector<Float>& locations = {});

    const std::vector<Stop>& stops() const { return stops_; }

private:
    std::vector<Stop> stops_;
};

} // namespace ui

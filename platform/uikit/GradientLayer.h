#pragma once
// A layer that draws an axial gradient over its bounds: colours at locations
// along the line from startPoint to endPoint, in unit coordinates of the bounds.
// Past either end the end colours go on. Used mostly as a fading mask.
#include <vector>

#include "uikit/Color.h"
#include "uikit/Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    const std::vector<ns::Ref<Color>>& colors() const { return colors_; }
    void setColors(std::vector<ns::Ref<Color>> colors) { colors_ = std::move(colors); }
    // Empty: spread evenly from 0 to 1.
    const std::vector<Float>& locations() const { return locations_; }
    void setLocations(std::vector<Float> locations) { locations_ = std::move(locations); }
    Point startPoint() const { return start_; }
    void setStartPoint(Point p) { start_ = p; }
    Point endPoint() const { return end_; }
    void setEndPoint(Point p) { end_ = p; }

    void drawInContext(GraphicsContext& ctx) override;

private:
    std::vector<ns::Ref<Color>> colors_;
    std::vector<Float> locations_;
    Point start_{0.5, 0}, end_{0.5, 1};
};

} // namespace ui

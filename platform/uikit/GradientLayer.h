#pragma once
// A layer that paints a linear gradient over its frame: colours at locations
// along the line from startPoint to endPoint (unit coordinates of the frame).
// Set as another layer's mask, its alpha decides how much of that view shows.
#include <vector>

#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    // In the masked layer's own coordinates.
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& f) { frame_ = f; }
    Rect bounds() const { return Rect(Point(), frame_.size); }
    void setBounds(const Rect& b) { frame_.size = b.size; }
    const std::vector<ns::Ref<Color>>& colors() const { return colors_; }
    void setColors(std::vector<ns::Ref<Color>> c) { colors_ = std::move(c); }
    // Empty: spread evenly.
    const std::vector<Float>& locations() const { return locations_; }
    void setLocations(std::vector<Float> l) { locations_ = std::move(l); }
    Point startPoint() const { return start_; }
    void setStartPoint(Point p) { start_ = p; }
    Point endPoint() const { return end_; }
    void setEndPoint(Point p) { end_ = p; }

    // The gradient drawn at the frame's size (null for an empty frame or no colours).
    ns::Ref<Bitmap> renderBitmap(Float scale = 1) const;

private:
    Rect frame_;
    std::vector<ns::Ref<Color>> colors_;
    std::vector<Float> locations_;
    Point start_{0.5, 0}, end_{0.5, 1};
};

} // namespace ui

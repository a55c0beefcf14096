#include "media/AssetTrack.h"

#include <cmath>

namespace av {

ui::AffineTransform transformForRotation(int degrees, ui::Size size) {
    switch (((degrees % 360) + 360) % 360) {
    case 90: return {0, 1, -1, 0, size.height, 0};
    case 180: return {-1, 0, 0, -1, size.width, size.height};
    case 270: return {0, -1, 1, 0, 0, size.width};
    default: return {};
    }
}

int AssetTrack::rotationDegrees() const {
    const auto& t = facts_.preferredTransform;
    double deg = std::atan2(double(t.b), double(t.a)) * 180.0 / M_PI;
    int q = int(std::lround(deg / 90.0)) * 90;
    return ((q % 360) + 360) % 360;
}

} // namespace av

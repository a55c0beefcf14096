#pragma once
// One track of an asset (the platform's AVAssetTrack).
#include <cstdint>
#include <string>

#include "foundation/Object.h"
#include "media/Time.h"
#include "uikit/Geometry.h"

namespace av {

inline constexpr const char* MediaTypeVideo = "vide";
inline constexpr const char* MediaTypeAudio = "soun";

class AssetTrack : public ns::Object {
public:
    struct Facts {
        int trackID = 0;
        std::string mediaType;
        ui::Size naturalSize;
        // Maps the stored frame onto its display orientation (rotation metadata).
        ui::AffineTransform preferredTransform;
        // Bits per second; 0 when unknown.
        double estimatedDataRate = 0;
        Time duration;
        std::string codec;
        // Audio: channels of the first format description (0 for other media).
        int channels = 0;
    };
    explicit AssetTrack(Facts facts) : facts_(std::move(facts)) {}

    int trackID() const { return facts_.trackID; }
    const std::string& mediaType() const { return facts_.mediaType; }
    ui::Size naturalSize() const { return facts_.naturalSize; }
    ui::AffineTransform preferredTransform() const { return facts_.preferredTransform; }
    double estimatedDataRate() const { return facts_.estimatedDataRate; }
    Time duration() const { return facts_.duration; }
    const std::string& codec() const { return facts_.codec; }
    int channelsPerFrame() const { return facts_.channels; }
    // Clockwise quarter turns of preferredTransform: 0, 90, 180 or 270.
    int rotationDegrees() const;

private:
    Facts facts_;
};

// The transform that turns a stored w x h frame clockwise by degrees (0, 90, 180, 270).
ui::AffineTransform transformForRotation(int degrees, ui::Size naturalSize);

} // namespace av

#pragma once
// The view that shows the HLS player's pictures, filling or fitting its bounds.
#include "media/PlayerLayerView.h"

class ZeltoMediaLowM3U8PlayerPlayerView : public av::PlayerLayerView {
public:
    using av::PlayerLayerView::PlayerLayerView;
    // Fill and crop (true) or fit the whole picture (false).
    bool cropAndFit() const { return videoGravity() == av::LayerVideoGravity::ResizeAspectFill; }
    void setCropAndFit(bool on);
};

#pragma once
// The AV player's picture view, filling or fitting its bounds.
#include "media/PlayerLayerView.h"

class ZeltoMediaPlayerControllerNativeVideoPlayerView : public av::PlayerLayerView {
public:
    using av::PlayerLayerView::PlayerLayerView;
    bool cropAndFit() const { return videoGravity() == av::LayerVideoGravity::ResizeAspectFill; }
    void setCropAndFit(bool on);
};

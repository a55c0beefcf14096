#include "player/lowlevel/ZeltoMediaPlayerControllerNativeVideoPlayerView.h"

void ZeltoMediaPlayerControllerNativeVideoPlayerView::setCropAndFit(bool on) {
    auto p = player();
    setPlayer(nullptr);
    setVideoGravity(on ? av::LayerVideoGravity::ResizeAspectFill : av::LayerVideoGravity::ResizeAspect);
    setPlayer(p);
}
